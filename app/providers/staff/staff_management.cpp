/*
 * Creates and edits the staff accounts of this register as one guarded command. A save checks
 * access, validates the input against the staff as stored now, commits the account with its sync
 * mutation, and then rebuilds the PIN service, records the audit entries and brings the signed-in
 * operator up to date. Validation throws before anything is written, and the text of a StateError
 * reaches the operator only if it starts with a listed prefix. Owners and admins may manage
 * everyone; a manager can neither edit nor grant anything above their own access.
 */
#include "providers/staff/staff_management.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/pin_auth_service.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Both limits are also written out in the messages of validatedAccount, so a change here needs the
// same change there.
constexpr std::size_t kMaxUsernameLength = 80;
constexpr std::size_t kMaxDisplayNameLength = 120;
constexpr std::string_view kGenericFailure = "Staff changes could not be saved. Refresh the page and try again.";
constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";

// Looks at the role alone; whether the account is active is left to the callers.
bool isOwnerOrAdmin(const UserAccount& account) {
    return account.role == UserRole::owner || account.role == UserRole::admin;
}

std::vector<std::string> sortedPermissionNames(const std::set<StaffPermission>& permissions) {
    std::vector<std::string> names;
    for (const StaffPermission permission : permissions) names.emplace_back(name(permission));
    // The set is ordered by enum value, so sorting the names keeps the sync payload and audit text
    // independent of the order of the enum.
    std::sort(names.begin(), names.end());
    return names;
}

// Field by field, as the editor saw the account; permission sets are equal when both are absent or hold the
// same members.
bool sameAccount(const UserAccount& a, const UserAccount& b) {
    // The PIN fields are compared as well, so a PIN reset made after the editor loaded the account
    // counts as a change.
    return a.id == b.id && a.username == b.username && a.displayName == b.displayName && a.role == b.role &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId &&
           a.deviceId == b.deviceId && a.pin == b.pin && a.pinHash == b.pinHash && a.isActive == b.isActive &&
           a.permissions == b.permissions;
}

// The account's stored PIN hash, trimmed, when it is well formed; the store hashes plain PINs of older data when it
// opens the file, so no plain PIN is read here.
std::optional<std::string> validPinHash(const UserAccount& account) {
    if (!PinAuthService::isValidPinHash(account.pinHash)) return std::nullopt;
    return text::trim(*account.pinHash);
}

std::string replaceControlCharacters(const std::string& message) {
    std::string out = message;
    for (char& c : out) {
        // Without the cast, a platform with signed char would see the bytes of UTF-8 letters as
        // negative and blank them as control characters. "PIN\nbad" becomes "PIN bad".
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte == 0x7F) c = ' ';
    }
    return text::trim(out);
}

}  // namespace

// --- Who may manage whom ---------------------------------------------------------------------------------------------

bool StaffManagement::staffAccountCanManageUsers(const UserAccount& account) {
    // A cashier does not count even when the permission is in their set, and neither does a paused
    // account. validatedAccount uses this to find out whether anyone is left who can manage staff.
    return account.isActive && account.role != UserRole::cashier &&
           account.effectivePermissions().contains(StaffPermission::userManagement);
}

std::set<StaffPermission> StaffManagement::grantableStaffPermissions() const {
    const auto& op = _context.currentOperator();
    // An empty set means nothing may be granted, which covers both nobody signed in and an
    // operator without staff access.
    if (!op || !_signIn.canManageUsers()) return {};
    // Owners and admins may grant every permission, including those missing from their own set; a
    // manager is held to what they have.
    if (isOwnerOrAdmin(*op)) return {allStaffPermissions().begin(), allStaffPermissions().end()};
    return op->effectivePermissions();
}

std::set<UserRole> StaffManagement::assignableStaffRoles() const {
    const auto& op = _context.currentOperator();
    if (!op || !_signIn.canManageUsers()) return {};
    if (isOwnerOrAdmin(*op)) return {UserRole::owner, UserRole::admin, UserRole::manager, UserRole::cashier};
    // A manager may appoint other managers but nobody of a higher role.
    return {UserRole::manager, UserRole::cashier};
}

