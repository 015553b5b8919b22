#pragma once

#include <exception>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/user_account.h"
#include "core_domain/json.h"

namespace pos {

class BackOffice;
class ControllerContext;
class LocalIdentity;
class Shifts;
class SignIn;

// What the staff editor hands to saveStaffMember.
struct StaffMemberInput {
    std::string username{};
    std::string displayName{};
    UserRole role = UserRole::cashier;
    // Stored as the account's explicit set.
    std::set<StaffPermission> permissions{};
    bool isActive = true;
    // Blank keeps the current PIN.
    std::string pin{};
    // For an edit: the account's id and the account as the editor loaded it (compared with the stored one).
    std::optional<std::string> accountId{};
    std::optional<UserAccount> loadedAccount{};
};

// The owner's and managers' staff commands: who may manage whom, and the staff save with its "user" sync task.
class StaffManagement {
public:
    static constexpr std::string_view kAction = "Staff save";

    StaffManagement(ControllerContext& context, SignIn& signIn, Shifts& shifts, BackOffice& backOffice,
                    LocalIdentity& identity)
        : _context(context), _signIn(signIn), _shifts(shifts), _backOffice(backOffice), _identity(identity) {}

    // True when saved; otherwise false with "Staff save failed: <reason>" in the status line. Never throws.
    QCoro::Task<bool> saveStaffMember(StaffMemberInput input);

    // Why the operator may not edit the account, or none.
    std::optional<std::string> staffEditBlockedReason(const UserAccount& account) const;
    std::set<StaffPermission> grantableStaffPermissions() const;
    std::set<UserRole> assignableStaffRoles() const;

    // The "user" sync payload: fixed key order, effective permissions sorted, never a PIN or PIN hash.
    JsonMap staffSyncPayload(const UserAccount& account) const;
    // Active, not a cashier, and holding userManagement.
    static bool staffAccountCanManageUsers(const UserAccount& account);
    // The text after "Staff save failed: ": the refusal's own sentence for the known ones, else a fixed text.
    static std::string staffSaveFailureMessage(const std::exception& error);

private:
    void requireStaffManagementAccess();
    // Steps of validation in order; `stored` receives the edited account as the store holds it.
    UserAccount validatedAccount(const StaffMemberInput& input, std::optional<UserAccount>& stored, bool& pinChanged);
    void write(const UserAccount& account, bool isNew, const std::optional<UserAccount>& actingOperator);
    void audit(const UserAccount& account, bool isNew, bool pinChanged);

    ControllerContext& _context;
    SignIn& _signIn;
    Shifts& _shifts;
    BackOffice& _backOffice;
    LocalIdentity& _identity;
};

}  // namespace pos
