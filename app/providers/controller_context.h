#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/support/session_principal.h"

namespace pos {

class AuditTrail;
class CommandGuard;
class OfflineFirstIdentityService;
class PosRepository;
class RemotePullLookupPort;
class SellFlow;
class Shifts;
class SignIn;
class SqliteLocalStore;
class SyncCoordinator;

// The support session as the guards and the audit trail read it; the connectivity family starts and ends it.
struct SupportSessionState {
    std::optional<NelbarSupportSessionPrincipal> principal{};
    bool authorityEnded = false;
    std::string endReason{};
};

// The state every command family shares: configuration, clock, the open store and its repository, the shop
// identity and scope, the support session, the busy flag and status line, and the audit trail and command guard
// built over them. Families hold a reference to it; the controller owns it. Who is signed in and their open shift
// are not kept here, nor the basket: SignIn, Shifts and SellFlow own them, and the context only asks them.
class ControllerContext {
public:
    ControllerContext(const AppConfig& config, const Clock& clock);
    ~ControllerContext();
    ControllerContext(const ControllerContext&) = delete;
    ControllerContext& operator=(const ControllerContext&) = delete;

    const AppConfig& config;
    const Clock& clock;
    // Microseconds on a clock that only moves forward, whatever the wall clock does (how long something took).
    std::function<std::int64_t()> monotonicMicros;

    // --- Database ---------------------------------------------------------------------------------------------
    // Set once by the start-up load; valid until the controller is disposed.
    std::unique_ptr<SqliteLocalStore> store;
    std::unique_ptr<PosRepository> repository;
    std::unique_ptr<OfflineFirstIdentityService> identityService;
    // The sync driver of the active scope over the active port; replaced with the transport or the scope.
    std::shared_ptr<RemotePullLookupPort> syncPort;
    std::unique_ptr<SyncCoordinator> syncCoordinator;
    // Set when a full restore begins to replace the database: only a restart continues.
    bool restartRequired = false;
    // Set when a full restore took the store over; disposal then leaves it alone.
    bool storeReleasedForRestore = false;
    // Set when first-run setup restored a backup and recorded this register in it: the program opens the restored
    // shop in place of a restart.
    bool reopenAfterRestore = false;

    // --- Scope and people -------------------------------------------------------------------------------------
    TerminalProfile terminalProfile{};
    StoreProfile storeProfile{};
    SyncContext syncContext{};
    SupportSessionState support{};

    // The signed-in operator, as SignIn holds it.
    const std::optional<UserAccount>& currentOperator() const;
    // The operator's open shift, as Shifts holds it (once sign-in or a sale loaded or opened it).
    const std::optional<SessionRecord>& currentSession() const;
    // The operator and their shift forgotten by their owners (the shift stays open in the store): an ended
    // support session leaves nobody signed in.
    void forgetOperatorAndShift();
    // The support session's synthetic operator takes the till (nobody else is signed in then).
    void seatSupportOperator(const UserAccount& account);

    // A support session whose online authority ended or whose authorisation expired grants nothing.
    bool supportSessionLapsed() const;
    // The one permission rule: a live operator (or support session) holding the permission.
    bool operatorHasPermission(StaffPermission permission) const;
    // Manager authority: a live manager, admin or owner, or a support session with an elevated profile.
    bool operatorIsManager() const;

    // --- The till's open work, as SellFlow holds it ---------------------------------------------------------------
    // A tender entry is open; sign-out, shift commands and staff pauses wait for it.
    bool isPaymentEntryOpen() const;
    bool basketIsEmpty() const;
    // The basket emptied, any payment entry closed and the customer detached, with no status or notification:
    // sign-out and an ended support session leave nothing of the last operator's sale behind.
    void abandonBasket();

    // --- Status and change notification -----------------------------------------------------------------------
    const std::string& statusMessage() const { return _statusMessage; }
    void setStatus(std::string message) { _statusMessage = std::move(message); }
    bool isBusy() const { return _busy; }
    void setBusy(bool busy) { _busy = busy; }
    bool isDisposed() const { return _disposed; }
    // Tells the screens that something changed; silent once disposed.
    void notify() const;
    void setNotifier(std::function<void()> notifier) { _notifier = std::move(notifier); }
    void markDisposed() { _disposed = true; }

    // --- Audit and guards -------------------------------------------------------------------------------------
    AuditTrail& audit() { return *_audit; }
    CommandGuard& guard() { return *_guard; }
    // Occurrence time of the last audit event written; in memory only, strictly increasing.
    std::optional<DateTime> lastAuditAt{};

private:
    // The owners register themselves when they are built.
    friend class SignIn;
    friend class Shifts;
    friend class SellFlow;
    friend struct ControllerInternals;

    SignIn* _signIn = nullptr;
    Shifts* _shifts = nullptr;
    SellFlow* _sellFlow = nullptr;
    std::string _statusMessage = "Ready";
    bool _busy = false;
    bool _disposed = false;
    std::function<void()> _notifier{};
    std::unique_ptr<AuditTrail> _audit;
    std::unique_ptr<CommandGuard> _guard;
};

}  // namespace pos
