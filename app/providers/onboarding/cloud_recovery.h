#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_context.h"
#include "data_remote/cloud_shop_recovery_client.h"
#include "providers/event_loop_turn.h"

namespace pos {

class BackOffice;
class ControllerContext;
class Shifts;
class SignIn;

// A PC replacing a shop's register is rebuilt from the cloud in two steps: the owner's or an admin's cloud sign-in
// lists the branches it may take over; then this PC registers in the chosen branch, downloads its whole baseline
// and writes the shop, its new owner account and the baseline in one transaction, signs the owner in and opens a
// shift. Only the sign-in session is held between the steps; the cloud password is wiped once step 1 ends.
// The baseline is written in steps with the event loop running between them, the transaction still open, so the
// window keeps painting; the controller is busy meanwhile.
class CloudShopRecovery {
public:
    using PortSource = std::function<CloudShopRecoveryPort&()>;
    using ScopeSwitch = std::function<void(const SyncContext&)>;

    static constexpr std::string_view kDefaultRegisterName = "Recovered POS terminal";

    CloudShopRecovery(ControllerContext& context, SignIn& signIn, Shifts& shifts, BackOffice& backOffice,
                      PortSource port, ScopeSwitch scopeSwitch);
    ~CloudShopRecovery();

    // Step 1. Reports through the status line; a call while another command runs does nothing.
    QCoro::Task<void> loadRecoverExistingShopOptions(std::string email, std::string password);
    // The branches of the last successful step 1.
    const std::vector<CloudShopRecoveryOption>& cloudRecoveryOptions() const { return _options; }
    bool hasCloudRecoverySession() const { return _session.has_value(); }
    // Step 2. Reports through the status line, the current operator and shift; a failure keeps the sign-in and
    // the options for another try.
    QCoro::Task<void> recoverExistingShopFromCloud(std::string registerName, std::string optionId,
                                                   std::string ownerName, std::string pin);
    // The part of the e-mail before "@" as a sign-in name; "recovered_admin" when nothing is left.
    static std::string usernameFromEmail(std::string_view email);
    // Disposal: the sign-in session is forgotten.
    void forget();
    // While step 2 writes the baseline: the records written so far and their number.
    const std::optional<std::pair<int, int>>& baselineProgress() const { return _baselineProgress; }
    // Told after each step of that write. The controller's own notification waits for the end: a refresh in the
    // middle would read the shop half written.
    void setBaselineProgressListener(std::function<void(int done, int total)> listener) {
        _progressListener = std::move(listener);
    }

private:
    // The local half of step 2, after the cloud answered: the transaction, the scope switch and the sign-in.
    // Returns the status line.
    QCoro::Task<std::string> writeRecoveredShop(const CloudShopRecoveryOption& option,
                                                const CloudShopRecoveryApplyResult& cloud,
                                                const std::string& registerName, const std::string& ownerName,
                                                const std::string& pin, const std::string& localDeviceId,
                                                const std::string& localOwnerId, const DateTime& now);
    // Between two steps of the baseline write: reports the progress and lets the event loop run once.
    QCoro::Task<void> pauseBetweenSteps(int done, int total);

    ControllerContext& _context;
    SignIn& _signIn;
    Shifts& _shifts;
    BackOffice& _backOffice;
    PortSource _port;
    ScopeSwitch _scopeSwitch;
    std::optional<CloudShopRecoverySession> _session{};
    std::vector<CloudShopRecoveryOption> _options{};
    std::optional<std::pair<int, int>> _baselineProgress{};
    std::function<void(int, int)> _progressListener{};
    // Owned here: when the controller goes during a pause, the write is never resumed.
    EventLoopTurn _stepTurn{};
};

}  // namespace pos
