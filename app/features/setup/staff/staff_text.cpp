/*
 * Turns staff roles, permissions and accounts into the words the Staff page shows, and checks what
 * an editor enters. The functions keep no state; each result depends on its arguments alone.
 * Permission labels feed one sorted list, and both access previews and the search text are built
 * from that list, so rewording a label also changes its place in the order, which labels a preview
 * names and what a search finds. The remaining functions tidy a refused save's message, judge PINs
 * and write a draft as comparable text.
 */
#include "features/setup/staff/staff_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#include "auth/pin_auth_service.h"
#include "core_domain/enums/user_role.h"

namespace pos::staff {

namespace {

const QString kDot = QStringLiteral(" \u2022 ");

// The length counts UTF-16 units and is tested first. Without it an empty text would pass, because
// all_of is true for an empty range.
bool allOf(const QString& text, int length, bool (*accept)(QChar)) {
    return text.size() == length && std::all_of(text.begin(), text.end(), accept);
}

}  // namespace

QString roleAccessLabel(UserRole role) { return roleBadgeLabel(role) + QStringLiteral(" access"); }

QString roleBadgeLabel(UserRole role) {
    switch (role) {
        case UserRole::owner: return QStringLiteral("Owner");
        case UserRole::admin: return QStringLiteral("Admin");
        case UserRole::manager: return QStringLiteral("Manager");
        // Cashier leaves the switch for the shared return below, which also answers for a value
        // outside the enum. With no default label, a compiler can still warn when a new role has
        // no case.
        case UserRole::cashier: break;
    }
    return QStringLiteral("Cashier");
}

QString permissionLabel(StaffPermission permission) {
    switch (permission) {
        case StaffPermission::sell: return QStringLiteral("Checkout");
        case StaffPermission::refund: return QStringLiteral("Refunds");
        case StaffPermission::stockAdjust: return QStringLiteral("Stock updates");
        case StaffPermission::productEdit: return QStringLiteral("Products and prices");
        case StaffPermission::purchaseManage: return QStringLiteral("Supplier orders");
        case StaffPermission::reports: return QStringLiteral("Reports");
        case StaffPermission::settings: return QStringLiteral("Store preferences");
        case StaffPermission::backup: return QStringLiteral("Sync and backups");
        case StaffPermission::userManagement: return QStringLiteral("Staff access");
        case StaffPermission::shiftManagement: return QStringLiteral("Shift control");
        case StaffPermission::hotelWorkspace: return QStringLiteral("Hotel workspace");
        case StaffPermission::hotelOverviewRead: return QStringLiteral("Hotel overview");
        case StaffPermission::hotelRoomsRead: return QStringLiteral("Hotel rooms: view");
        case StaffPermission::hotelRoomsManage: return QStringLiteral("Hotel rooms: manage");
        case StaffPermission::hotelGuestsRead: return QStringLiteral("Hotel guests: view");
        case StaffPermission::hotelGuestsManage: return QStringLiteral("Hotel guests: manage");
        case StaffPermission::hotelReservationsRead: return QStringLiteral("Hotel reservations: view");
        case StaffPermission::hotelReservationsManage: return QStringLiteral("Hotel reservations: manage");
        case StaffPermission::hotelCheckInManage: return QStringLiteral("Hotel check-in");
        case StaffPermission::hotelFoliosRead: return QStringLiteral("Hotel folios: view");
        case StaffPermission::hotelFoliosManage: return QStringLiteral("Hotel folios: manage");
        case StaffPermission::hotelCheckoutManage: return QStringLiteral("Hotel checkout");
        case StaffPermission::hotelHousekeepingRead: return QStringLiteral("Hotel housekeeping: view");
        case StaffPermission::hotelHousekeepingManage: return QStringLiteral("Hotel housekeeping: manage");
        case StaffPermission::hotelRatesRead: return QStringLiteral("Hotel rates: view");
        case StaffPermission::hotelRatesManage: return QStringLiteral("Hotel rates: manage");
        case StaffPermission::hotelReportsRead: return QStringLiteral("Hotel reports");
        case StaffPermission::hotelNightAuditRead: return QStringLiteral("Hotel night audit: view");
        case StaffPermission::hotelNightAuditManage: return QStringLiteral("Hotel night audit: run");
        case StaffPermission::hotelSettingsManage: return QStringLiteral("Hotel settings");
        // Handled like the cashier role above: this label comes from the return after the switch,
        // so a new permission needs its own case or it would read as this one.
        case StaffPermission::hotelPostToRoom: break;
    }
    return QStringLiteral("Post to room");
}

QStringList sortedPermissionLabels(const std::set<StaffPermission>& permissions) {
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(permissions.size()));
    for (StaffPermission permission : permissions) labels << permissionLabel(permission);
    // The set yields permissions in its own order, so the labels are sorted after translation.
    // QString compares code units, not by locale: "Refunds" comes before "Reports" because f
    // precedes p.
    std::sort(labels.begin(), labels.end());
    return labels;
}

QString initials(const QString& displayName) {
    // Trimming first keeps blanks at either end from producing empty parts. A blank name still
    // gives one empty part, which the next line turns into "?".
    const QStringList parts = displayName.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
    if (parts.isEmpty() || parts.first().isEmpty()) return QStringLiteral("?");
    // Whole characters, so a name beginning with a character beyond the basic plane is not cut in half.
    const auto prefix = [](const QString& part, int characters) {
        // Counts code units, while the loop counts characters: a surrogate pair moves it by two,
        // and a high surrogate with nothing after it by one, so it never passes the end of the
        // part.
        qsizetype end = 0;
        for (int i = 0; i < characters && end < part.size(); ++i) {
            end += (part.at(end).isHighSurrogate() && end + 1 < part.size()) ? 2 : 1;
        }
        return part.left(end);
    };
    // One word gives its first two characters, "Kofi" becoming "KO". Several give the first of the
    // first and last words, so "Ama Serwaa Mensah" becomes "AM" and the middle name is ignored.
    if (parts.size() == 1) return prefix(parts.first(), 2).toUpper();
    return (prefix(parts.first(), 1) + prefix(parts.last(), 1)).toUpper();
}

