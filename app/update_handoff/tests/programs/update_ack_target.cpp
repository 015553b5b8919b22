#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <filesystem>

#include "config/app_config.h"
#include "providers/updater/app_updater_service.h"
#include "self_update/update_state.h"

// A stand-in release for the hand-off's tests. It starts as the program does, so its updater settles the last
// update and acknowledges a healthy start through the program's own code; it ends once the update is settled, or
// after a minute. Its version is the text of "target_version.txt" beside it; an "exit_at_once" file beside it makes
// it end at once, as a release that cannot start.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QDir folder(QCoreApplication::applicationDirPath());
    if (folder.exists(QStringLiteral("exit_at_once"))) return 3;
    QFile versionFile(folder.filePath(QStringLiteral("target_version.txt")));
    if (!versionFile.open(QIODevice::ReadOnly)) return 4;
    const std::string version = versionFile.readAll().trimmed().toStdString();

    const pos::AppConfig config = pos::AppConfig::fromRuntimeEnvironment();
    pos::AppUpdaterOptions options;
    options.runningVersion = version;
    options.healthAcknowledgementDelay = std::chrono::milliseconds(0);
    pos::AppUpdaterService updater(config, options);

    const std::filesystem::path status = updater.statusPath();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto object = pos::update_state::readJsonObjectWithRecovery(status);
        const auto state = object ? pos::update_state::textMember(*object, "status") : std::nullopt;
        if (!state || (*state != "applied" && *state != "applied_recovered" && *state != "installed")) {
            QCoreApplication::exit(0);
        }
    });
    poll.start(200);
    QTimer::singleShot(60'000, [] { QCoreApplication::exit(5); });
    return application.exec();
}
