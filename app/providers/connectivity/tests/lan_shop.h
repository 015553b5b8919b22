#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// One register of the shop "Adom Provisions" (tenant, store and branch shared by every register made here) with
// its owner signed in. Nothing reaches a cloud: the backend is left blank.
class LanRegister {
public:
    static constexpr const char* kTenant = "tenant_adom";
    static constexpr const char* kStore = "store_adom";
    static constexpr const char* kBranch = "branch_osu";
    static constexpr const char* kOwnerPin = "1357";

    // Extra variables join the environment (a cloud backend, say).
    explicit LanRegister(const std::string& deviceId, const std::string& branchId = kBranch,
                         const Variables& extra = {});

    ControllerFixture& fixture() { return *_fixture; }
    DemoPosController& controller() { return _fixture->controller(); }
    ControllerContext& context() { return _fixture->internals(); }
    LanSync& lan() { return controller().connectivity().lan(); }
    const std::string& status() { return controller().statusMessage(); }
    // Runs a forced sync pass to its end.
    void syncNow();
    // Links the till to the shop's cloud (the backend of its environment) with a sync token, as onboarding does.
    void linkToCloud();

private:
    std::unique_ptr<ControllerFixture> _fixture;
};

// A port nothing listens on right now (bound once on every IPv4 address, then released).
std::uint16_t freeLanPort();

}  // namespace pos::test
