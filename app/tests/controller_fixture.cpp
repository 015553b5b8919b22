#include "tests/controller_fixture.h"

namespace pos::test {

RuntimeEnvironment isolatedEnvironment(const std::filesystem::path& root, const Variables& extra) {
    Variables variables = {{"TOLSA_POS_DATA_DIR", (root / "data").string()},
                           {"TOLSA_POS_DOCUMENTS_BACKUPS_DIR", (root / "documents-backups").string()},
                           {"TOLSA_POS_ENV", "local_development"}};
    for (const auto& [key, value] : extra) {
        std::erase_if(variables, [&](const auto& entry) { return entry.first == key; });
        variables.emplace_back(key, value);
    }
    return RuntimeEnvironment(std::move(variables), (root / "cwd").string(),
                              RuntimeEnvironment::PlatformFolders{.localAppData = (root / "local").string(),
                                                                  .appData = (root / "roaming").string(),
                                                                  .userProfile = (root / "home").string(),
                                                                  .documents = (root / "documents").string()});
}

ControllerFixture::ControllerFixture(const Variables& extra)
    : _config(AppConfig::fromEnvironment(isolatedEnvironment(_dir.path(), extra))),
      _protector(std::make_shared<platform::UserKeyDataProtector>(_dir / "user-keys" / "data-protection.key")) {
    restart();
}

ControllerFixture::~ControllerFixture() {
    if (_controller) _controller->dispose();
}

void ControllerFixture::restart() {
    if (_controller) _controller->dispose();
    _controller.reset();
    _controller = std::make_unique<DemoPosController>(
        ControllerOptions{.config = &_config, .clock = &_clock, .dataProtector = _protector});
}

bool ControllerFixture::run(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

}  // namespace pos::test