// Returns nothing when the edit is allowed. validatedAccount throws these texts as StateErrors, so
// their openings must stay among the prefixes in staffSaveFailureMessage to be shown.
std::optional<std::string> StaffManagement::staffEditBlockedReason(const UserAccount& account) const {
    if (!_signIn.canManageUsers()) return "Manager role and Staff access permission required";
    const auto& op = _context.currentOperator();
    if (op && isOwnerOrAdmin(*op)) return std::nullopt;
    // Asked before the permissions, so an owner whose permission set is small still cannot be
    // edited by a manager.
    if (isOwnerOrAdmin(account)) return "Only an owner or admin can edit owner/admin staff";
    const std::set<StaffPermission> grantable = grantableStaffPermissions();
    for (const StaffPermission permission : account.effectivePermissions()) {
        // One permission is enough to refuse: a manager without backup access cannot edit a
        // colleague who has it.
        if (!grantable.contains(permission)) return "Only an owner or admin can edit access above your own";
    }
    return std::nullopt;
}

// --- Sync payload and failure text -----------------------------------------------------------------------------------

JsonMap StaffManagement::staffSyncPayload(const UserAccount& account) const {
    const SyncContext& scope = _context.syncContext;
    // An account with a missing or blank scope id is sent with the register's own id in its place.
    const auto orScope = [](const std::optional<std::string>& value, const std::string& fallback) {
        return text::isBlankOrNull(value) ? fallback : *value;
    };
    JsonMap payload = JsonMap::object();
    payload["id"] = account.id;
    payload["username"] = account.username;
    payload["displayName"] = account.displayName;
    payload["role"] = std::string(name(account.role));
    payload["tenantId"] = orScope(account.tenantId, scope.tenantId);
    payload["storeId"] = orScope(account.storeId, scope.storeId);
    payload["branchId"] = orScope(account.branchId, scope.branchId);
    payload["deviceId"] = orScope(account.deviceId, scope.deviceId);
    payload["isActive"] = account.isActive;
    // The effective permissions are sent, so an account without a set of its own still goes out
    // with a concrete list. Neither the PIN nor its hash is put into this payload.
    payload["permissions"] = sortedPermissionNames(account.effectivePermissions());
    payload["updatedAt"] = _context.clock.nowUtc().toIso8601();
    return payload;
}

std::string StaffManagement::staffSaveFailureMessage(const std::exception& error) {
    // A new StateError on the save path must start with one of these, or the operator sees only
    // the generic text. "Sign-in name is already assigned to another staff member" passes through
    // "Sign-in name".
    static constexpr std::string_view kShownPrefixes[] = {
        "Staff username", "Staff sign-in name", "Staff display name", "Staff member changed", "Manager role",
        "Only an owner", "You cannot", "Sign-in name", "PIN", "An active staff member", "Close ", "Complete or clear",
        "Keep at least one", "Staff save requires", "Staff save is blocked"};
    // Other exception types may carry technical details, so their text is replaced by the generic
    // message.
    const auto* state = dynamic_cast<const StateError*>(&error);
    if (!state) return std::string(kGenericFailure);
    // Tidied before the prefix test, so a message with a leading line break is still recognised.
    const std::string message = replaceControlCharacters(state->message());
    if (message.empty()) return std::string(kGenericFailure);
    for (const std::string_view prefix : kShownPrefixes) {
        if (text::startsWith(message, prefix)) return message;
    }
    return std::string(kGenericFailure);
}

// --- The save --------------------------------------------------------------------------------------------------------

