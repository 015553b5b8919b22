#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "platform/data_protection.h"
#include "providers/demo_pos_controller.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"
#include "tests/controller_internals.h"

namespace pos::test {

using Variables = std::vector<std::pair<std::string, std::string>>;

// An environment whose folders all lie inside `root`: the data folder, the working directory and the platform's
// stand-ins for the Windows folder variables. No cloud URL is set, so nothing reaches the network.
RuntimeEnvironment isolatedEnvironment(const std::filesystem::path& root, const Variables& extra = {});

struct ControllerFixtureOptions {
    // The keys support passes are verified with (a test signs its own); the built-in ones when none.
    std::optional<OfflineSupportPublicKeyring> supportKeyring{};
};

// A controller over a temporary data folder, with a fixed clock, a data protector keyed inside the folder and
// no network. Extra variables override the defaults (TOLSA_POS_ENV=local_development).
class ControllerFixture {
public:
    using Options = ControllerFixtureOptions;

    explicit ControllerFixture(const Variables& extra = {}, Options options = {});
    virtual ~ControllerFixture();

    DemoPosController& controller() { return *_controller; }
    // The controller's shared context, for setting up a shop and looking behind the families.
    ControllerContext& internals() { return ControllerInternals::context(*_controller); }
    const AppConfig& config() const { return _config; }
    // The wall clock, and the monotonic clock too: moving it moves both.
    FixedClock& clock() { return _clock; }
    const TempDir& dir() const { return _dir; }
    std::filesystem::path dataFolder() const { return _dir / "data"; }
    // Disposes the controller and builds a new one over the same folder (a program restart).
    void restart();
    // Hands the controller to a caller that owns and disposes it (the shell); the folder stays with the fixture.
    std::unique_ptr<DemoPosController> takeController() { return std::move(_controller); }
    // A new controller over the folder for a caller that owns it (a program start), beside the fixture's own.
    std::unique_ptr<DemoPosController> openController();

    // Runs a command task to its end (tests only: a nested event loop).
    static bool run(QCoro::Task<bool> task);

    // Saves an active account of the controller's scope holding the PIN's hash (no PIN when blank) and rebuilds
    // the PIN service so that it can sign in.
    UserAccount addStaff(const std::string& id, UserRole role, const std::string& pin,
                         std::optional<std::set<StaffPermission>> permissions = std::nullopt,
                         const std::string& displayName = "");
    // The scope's audit events of one type, newest first. (Events of one millisecond come back from the store in
    // id order, so tests pick by type rather than by position.)
    std::vector<AuditEvent> auditEventsOf(const std::string& eventType);
    // Signs in with the PIN and fails the test when that does not work.
    void signInWith(const std::string& pin);

private:
    TempDir _dir;
    FixedClock _clock{DateTime::utc(2024, 3, 1, 9)};
    AppConfig _config;
    std::shared_ptr<const platform::DataProtector> _protector;
    Options _options;
    std::unique_ptr<DemoPosController> _controller;
};

}  // namespace pos::test
