/*
 * Builds a controller over a temporary folder and gives tests shortcuts for staff, sign-in and
 * audit events. The constructor settles the configuration and the key file once, and restart()
 * then opens the first controller. Later controllers get the same configuration, clock and
 * protector, so what one stored in the folder is there for the next. A controller holds pointers
 * into the fixture, so one handed to a caller must be destroyed before the fixture is.
 */
#include "tests/controller_fixture.h"

#include <gtest/gtest.h>

#include "auth/pin_auth_service.h"
#include "data_local/repository/pos_repository.h"
#include "providers/sign_in/sign_in.h"

namespace pos::test {

RuntimeEnvironment isolatedEnvironment(const std::filesystem::path& root, const Variables& extra) {
    Variables variables = {{"TOLSA_POS_DATA_DIR", (root / "data").string()},
                           {"TOLSA_POS_DOCUMENTS_BACKUPS_DIR", (root / "documents-backups").string()},
                           {"TOLSA_POS_ENV", "local_development"}};
    for (const auto& [key, value] : extra) {
        // An override replaces the default instead of standing beside it: with
        // TOLSA_POS_ENV=production in `extra`, the local_development pair goes first. When `extra`
        // repeats a name, its last value stays.
        std::erase_if(variables, [&name = key](const auto& entry) { return entry.first == name; });
        variables.emplace_back(key, value);
    }
    return RuntimeEnvironment(std::move(variables), (root / "cwd").string(),
                              RuntimeEnvironment::PlatformFolders{.localAppData = (root / "local").string(),
                                                                  .appData = (root / "roaming").string(),
                                                                  .userProfile = (root / "home").string(),
                                                                  .documents = (root / "documents").string()});
}

ControllerFixture::ControllerFixture(const Variables& extra, Options options)
    : _config(AppConfig::fromEnvironment(isolatedEnvironment(_dir.path(), extra))),
      _protector(std::make_shared<platform::UserKeyDataProtector>(_dir / "user-keys" / "data-protection.key")),
      _options(std::move(options)) {
    // Runs once the configuration, protector and options exist, because openController() reads
    // them.
    restart();
}

ControllerFixture::~ControllerFixture() {
    // Null after takeController(); whoever took the controller disposes it.
    if (_controller) _controller->dispose();
}

void ControllerFixture::restart() {
    if (_controller) _controller->dispose();
    // The old controller is destroyed before the next one opens the same folder.
    _controller.reset();
    _controller = openController();
}

std::unique_ptr<DemoPosController> ControllerFixture::openController() {
    return std::make_unique<DemoPosController>(
        ControllerOptions{.config = &_config,
                          .clock = &_clock,
                          .dataProtector = _protector,
                          .supportKeyring = _options.supportKeyring,
                          .monotonicMicros = [this] { return _clock.now().microsecondsSinceEpoch(); }});
}

bool ControllerFixture::run(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

UserAccount ControllerFixture::addStaff(const std::string& id, UserRole role, const std::string& pin,
                                        std::optional<std::set<StaffPermission>> permissions,
                                        const std::string& displayName) {
    const SyncContext& scope = _controller->syncContext();
    // The id doubles as the username, and as the display name when none is given.
    const UserAccount account{.id = id,
                              .username = id,
                              .displayName = displayName.empty() ? id : displayName,
                              .role = role,
                              .tenantId = scope.tenantId,
                              .storeId = scope.storeId,
                              .branchId = scope.branchId,
                              .deviceId = scope.deviceId,
                              .pinHash = pin.empty() ? std::nullopt : std::optional(PinAuthService::hashPin(pin)),
                              .isActive = true,
                              .permissions = std::move(permissions)};
    // Saved straight to the repository, past the staff commands. The save comes before the
    // refresh, or the rebuilt PIN service would miss the account.
    internals().repository->saveUser(account);
    _controller->signIn().refreshAuthService();
    return account;
}

std::vector<AuditEvent> ControllerFixture::auditEventsOf(const std::string& eventType) {
    std::vector<AuditEvent> events = _controller->auditEvents();
    std::erase_if(events, [&](const AuditEvent& event) { return event.eventType != eventType; });
    return events;
}

void ControllerFixture::signInWith(const std::string& pin) {
    // A failed ASSERT leaves just this function, so the calling test carries on unless it checks
    // for the failure.
    ASSERT_TRUE(_controller->signIn().authenticateByPin(pin)) << _controller->statusMessage();
}

}  // namespace pos::test