void StaffManagement::requireStaffManagementAccess() {
    const std::string action(kAction);
    _context.guard().requirePermission(StaffPermission::userManagement, action);
    // An operator who passes the permission check may still lack the role. That refusal is raised
    // here, so it is also audited here, before the throw.
    if (_signIn.isManager()) return;
    const auto& op = _context.currentOperator();
    _context.audit().record({.eventType = "access.denied",
                             .entityType = "authorization",
                             .entityId = CommandGuard::actionEntityId(action),
                             .details = JsonMap{{"action", action},
                                                {"requiredPermission", "userManagement"},
                                                {"requiredRole", "owner|admin|manager"},
                                                {"operatorRole", op ? std::string(name(op->role)) : ""},
                                                {"operatorId", op ? op->id : ""}}});
    throw StateError("Staff save requires a manager, admin, or owner with Staff access permission");
}

// Checks the input step by step and throws a StateError at the first rule it breaks; nothing is
// stored here. On return, `stored` holds the account being edited, or nothing for a new member,
// and `pinChanged` tells whether a PIN was typed.
UserAccount StaffManagement::validatedAccount(const StaffMemberInput& input, std::optional<UserAccount>& stored,
                                              bool& pinChanged) {
    // Names are kept trimmed and in lower case, so " Anna " and "anna" are the same sign-in name.
    const std::string username = text::asciiLower(text::trim(input.username));
    const std::string displayName = text::trim(input.displayName);
    if (username.empty() || displayName.empty()) throw StateError("Staff username and display name are required");
    // The length is counted in UTF-16 units, not bytes: "é" as a single code point counts as one
    // and an emoji outside the basic plane as two.
    if (text::utf16Length(username) > kMaxUsernameLength) {
        throw StateError("Staff sign-in name must be 80 characters or fewer");
    }
    if (text::utf16Length(displayName) > kMaxDisplayNameLength) {
        throw StateError("Staff display name must be 120 characters or fewer");
    }
    if (text::hasControlCharacters(username)) throw StateError("Staff sign-in name contains unsupported characters");
    if (text::hasControlCharacters(displayName)) {
        throw StateError("Staff display name contains unsupported characters");
    }
    // A missing or blank id means a new member, and `stored` then stays empty for the rest of the
    // method.
    if (input.accountId && !text::isBlank(*input.accountId)) {
        for (UserAccount& user : _signIn.staffUsers()) {
            if (user.id == *input.accountId) stored = std::move(user);
        }
        // The account must still be exactly what the editor loaded. Otherwise this save would
        // overwrite a change made in between, such as a new role or PIN.
        if (!stored || !input.loadedAccount || !sameAccount(*stored, *input.loadedAccount)) {
            throw StateError("Staff member changed or is no longer available. Refresh and retry");
        }
        // Judged on the stored account, not on the input, so choosing a lower role in the form
        // does not open an owner's record to a manager.
        if (auto reason = staffEditBlockedReason(*stored)) throw StateError(*reason);
    }

    // Applies to an unchanged role too, since the input's role is what gets saved.
    if (!assignableStaffRoles().contains(input.role)) {
        throw StateError("You cannot assign " + std::string(label(input.role)) +
                         " access with the current staff account");
    }
    const std::set<StaffPermission> grantable = grantableStaffPermissions();
    std::vector<std::string> aboveOwn;
    // Collects every permission that is too high before refusing, so a single message names them
    // all.
    for (const StaffPermission permission : input.permissions) {
        if (!grantable.contains(permission)) aboveOwn.emplace_back(label(permission));
    }
    if (!aboveOwn.empty()) {
        std::sort(aboveOwn.begin(), aboveOwn.end());
        std::string joined;
        for (const auto& permissionLabel : aboveOwn) joined += (joined.empty() ? "" : ", ") + permissionLabel;
        throw StateError("You cannot grant access above your own: " + joined);
    }

    const std::vector<UserAccount> others = [&] {
        std::vector<UserAccount> users = _signIn.staffUsers();
        // The edited account is left out; otherwise keeping one's own name or PIN would clash with
        // itself.
        if (stored) std::erase_if(users, [&](const UserAccount& user) { return user.id == stored->id; });
        return users;
    }();
    // Paused staff are included, so their sign-in names stay reserved.
    for (const UserAccount& other : others) {
        if (text::asciiLower(text::trim(other.username)) == username) {
            throw StateError("Sign-in name is already assigned to another staff member");
        }
    }

    const std::string pin = text::trim(input.pin);
    std::optional<std::string> pinHash;
    // An empty PIN field means that the stored PIN is kept.
    pinChanged = !pin.empty();
    if (pinChanged) {
        if (!SignIn::isFourDigitPin(pin)) throw StateError("PIN must be exactly 4 digits");
        pinHash = PinAuthService::hashPin(pin);
    } else if (stored) {
        // A malformed stored hash reads as none, so such an account needs a new PIN before it can
        // be active.
        pinHash = validPinHash(*stored);
    }
    // Must precede the comparison below: with no hash on either side, two missing ones would
    // compare equal and look like a shared PIN.
    if (input.isActive && !pinHash) throw StateError("An active staff member requires a 4-digit PIN");
    if (input.isActive) {
        for (const UserAccount& other : others) {
            // A paused account does not block its PIN. The clash is looked for when that account
            // is made active again, because this loop runs for any input that is active.
            if (!other.isActive) continue;
            // Salted hashes of one PIN differ, so a typed PIN is tried against each account; a kept one can
            // only be compared as stored.
            const bool samePin = pinChanged ? validPinHash(other) && PinAuthService::accountHoldsPin(other, pin)
                                            : validPinHash(other) == pinHash;
            if (samePin) {
                throw StateError("PIN is already assigned to another active operator");
            }
        }
    }

    // Only the step from active to paused is checked; an account that was already paused can be
    // edited without these questions.
    if (stored && stored->isActive && !input.isActive) {
        // For a display name of "Anna" the message reads "Close Anna’s open shift before pausing
        // sign-in".
        if (_shifts.staffHasOpenShift(stored->id)) {
            throw StateError("Close " + text::trim(stored->displayName) + std::string(kRightSingleQuote) +
                             "s open shift before pausing sign-in");
        }
        const auto& op = _context.currentOperator();
        // Pausing oneself signs the operator out after the save and abandons the basket, so a cart
        // with items has to be dealt with first.
        if (op && op->id == stored->id && !_context.basketIsEmpty()) {
            throw StateError("Complete or clear the current cart before pausing your own sign-in");
        }
    }

    const SyncContext& scope = _context.syncContext;
    // An existing member keeps their id, so the save updates the same record; a new id is made
    // from the scope, the username and the current time.
    const std::string id = stored ? stored->id
                                  : ScopedIdFactory::create("user", {.tenantId = scope.tenantId,
                                                                     .storeId = scope.storeId,
                                                                     .deviceId = scope.deviceId,
                                                                     .parts = {username},
                                                                     .now = _context.clock.nowUtc()});
    // The plain `pin` field is left unset, so a save carries only the hash.
    const UserAccount account{.id = id,
                              .username = username,
                              .displayName = displayName,
                              .role = input.role,
                              .tenantId = scope.tenantId,
                              .storeId = scope.storeId,
                              .branchId = scope.branchId,
                              .deviceId = scope.deviceId,
                              .pinHash = pinHash,
                              .isActive = input.isActive,
                              .permissions = input.permissions};

    // Comes last because it needs the finished account. It refuses only an edit that takes staff
    // access away from its holder while none of the others has it: a sole owner cannot pause
    // themselves, but can once another active manager holds the permission.
    if (stored && staffAccountCanManageUsers(*stored) && !staffAccountCanManageUsers(account) &&
        std::none_of(others.begin(), others.end(), &StaffManagement::staffAccountCanManageUsers)) {
        throw StateError("Keep at least one active owner, admin, or manager with Staff access");
    }
    return account;
}

