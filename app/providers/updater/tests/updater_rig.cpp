#include "providers/updater/tests/updater_rig.h"

#include "test_support/run_task.h"

namespace pos::test {

UpdaterRig::UpdaterRig(const std::string& environment, const std::string& deviceId)
    : _config(AppConfig::fromEnvironment(
          isolatedEnvironment(_dir.path(), {{"TOLSA_POS_ENV", environment}, {"TOLSA_POS_DEVICE_ID", deviceId}}))) {
    _config.ensureLocalDirectories();
}

std::filesystem::path UpdaterRig::supportFolder() const { return _config.supportDirectory(); }

AppUpdaterOptions UpdaterRig::options() const {
    return AppUpdaterOptions{.clock = &_clock,
                             .releaseHost = FakeReleaseFeed::kHost,
                             .trustKeyring = _feed.keyringText(),
                             .sslConfiguration = _feed.clientSslConfiguration(),
                             .releaseEndpoint = std::pair{QStringLiteral("127.0.0.1"), _feed.port()},
                             .firstCheckDelay = std::chrono::hours(1),
                             .checkPeriod = std::chrono::hours(4),
                             .healthAcknowledgementDelay = std::chrono::hours(1)};
}

std::unique_ptr<AppUpdaterService> UpdaterRig::start(AppUpdaterOptions options) {
    return std::make_unique<AppUpdaterService>(_config, std::move(options));
}

JsonMap UpdaterRig::publish(const std::string& version, const QByteArray& bundle,
                            const std::function<void(JsonMap&)>& change) {
    JsonMap document = FakeReleaseFeed::manifestDocument(version, bundle);
    if (change) change(document);
    const JsonMap signedDocument = _feed.sign(document);
    _feed.publish(signedDocument, bundle);
    return signedDocument;
}

void UpdaterRig::check(AppUpdaterService& updater, bool manual) { runTask(updater.checkForUpdate(manual)); }

}  // namespace pos::test
