#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <set>

#include "core_domain/entities/user_account.h"
#include "design_system/foundation/status_palette.h"

// The words the Staff page uses for roles, access areas and staff accounts.
namespace pos::staff {

// "Owner access", "Admin access", "Manager access", "Cashier access".
QString roleAccessLabel(UserRole role);
// "Owner", "Admin", "Manager", "Cashier".
QString roleBadgeLabel(UserRole role);
// The access-area label of a permission ("Checkout", "Refunds", ...).
QString permissionLabel(StaffPermission permission);
// The labels of the permissions sorted as strings.
QStringList sortedPermissionLabels(const std::set<StaffPermission>& permissions);

// Two letters for the avatar tile: "?" for a blank name.
QString initials(const QString& displayName);
// The first `named` (two) sorted labels and " • +<n> more"; "No access areas yet" for none. A narrow column names
// one.
QString permissionPreview(const std::set<StaffPermission>& permissions, int named = 2);
// The first four sorted labels of the role's defaults and " • +<n>"; "No access areas" for none.
QString defaultAccessPreview(UserRole role);
// "Active" or "Paused", then "Shift open" and "Signed in" when they apply.
QStringList rowStatuses(const UserAccount& account, bool shiftOpen, bool signedIn);
// The lower-cased text a staff search looks in.
QString searchText(const UserAccount& account);
// An empty (trimmed) query matches every account.
bool matchesSearch(const UserAccount& account, const QString& query);
// The reason of a refused save, from the controller's status message.
QString saveErrorFromStatus(const QString& status);
// The account's trimmed PIN hash is 64 hex digits, or its trimmed legacy PIN is 4 digits.
bool hasPin(const UserAccount& account);

// What the editor's draft holds, for telling whether it changed.
struct StaffDraft {
    QString username;
    QString displayName;
    QString pin;
    UserRole role = UserRole::cashier;
    bool isActive = true;
    std::set<StaffPermission> permissions;
};
QString draftFingerprint(const StaffDraft& draft);

// "PIN must be exactly 4 digits.", "Active staff require a 4-digit PIN." or none.
std::optional<QString> pinError(const QString& pin, bool canSignIn, bool alreadyHasPin);

}  // namespace pos::staff
