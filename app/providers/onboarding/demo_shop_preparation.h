#pragma once

#include <qcoro/qcorotask.h>

#include <string>

namespace pos {

class DemoPosController;

struct DemoShopPreparation {
    enum class Outcome {
        // This call set the shop up.
        prepared,
        // Set up before, with every sample PIN held by an active account: nothing was written.
        alreadyPrepared,
        // Set up before, but not by this preparation (or not to its end): nothing was written, and some sample
        // PINs may not sign in.
        setUpOtherwise,
        // Sample data is off (always so in production), or a command was refused: the reason says which.
        refused,
    };
    Outcome outcome;
    std::string reason{};
};

// The sample shop as a set-up shop, for `make demo`: the sample accounts never count as a setup (and onboarding
// pauses them), so the shop is set up through the owner onboarding command, with the admin on the sample admin
// PIN, and the admin then adds the owner, manager and cashier on their sample PINs through the staff command. The
// sample products stay, as onboarding keeps the scope. Does nothing once the shop is set up. Only the demo
// preparation program calls it: a register never prepares itself. Never throws.
QCoro::Task<DemoShopPreparation> prepareDemoShop(DemoPosController& controller);

}  // namespace pos
