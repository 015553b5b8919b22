/*
 * Puts the real shell page over a fixture's controller and drives it in two ways: by changing the
 * controller's context directly and then notifying, or by sending key events to widgets. Both
 * constructors end in open(), which moves the controller out of the fixture into the shell; from
 * then on it is reached through the shell. The shell's callbacks capture the harness itself, so
 * the harness must stay where it is for as long as the shell lives. Most actions finish with
 * settleEvents(), so a test can check the widgets as soon as the call returns.
 */
#include "shell/tests/shell_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "providers/identity/demo_shop.h"
#include "providers/sign_in/sign_in.h"
#include "shell/shell_workspace.h"
#include "tests/controller_internals.h"

namespace pos::test {

ShellHarness::ShellHarness(PosShellOptions options, ControllerFixtureOptions fixtureOptions)
    : _fixture(std::make_unique<ControllerFixture>(Variables{}, std::move(fixtureOptions))),
      _updater(_fixture->config()) {
    // Taken from the fixture, because internals() of this class goes through _shell, which is
    // still null until open() has run.
    ControllerContext& ctx = _fixture->internals();
    const SyncContext& scope = ctx.syncContext;
    // The account copies its tenant, store, branch and device from the register's own sync
    // context. Its PIN hash is borrowed from the third seeded account, so kStaffPin has to stay
    // the PIN behind that entry; reordering the seeded accounts would break signInByKeys().
    ctx.repository->saveUser(UserAccount{.id = "staff_1",
                                         .username = "ama",
                                         .displayName = "Ama Mensah",
                                         .role = UserRole::manager,
                                         .tenantId = scope.tenantId,
                                         .storeId = scope.storeId,
                                         .branchId = scope.branchId,
                                         .deviceId = scope.deviceId,
                                         .pinHash = std::string(demo_shop::kSeededAccounts[2].pinHash)});
    // A shop with a name of its own is set up: the login shows, not first-run setup.
    ctx.storeProfile = ctx.storeProfile.copyWith({.name = "Adom Provisions"});
    ctx.repository->saveStoreProfile(ctx.storeProfile);
    // Comes after the account and the profile are saved and before the shell is built, so the
    // login starts from a refreshed service.
    _fixture->controller().signIn().refreshAuthService();
    // Replaces a handleBarcode the caller may have passed in options; the other constructor leaves
    // the caller's in place.
    options.handleBarcode = [this](DemoPosController&, const std::string& code) { _scans.push_back(code); };
    open(std::move(options));
}

ShellHarness::ShellHarness(std::unique_ptr<ControllerFixture> shop, PosShellOptions options)
    : _fixture(std::move(shop)), _updater(_fixture->config()) {
    open(std::move(options));
}

void ShellHarness::open(PosShellOptions options) {
    // The shared_ptr lets the lambda be copied, which one holding a unique_ptr directly could not
    // be. It gives the controller away once: a second call would return null.
    auto controller = std::make_shared<std::unique_ptr<DemoPosController>>(_fixture->takeController());
    options.makeController = [controller] { return std::move(*controller); };
    // Reads `now` at each call, so a test that moves the clock is seen by the wedge at once.
    options.wedgeClock = [this] { return now; };
    _shell = std::make_unique<PosShellPage>(_updater, std::move(options));
}

// Takes the shell down while the fixture, the updater and the scan list it refers to still exist.
ShellHarness::~ShellHarness() { _shell.reset(); }

ControllerContext& ShellHarness::internals() { return ControllerInternals::context(controller()); }

// Seats the operator directly, without PIN or login screen. Called again, it replaces the operator
// with no sign-out between, which is how a test withdraws a permission from an open workspace. The
// id stays staff_1 whatever the role or name.
void ShellHarness::signIn(UserRole role, std::optional<std::set<StaffPermission>> permissions,
                          const std::string& displayName) {
    ControllerContext& ctx = internals();
    ControllerInternals::seatOperator(ctx, UserAccount{.id = "staff_1",
                                                       .username = "ama",
                                                       .displayName = displayName,
                                                       .role = role,
                                                       .tenantId = ctx.syncContext.tenantId,
                                                       .storeId = ctx.syncContext.storeId,
                                                       .branchId = ctx.syncContext.branchId,
                                                       .permissions = std::move(permissions)});
    ctx.notify();
    settleEvents();
}

// Empties the operator's seat directly, so the sidebar's Lock button and its question about a
// filled basket are not involved.
void ShellHarness::signOut() {
    ControllerInternals::seatOperator(internals(), std::nullopt);
    internals().notify();
    settleEvents();
}

// ASSERT_NE leaves only this function when the login is not showing; the calling test goes on with
// the failure recorded. For "3003" the login gets 3, 0, 0, 3 and then Return.
void ShellHarness::signInByKeys(const char* pin) {
    LoginScreen* login = _shell->loginScreen();
    ASSERT_NE(login, nullptr);
    for (const char* key = pin; *key; ++key) QTest::keyClick(login, *key);
    QTest::keyClick(login, Qt::Key_Return);
    settleEvents();
}

void ShellHarness::setBusy(bool busy) {
    internals().setBusy(busy);
    internals().notify();
    settleEvents();
}

void ShellHarness::show(QSize size) {
    _shell->resize(size);
    _shell->show();
    _shell->activateWindow();
    QApplication::setActiveWindow(_shell.get());
    // Waits up to five seconds. A window that does not appear is recorded as a failure, but the
    // steps below still run.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_shell.get(), 5000));
    // The pointer rests mid-window, away from the edge where the hidden navigation opens.
    QTest::mouseMove(_shell.get(), _shell->rect().center());
    settleEvents();
}

// Issue time and start of validity both lie 7200 seconds before the expiry: a session that ends at
// 12:00 is valid from 10:00.
NelbarSupportSessionPrincipal supportPrincipal(const DateTime& expiresAt, std::optional<std::string> caseId) {
    return NelbarSupportSessionPrincipal{.authorizationId = "sess_42",
                                         .source = NelbarSupportAuthorizationSource::onlineCredential,
                                         .actorPlatformUserId = "platform_user_9",
                                         .actorDisplayName = "Kojo Asante",
                                         .actorEmail = "kojo.asante@support.example",
                                         .targetSupportDelegateUserId = "delegate_3",
                                         .tenantId = " tenant_adom ",
                                         .storeId = "store_madina",
                                         .branchId = "branch_main",
                                         .deviceId = "device_till_1",
                                         .supportCaseId = std::move(caseId),
                                         .reason = "Stuck sync queue",
                                         .permissionProfile = OfflineSupportPermissionProfile::assistedOperations,
                                         .issuedAt = expiresAt.addSeconds(-7200),
                                         .notBefore = expiresAt.addSeconds(-7200),
                                         .expiresAt = expiresAt,
                                         .controlCredential = "nctl1." + std::string(44, 'c')};
}

void typeScan(ShellHarness& harness, const QString& text, std::int64_t gapMicros, Qt::KeyboardModifiers modifiers) {
    for (const QChar ch : text) {
        // The clock moves before each key, Return included: "6001" with a gap of 5000 sends five
        // keys and moves it by 25000 microseconds.
        harness.now += gapMicros;
        // Looked up again for each key, as the key before may have moved the focus; with nothing
        // focused the shell itself gets it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &harness.shell();
        QTest::keyClick(target, ch.toLatin1(), modifiers);
    }
    harness.now += gapMicros;
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &harness.shell();
    QTest::keyClick(target, Qt::Key_Return, modifiers);
}

}  // namespace pos::test