void StaffManagement::write(const UserAccount& account, bool isNew, const std::optional<UserAccount>& actingOperator) {
    // The sync change is prepared first, under the acting operator's role and id. Both stay empty
    // when nobody is signed in.
    const PreparedMutableSyncMutation prepared = _context.syncCoordinator->prepareMutableMutation(
        account.id, "user", isNew ? SyncOperation::create : SyncOperation::update, staffSyncPayload(account),
        actingOperator ? std::optional<std::string>(name(actingOperator->role)) : std::nullopt,
        actingOperator ? std::optional<std::string>(actingOperator->id) : std::nullopt);
    // The account and its sync change go into one batch and are committed by a single call, so
    // neither is handed to the store without the other.
    ScopedMutationBatch batch{.usersToUpsert = {account}};
    batch.addPreparedMutation(prepared);
    _context.repository->commitScopedMutationBatch(batch);
}

void StaffManagement::audit(const UserAccount& account, bool isNew, bool pinChanged) {
    AuditTrail& trail = _context.audit();
    // Called after the account has been written, so these entries describe a save that already
    // stands. One save can leave three: a new paused member with a PIN gives staff.created,
    // staff.deactivated and staff.pin_reset.
    trail.recordAfterCommit({.eventType = isNew ? "staff.created" : "staff.updated",
                             .entityType = "staff",
                             .entityId = account.id,
                             .details = JsonMap{{"username", account.username},
                                                {"role", std::string(name(account.role))},
                                                {"isActive", account.isActive},
                                                {"tenantId", account.tenantId.value_or("")},
                                                {"storeId", account.storeId.value_or("")},
                                                {"branchId", account.branchId.value_or("")},
                                                {"permissions", sortedPermissionNames(account.effectivePermissions())},
                                                {"pinChanged", pinChanged}}});
    // Recorded for each save of a paused account, also when it was paused before.
    if (!account.isActive) {
        trail.recordAfterCommit({.eventType = "staff.deactivated",
                                 .entityType = "staff",
                                 .entityId = account.id,
                                 .details = JsonMap{{"username", account.username}}});
    }
    // Only the fact of the reset is recorded, not the PIN or its hash.
    if (pinChanged) {
        trail.recordAfterCommit({.eventType = "staff.pin_reset",
                                 .entityType = "staff",
                                 .entityId = account.id,
                                 .details = JsonMap{{"username", account.username}}});
    }
}