QString permissionPreview(const std::set<StaffPermission>& permissions, int named) {
    const QStringList labels = sortedPermissionLabels(permissions);
    if (labels.isEmpty()) return QStringLiteral("No access areas yet");
    // mid stops at the end of a shorter list, so no size check is needed. Five labels with two
    // named give two labels and "+3 more"; exactly two give no suffix.
    QString text = labels.mid(0, named).join(kDot);
    if (labels.size() > named) text += kDot + QStringLiteral("+%1 more").arg(labels.size() - named);
    return text;
}

QString defaultAccessPreview(UserRole role) {
    const QStringList labels = sortedPermissionLabels(defaultPermissions(role));
    if (labels.isEmpty()) return QStringLiteral("No access areas");
    QString text = labels.mid(0, 4).join(kDot);
    if (labels.size() > 4) text += kDot + QStringLiteral("+%1").arg(labels.size() - 4);
    return text;
}

QStringList rowStatuses(const UserAccount& account, bool shiftOpen, bool signedIn) {
    // The account state always comes first, so the list is never empty.
    QStringList statuses{account.isActive ? QStringLiteral("Active") : QStringLiteral("Paused")};
    if (shiftOpen) statuses << QStringLiteral("Shift open");
    if (signedIn) statuses << QStringLiteral("Signed in");
    return statuses;
}

QString searchText(const UserAccount& account) {
    // Uses the effective permissions, and status words of its own rather than those of
    // rowStatuses, so "can sign in" finds active accounts.
    const QStringList parts{QString::fromStdString(account.displayName), QString::fromStdString(account.username),
                            roleAccessLabel(account.role),
                            account.isActive ? QStringLiteral("active can sign in") : QStringLiteral("paused inactive"),
                            sortedPermissionLabels(account.effectivePermissions()).join(QLatin1Char(' '))};
    return parts.join(QLatin1Char(' ')).toLower();
}

bool matchesSearch(const UserAccount& account, const QString& query) {
    const QString trimmed = query.trimmed();
    // The whole query must occur as one run of text; its words are not looked up separately. The
    // role text "cashier access" answers "cashier acc" but not "access cashier".
    return trimmed.isEmpty() || searchText(account).contains(trimmed.toLower());
}

QString saveErrorFromStatus(const QString& status) {
    QString text = status.trimmed();
    const QString failed = QStringLiteral("Staff save failed:");
    const QString badState = QStringLiteral("Bad state:");
    // The outer prefix goes first, and the trim after it brings the inner one to the start where
    // startsWith can see it. "Staff save failed: Bad state: Name taken" becomes "Name taken"; a
    // status that is nothing but prefixes falls back to the general sentence.
    if (text.startsWith(failed)) text = text.mid(failed.size()).trimmed();
    if (text.startsWith(badState)) text = text.mid(badState.size()).trimmed();
    return text.isEmpty() ? QStringLiteral("Staff changes could not be saved.") : text;
}

bool hasPin(const UserAccount& account) {
    // Accepts ASCII digits only; QChar::isDigit would also take digits of other scripts.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (PinAuthService::isValidPinHash(account.pinHash)) return true;
    // Reached only without a valid hash. An unset PIN gives false before it is dereferenced. The
    // plus turns the lambda into the plain function pointer allOf takes, so the lambda cannot
    // capture anything.
    return account.pin && allOf(QString::fromStdString(*account.pin).trimmed(), 4, +digit);
}

QString draftFingerprint(const StaffDraft& draft) {
    QStringList names;
    for (StaffPermission permission : draft.permissions) names << QString::fromUtf8(name(permission));
    // Sorting by name keeps the fingerprint independent of the order of the enum's values.
    std::sort(names.begin(), names.end());
    // Keys in a fixed order: QJsonObject would sort them, so the text is put together by hand.
    const auto quoted = [](const QString& text) {
        // A JSON document holds an array or object at its top level, so the text is wrapped in a
        // one-element array to get Qt's escaping, and the two brackets are then cut off.
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    };
    QStringList quotedNames;
    for (const QString& permission : names) quotedNames << quoted(permission);
    // All values go into one arg call, which fills the markers in a single pass. With chained
    // calls, a display name containing "%3" would itself be taken for a marker. Nothing is
    // trimmed, so an added space counts as a change.
    return QStringLiteral("{\"username\":%1,\"displayName\":%2,\"pin\":%3,\"role\":%4,\"isActive\":%5,"
                          "\"permissions\":[%6]}")
        .arg(quoted(draft.username), quoted(draft.displayName), quoted(draft.pin),
             quoted(QString::fromUtf8(name(draft.role))), draft.isActive ? QStringLiteral("true") : QStringLiteral("false"),
             quotedNames.join(QLatin1Char(',')));
}

std::optional<QString> pinError(const QString& pin, bool canSignIn, bool alreadyHasPin) {
    const QString trimmed = pin.trimmed();
    if (!trimmed.isEmpty() && trimmed.size() != 4) return QStringLiteral("PIN must be exactly 4 digits.");
    // An empty field is accepted when the account already has a PIN or cannot sign in. A PIN of
    // the wrong length was refused above in either case.
    if (trimmed.isEmpty() && canSignIn && !alreadyHasPin) return QStringLiteral("Active staff require a 4-digit PIN.");
    return std::nullopt;
}

}  // namespace pos::staff
