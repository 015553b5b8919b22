/*
 * Stores and loads the records that say who works at this register and which shop it belongs to:
 * staff accounts, the store profile, device registrations and the mapping from local to cloud ids.
 * Writes build an upsert from a column list and bind by position, so the list and the binds must
 * change together. Reads select whole rows and hydrate them by column name, so they do not depend
 * on that order. Where a table may hold several rows but one answer is wanted, the query's ORDER
 * BY decides which row counts. retainShopIdentity finally clears away the rows of other
 * identities.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/pin_auth_service.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/identity/profile_order.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"

namespace pos {

namespace {

// List order is bind order in saveUser: scoped_key is parameter 1 and permissions_json is
// parameter 12. A column inserted in the middle shifts the number of each one after it, and the
// fixed indexes in saveUser must move too.
const std::vector<std::string_view> kScopedUserColumns = {"scoped_key", "user_id",   "username",  "display_name",
                                                          "role",       "tenant_id", "store_id",  "branch_id",
                                                          "device_id",  "pin_hash",  "is_active", "permissions_json"};

// The columns are grouped by how they are bound, not by topic alone: the id, four optional texts,
// four required texts, ten optional texts, then the module list and the edition. A new column has
// to join the group with its nullability, at the same place in the matching loop of
// upsertStoreProfile.
const std::vector<std::string_view> kStoreProfileColumns = {"id",
                                                            "tenant_id",
                                                            "branch_id",
                                                            "branch_name",
                                                            "device_id",
                                                            "name",
                                                            "currency_code",
                                                            "country_code",
                                                            "time_zone",
                                                            "phone",
                                                            "email",
                                                            "address",
                                                            "mobile_money_number",
                                                            "receipt_footer",
                                                            "tax_display_name",
                                                            "tax_registration_number",
                                                            "cloud_tenant_id",
                                                            "cloud_store_id",
                                                            "cloud_branch_id",
                                                            "selected_modules_json",
                                                            "desktop_product_edition"};

// Parameters 1 to 9 in upsertDeviceRegistration, in this order; the indexes there are written out
// by hand.
const std::vector<std::string_view> kDeviceRegistrationColumns = {
    "local_device_id",    "cloud_device_id", "device_name", "device_role", "setup_mode",
    "registration_state", "registered_at",   "linked_at",   "last_seen_at"};

// Local and cloud ids in pairs; the order only matters to the statement.
const std::vector<std::string_view> kIdentityMappingColumns = {"id",
                                                               "local_tenant_id",
                                                               "cloud_tenant_id",
                                                               "local_store_id",
                                                               "cloud_store_id",
                                                               "local_branch_id",
                                                               "cloud_branch_id",
                                                               "local_device_id",
                                                               "cloud_device_id",
                                                               "local_owner_admin_id",
                                                               "cloud_owner_admin_id",
                                                               "mapping_status",
                                                               "created_at",
                                                               "updated_at",
                                                               "linked_at"};

// The stored PIN form only: the account's hash, else the hash of its trimmed plain PIN.
std::optional<std::string> storedPinHashFor(const UserAccount& account) {
    // An existing hash wins over a plain PIN, so a new value in pin has no effect while pinHash is
    // still filled. With a blank hash and the PIN " 1234 ", the result is the hash of "1234".
    if (!text::isBlankOrNull(account.pinHash)) return account.pinHash;
    if (!text::isBlankOrNull(account.pin)) return PinAuthService::hashPin(text::trim(*account.pin));
    // With neither form present the account is still saved, with no PIN hash.
    return std::nullopt;
}

// The column is looked up by name, so a name missing from the result throws SQLite::Exception
// instead of reading a neighbouring value.
std::string requiredRowText(SQLite::Statement& row, const char* column) { return row.getColumn(column).getString(); }

std::optional<std::string> optionalRowText(SQLite::Statement& row, const char* column) {
    return sql::optionalText(row.getColumn(column));
}

}  // namespace

// --- Staff accounts -------------------------------------------------------------------------------------------

bool SqliteLocalStore::_scopedUsersHasLegacyPinColumn() const {
    // Saving and listing both ask this first, because naming a column the table lacks would make
    // the upsert fail to prepare, or the row lookup throw.
    return _columnExistsOnDatabase(connection(), "scoped_users", "pin");
}

// Inserts the account or updates the row with the same scoped_key. That key is built from tenant,
// store, branch and device as well as the user id, so the scope fields help decide which row is
// hit, not the id alone.
void SqliteLocalStore::saveUser(const UserAccount& account) {
    std::vector<std::string_view> columns = kScopedUserColumns;
    // An older file may still have a plain PIN column; it is always emptied.
    const bool legacyPin = _scopedUsersHasLegacyPinColumn();
    // Appended last, so it becomes parameter 13 and the fixed indexes 1 to 12 below stay valid
    // with or without it.
    if (legacyPin) columns.push_back("pin");
    CachedStatement upsert = _statement(sql::upsertStatement("scoped_users", columns, "scoped_key"));
    upsert.bind(1, sql::scopedKey(account.tenantId, account.storeId, account.branchId, account.deviceId, account.id));
    upsert.bind(2, account.id);
    upsert.bind(3, account.username);
    upsert.bind(4, account.displayName);
    // The role is stored as its name, and userRoleFromName reads it back, so a renamed role must
    // still be understood for rows already in the file.
    upsert.bind(5, std::string(name(account.role)));
    sql::bindOptionalText(upsert, 6, account.tenantId);
    sql::bindOptionalText(upsert, 7, account.storeId);
    sql::bindOptionalText(upsert, 8, account.branchId);
    sql::bindOptionalText(upsert, 9, account.deviceId);
    sql::bindOptionalText(upsert, 10, storedPinHashFor(account));
    upsert.bind(11, account.isActive ? 1 : 0);
    sql::bindOptionalText(upsert, 12, _permissionsJsonFor(account));
    // Binding an index without a value sets NULL, which wipes a plain PIN left in the row. The
    // parameter exists only when the column was appended above; binding 13 otherwise would be out
    // of range and throw.
    if (legacyPin) upsert.bind(13);
    upsert.exec();
}

// One Filters object writes the WHERE text and later binds the values, so each filter has to be
// added before where() is called, and bind() must use that same object.
std::vector<UserAccount> SqliteLocalStore::getAllUsers(const std::optional<std::string>& tenantId,
                                                       const std::optional<std::string>& storeId,
                                                       const std::optional<std::string>& branchId,
                                                       const std::optional<std::string>& deviceId) {
    sql::Filters filters;
    filters.exact("tenant_id", tenantId).exact("store_id", storeId).exact("branch_id", branchId);
    filters.exact("device_id", deviceId);
    // Display names can repeat; scoped_key, the upsert's conflict key, settles such ties so the
    // list comes back in the same order each time.
    CachedStatement query =
        _statement("SELECT * FROM scoped_users" + filters.where() + " ORDER BY display_name, scoped_key");
    filters.bind(query);
    // Asked once for the whole result and handed to each row, since the table's columns do not
    // change between rows.
    const bool legacyPin = _scopedUsersHasLegacyPinColumn();
    std::vector<UserAccount> users;
    while (query.executeStep()) users.push_back(_hydrateUser(query, legacyPin));
    return users;
}

// Turns the current row into an account. The caller says whether the plain PIN column exists,
// because reading it by name on a newer table would throw.
UserAccount SqliteLocalStore::_hydrateUser(SQLite::Statement& row, bool hasLegacyPinColumn) const {
    UserAccount user;
    user.id = requiredRowText(row, "user_id");
    user.username = requiredRowText(row, "username");
    user.displayName = requiredRowText(row, "display_name");
    user.role = userRoleFromName(optionalRowText(row, "role"));
    user.tenantId = optionalRowText(row, "tenant_id");
    user.storeId = optionalRowText(row, "store_id");
    user.branchId = optionalRowText(row, "branch_id");
    user.deviceId = optionalRowText(row, "device_id");
    user.pinHash = optionalRowText(row, "pin_hash");
    // A row that has only a plain PIN gets its hash here, in memory. With pin " 4321 " and no
    // pin_hash, the account carries the hash of "4321"; the row itself changes only when saveUser
    // next writes the account, storing the hash and emptying pin. The plain PIN is never put into
    // the returned account.
    if (hasLegacyPinColumn && text::isBlankOrNull(user.pinHash)) {
        const auto legacyPin = text::trimToNull(optionalRowText(row, "pin"));
        if (legacyPin) user.pinHash = PinAuthService::hashPin(*legacyPin);
    }
    user.isActive = sql::flag(row.getColumn("is_active"), true);
    user.permissions = _permissionsFromJson(optionalRowText(row, "permissions_json"));
    return user;
}

// Keeps two cases apart: an account without a permission set is stored as NULL, while an empty set
// is stored as "[]". _permissionsFromJson restores the same difference, so callers can tell
// "nothing set" from "no permissions".
std::optional<std::string> SqliteLocalStore::_permissionsJsonFor(const UserAccount& account) {
    if (!account.permissions) return std::nullopt;
    std::vector<std::string> names;
    for (const StaffPermission permission : *account.permissions) names.emplace_back(name(permission));
    // The set is ordered by enum value; sorting by name makes the stored text independent of the
    // enum's order, so equal sets give equal text.
    std::sort(names.begin(), names.end());
    JsonMap list = JsonMap::array();
    for (const auto& permissionName : names) list.push_back(permissionName);
    return json::compact(list);
}

// Reverses _permissionsJsonFor, but forgives damaged input. NULL, blank text, malformed JSON and
// JSON that is not an array all give nullopt, and "[]" gives an empty set.
std::optional<std::set<StaffPermission>> SqliteLocalStore::_permissionsFromJson(
    const std::optional<std::string>& text) {
    if (text::isBlankOrNull(text)) return std::nullopt;
    // The last argument turns parse exceptions off; bad JSON then comes back as a discarded value,
    // which the next line checks.
    const auto decoded = nlohmann::json::parse(*text, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array()) return std::nullopt;
    std::set<StaffPermission> permissions;
    for (const auto& element : decoded) {
        // Bad elements are dropped one at a time and do not spoil the rest. If "x" is a known
        // permission, [" x ", 7, "x"] yields just that one: the first is trimmed, the number is
        // skipped and the repeat merges in the set. If no element is recognised, the result is an
        // empty set, not nullopt.
        if (!element.is_string()) continue;
        const std::string permissionName = text::trim(element.get<std::string>());
        if (const auto permission = staffPermissionTryParse(permissionName)) permissions.insert(*permission);
    }
    return permissions;
}

// --- Store profile --------------------------------------------------------------------------------------------

void SqliteLocalStore::upsertStoreProfile(const StoreProfile& profile) {
    // The id is the conflict key, so saving a profile under a new id adds a row next to the old
    // one; deleteStoreProfile or retainShopIdentity has to remove the other.
    CachedStatement upsert = _statement(sql::upsertStatement("stores", kStoreProfileColumns, "id"));
    upsert.bind(1, profile.id);
    const std::optional<std::string> optionalTexts[] = {profile.tenantId, profile.branchId, profile.branchName,
                                                        profile.deviceId};
    // Starts at 2 because the id took 1. The loops below then use 2 to 5 for the scope texts, 6 to
    // 9 for the required texts and 10 to 19 for the optional ones, leaving 20 for the modules and
    // 21 for the edition. An entry added to or taken from a loop moves each later value into
    // another column.
    int index = 2;
    for (const auto& value : optionalTexts) sql::bindOptionalText(upsert, index++, value);
    for (const std::string* value : {&profile.name, &profile.currencyCode, &profile.countryCode, &profile.timeZone}) {
        upsert.bind(index++, *value);
    }
    for (const auto* value : {&profile.phone, &profile.email, &profile.address, &profile.mobileMoneyNumber,
                              &profile.receiptFooter, &profile.taxDisplayName, &profile.taxRegistrationNumber,
                              &profile.cloudTenantId, &profile.cloudStoreId, &profile.cloudBranchId}) {
        sql::bindOptionalText(upsert, index++, *value);
    }
    // Starts as an explicit array so that a profile without modules is stored as "[]" and not as a
    // JSON null.
    JsonMap modules = JsonMap::array();
    for (const auto& module : profile.selectedModules) modules.push_back(module);
    upsert.bind(index++, json::compact(modules));
    upsert.bind(index, std::string(code(profile.desktopProductEdition)));
    upsert.exec();
}

// Returns the first row in the order set by profile_order::kStoreProfile, or nullopt when the
// table is empty. That shared ordering alone decides which profile counts if several rows exist.
std::optional<StoreProfile> SqliteLocalStore::getStoreProfile() {
    // Built on the first call and reused, since the text depends on constants only.
    static const std::string kSql =
        "SELECT * FROM stores ORDER BY " + std::string(profile_order::kStoreProfile) + " LIMIT 1";
    CachedStatement query = _statement(kSql);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateStoreProfile(query);
}

StoreProfile SqliteLocalStore::_hydrateStoreProfile(SQLite::Statement& row) const {
    StoreProfile profile;
    profile.id = requiredRowText(row, "id");
    profile.tenantId = optionalRowText(row, "tenant_id");
    profile.branchId = optionalRowText(row, "branch_id");
    profile.branchName = optionalRowText(row, "branch_name");
    profile.deviceId = optionalRowText(row, "device_id");
    profile.name = requiredRowText(row, "name");
    profile.currencyCode = requiredRowText(row, "currency_code");
    profile.countryCode = requiredRowText(row, "country_code");
    profile.timeZone = requiredRowText(row, "time_zone");
    profile.phone = optionalRowText(row, "phone");
    profile.email = optionalRowText(row, "email");
    profile.address = optionalRowText(row, "address");
    profile.mobileMoneyNumber = optionalRowText(row, "mobile_money_number");
    profile.receiptFooter = optionalRowText(row, "receipt_footer");
    profile.taxDisplayName = optionalRowText(row, "tax_display_name");
    profile.taxRegistrationNumber = optionalRowText(row, "tax_registration_number");
    profile.cloudTenantId = optionalRowText(row, "cloud_tenant_id");
    profile.cloudStoreId = optionalRowText(row, "cloud_store_id");
    profile.cloudBranchId = optionalRowText(row, "cloud_branch_id");
    profile.selectedModules = _selectedModulesFromJson(optionalRowText(row, "selected_modules_json"));
    profile.desktopProductEdition = desktopProductEditionFromName(optionalRowText(row, "desktop_product_edition"));
    return profile;
}

// Reduces the stored list to the one module known here: the result is either {"hotel"} or empty.
// For example ["retail", "hotel", "hotel"] gives {"hotel"}, while ["Hotel"] gives an empty list,
// because the match is exact and nothing is trimmed. NULL, malformed text and non-arrays also give
// an empty list, so a damaged value does not stop the profile from loading.
std::vector<std::string> SqliteLocalStore::_selectedModulesFromJson(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto decoded = nlohmann::json::parse(*text, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_array()) return {};
    for (const auto& element : decoded) {
        if (element.is_string() && element.get<std::string>() == "hotel") return {"hotel"};
    }
    return {};
}

// Removes only the row in stores; staff, device and mapping rows stay. An id that matches no row
// deletes nothing and raises no error.
void SqliteLocalStore::deleteStoreProfile(const std::string& id) {
    CachedStatement remove = _statement("DELETE FROM stores WHERE id = ?");
    remove.bind(1, id);
    remove.exec();
}

// --- Device registration and identity mapping -----------------------------------------------------------------

void SqliteLocalStore::upsertDeviceRegistration(const DeviceRegistrationRecord& record) {
    CachedStatement upsert =
        _statement(sql::upsertStatement("device_registrations", kDeviceRegistrationColumns, "local_device_id"));
    upsert.bind(1, record.localDeviceId);
    sql::bindOptionalText(upsert, 2, record.cloudDeviceId);
    upsert.bind(3, record.deviceName);
    upsert.bind(4, record.deviceRole);
    upsert.bind(5, std::string(name(record.setupMode)));
    upsert.bind(6, std::string(name(record.registrationState)));
    // Stored as ISO 8601 text, which julianday() in getDeviceRegistration can read to find the
    // earliest registration.
    upsert.bind(7, record.registeredAt.toIso8601());
    sql::bindOptionalDateTime(upsert, 8, record.linkedAt);
    sql::bindOptionalDateTime(upsert, 9, record.lastSeenAt);
    upsert.exec();
}

// With an id, returns that device or nullopt. Without one, returns the earliest registered device,
// the lower local_device_id winning a tie. julianday() compares moments, not text: 10:00+02:00 is
// 08:00 UTC and so comes before 09:00Z of the same day, where text order would put it after.
std::optional<DeviceRegistrationRecord> SqliteLocalStore::getDeviceRegistration(
    const std::optional<std::string>& localDeviceId) {
    CachedStatement query =
        _statement(localDeviceId ? "SELECT * FROM device_registrations WHERE local_device_id = ? LIMIT 1"
                                 : "SELECT * FROM device_registrations ORDER BY julianday(registered_at), "
                                   "local_device_id LIMIT 1");
    // Only the first statement has a parameter; binding one on the other would throw.
    if (localDeviceId) query.bind(1, *localDeviceId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateDeviceRegistrationRecord(query);
}

DeviceRegistrationRecord SqliteLocalStore::_hydrateDeviceRegistrationRecord(SQLite::Statement& row) const {
    DeviceRegistrationRecord record;
    record.localDeviceId = requiredRowText(row, "local_device_id");
    record.cloudDeviceId = optionalRowText(row, "cloud_device_id");
    record.deviceName = requiredRowText(row, "device_name");
    record.deviceRole = requiredRowText(row, "device_role");
    record.setupMode = deviceSetupModeFromName(optionalRowText(row, "setup_mode"));
    record.registrationState = deviceRegistrationStateFromName(optionalRowText(row, "registration_state"));
    record.registeredAt = sql::requiredDateTime(row.getColumn("registered_at"));
    record.linkedAt = sql::optionalDateTime(row.getColumn("linked_at"));
    record.lastSeenAt = sql::optionalDateTime(row.getColumn("last_seen_at"));
    return record;
}

void SqliteLocalStore::upsertLocalCloudIdentityMapping(const LocalCloudIdentityMapping& mapping) {
    CachedStatement upsert =
        _statement(sql::upsertStatement("local_cloud_identity_mappings", kIdentityMappingColumns, "id"));
    upsert.bind(1, mapping.id);
    // Each pair lists the local id first and the cloud id second, in the order of
    // kIdentityMappingColumns. The entries point into the mapping, so nothing is copied, and they
    // are used only while it is alive.
    const std::pair<const std::string*, const std::optional<std::string>*> pairs[] = {
        {&mapping.localTenantId, &mapping.cloudTenantId},
        {&mapping.localStoreId, &mapping.cloudStoreId},
        {&mapping.localBranchId, &mapping.cloudBranchId},
        {&mapping.localDeviceId, &mapping.cloudDeviceId},
        {&mapping.localOwnerAdminId, &mapping.cloudOwnerAdminId}};
    // The id took 1, so the pairs fill 2 to 11: tenant 2 and 3, store 4 and 5, branch 6 and 7,
    // device 8 and 9, owner 10 and 11. The status and the three times follow as 12 to 15.
    int index = 2;
    for (const auto& [local, cloud] : pairs) {
        // A local id is always present, while its cloud partner may still be missing and is then
        // bound as an optional value.
        upsert.bind(index++, *local);
        sql::bindOptionalText(upsert, index++, *cloud);
    }
    upsert.bind(index++, std::string(name(mapping.mappingStatus)));
    upsert.bind(index++, mapping.createdAt.toIso8601());
    upsert.bind(index++, mapping.updatedAt.toIso8601());
    sql::bindOptionalDateTime(upsert, index, mapping.linkedAt);
    upsert.exec();
}

// Returns the mapping created first, with id settling a tie, or nullopt when there is none. A
// later mapping under another id therefore does not replace the earlier one until
// retainShopIdentity removes the others.
std::optional<LocalCloudIdentityMapping> SqliteLocalStore::getLocalCloudIdentityMapping() {
    CachedStatement query =
        _statement("SELECT * FROM local_cloud_identity_mappings ORDER BY julianday(created_at), id LIMIT 1");
    if (!query.executeStep()) return std::nullopt;
    return _hydrateLocalCloudIdentityMapping(query);
}

LocalCloudIdentityMapping SqliteLocalStore::_hydrateLocalCloudIdentityMapping(SQLite::Statement& row) const {
    LocalCloudIdentityMapping mapping;
    mapping.id = requiredRowText(row, "id");
    mapping.localTenantId = requiredRowText(row, "local_tenant_id");
    mapping.localStoreId = requiredRowText(row, "local_store_id");
    mapping.localBranchId = requiredRowText(row, "local_branch_id");
    mapping.localDeviceId = requiredRowText(row, "local_device_id");
    mapping.localOwnerAdminId = requiredRowText(row, "local_owner_admin_id");
    mapping.cloudTenantId = optionalRowText(row, "cloud_tenant_id");
    mapping.cloudStoreId = optionalRowText(row, "cloud_store_id");
    mapping.cloudBranchId = optionalRowText(row, "cloud_branch_id");
    mapping.cloudDeviceId = optionalRowText(row, "cloud_device_id");
    mapping.cloudOwnerAdminId = optionalRowText(row, "cloud_owner_admin_id");
    mapping.mappingStatus = localCloudMappingStatusFromName(optionalRowText(row, "mapping_status"));
    mapping.createdAt = sql::requiredDateTime(row.getColumn("created_at"));
    mapping.updatedAt = sql::requiredDateTime(row.getColumn("updated_at"));
    mapping.linkedAt = sql::optionalDateTime(row.getColumn("linked_at"));
    return mapping;
}

// Leaves one identity behind by deleting each row whose key differs from the one given. The device
// id guards two tables, the registration and the terminal profile. The rows to keep should already
// be written: an id that matches nothing leaves its table without the row the getters expect.
// Staff accounts and support records are not touched. The four deletes run one after the other
// with no transaction opened here, so a caller who needs all or none must provide it.
void SqliteLocalStore::retainShopIdentity(const std::string& mappingId, const std::string& localDeviceId,
                                          const std::string& storeId) {
    const std::pair<const char*, const std::string*> deletions[] = {
        {"DELETE FROM local_cloud_identity_mappings WHERE id <> ?", &mappingId},
        {"DELETE FROM device_registrations WHERE local_device_id <> ?", &localDeviceId},
        {"DELETE FROM terminal_profile WHERE device_id <> ?", &localDeviceId},
        {"DELETE FROM stores WHERE id <> ?", &storeId}};
    for (const auto& [statement, kept] : deletions) {
        CachedStatement remove = _statement(statement);
        remove.bind(1, *kept);
        remove.exec();
    }
}

}  // namespace pos