// Not a coroutine itself: the guard's own frame keeps the CommandSpec and the work alive until the save ends.
QCoro::Task<bool> StaffManagement::saveStaffMember(StaffMemberInput input) {
    const std::string action(kAction);
    // `reason` turns an exception from the work into the text shown, which is where the list of
    // prefixes takes effect.
    CommandSpec spec{
        .action = action,
        .busyText = "Staff save failed: The register is finishing another operation. Retry when it is ready.",
        .reason = &StaffManagement::staffSaveFailureMessage};
    return _context.guard().run(
        std::move(spec), [this, action, input = std::move(input)]() -> QCoro::Task<void> {
            // A copy taken before anything changes, so a manager who edits their own role is still
            // recorded with the role they acted under.
            const std::optional<UserAccount> actingOperator = _context.currentOperator();
            // The permission, write and LAN checks come before validation, so a register that may
            // not save at all says so instead of complaining about the input.
            requireStaffManagementAccess();
            _context.guard().requireBusinessWriteAllowed(action);
            _backOffice.requireLanMainForSharedAdministration(action);

            std::optional<UserAccount> stored;
            bool pinChanged = false;
            const UserAccount account = validatedAccount(input, stored, pinChanged);

            write(account, !stored, actingOperator);
            // Must follow the write: the PIN service is rebuilt from the stored staff, and until
            // then it would not know a new member or a changed PIN.
            _signIn.refreshAuthService();
            _identity.markPurchasePermissionChecked(account);
            audit(account, !stored, pinChanged);

            const auto& op = _context.currentOperator();
            // Editing one's own record also touches the session. A changed account replaces the
            // operator's copy, and a paused one signs them out.
            if (op && op->id == account.id) {
                if (account.isActive) {
                    _signIn.refreshSignedInAccount(account);
                } else {
                    _signIn.clearSignedInState();
                }
            }
            // Set after the session is brought up to date, so a save that signs its own operator
            // out still ends with this message.
            _context.setStatus("Staff saved: " + account.displayName);
            co_return;
        });
}

}  // namespace pos
