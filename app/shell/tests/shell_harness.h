#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_domain/entities/user_account.h"
#include "data_remote/support/session_principal.h"
#include "providers/updater/app_updater_service.h"
#include "shell/pos_shell_page.h"
#include "tests/controller_fixture.h"
#include "tests/widget_probe.h"

namespace pos::test {

// The shell over a real controller on a temporary data folder: a named shop with one active staff account (so the
// login, not first-run setup, shows), scans are recorded instead of reaching a basket, and the wedge reads a clock the
// test moves by hand.
class ShellHarness {
public:
    // The PIN of the one staff account (a manager).
    static constexpr const char* kStaffPin = "3003";

    explicit ShellHarness(PosShellOptions options = {}, ControllerFixtureOptions fixtureOptions = {});
    // The shell over a shop the test set up itself (a RealShop): its controller as it is, scans reaching its basket.
    explicit ShellHarness(std::unique_ptr<ControllerFixture> shop, PosShellOptions options = {});
    ~ShellHarness();

    PosShellPage& shell() { return *_shell; }
    DemoPosController& controller() { return *_shell->controller(); }
    ControllerContext& internals();
    AppUpdaterService& updater() { return _updater; }
    ControllerFixture& fixture() { return *_fixture; }

    // Signs an operator in (or out) and lets the shell follow.
    void signIn(UserRole role, std::optional<std::set<StaffPermission>> permissions = std::nullopt,
                const std::string& displayName = "Ama Mensah");
    void signOut();
    // Types the PIN on the login screen's keys and presses Enter, as an operator signs in.
    void signInByKeys(const char* pin);
    void setBusy(bool busy);
    // Shows the shell as a window of `size` and lets layout settle.
    void show(QSize size);

    // The wedge's clock, in microseconds.
    std::int64_t now = 1'000'000;
    const std::vector<std::string>& scans() const { return _scans; }

private:
    void open(PosShellOptions options);

    std::unique_ptr<ControllerFixture> _fixture;
    AppUpdaterService _updater;
    std::vector<std::string> _scans;
    std::unique_ptr<PosShellPage> _shell;
};

// A support person from the maker's desk acting on the harness's register until `expiresAt`.
NelbarSupportSessionPrincipal supportPrincipal(const DateTime& expiresAt, std::optional<std::string> caseId);

// Types `text` into whatever has focus, one key at a time `gapMicros` apart on the harness clock, then Enter.
void typeScan(ShellHarness& harness, const QString& text, std::int64_t gapMicros,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace pos::test
