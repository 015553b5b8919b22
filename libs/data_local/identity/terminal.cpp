/*
 * Stores and loads the terminal profile: the device's label, its local and cloud ids, its
 * provisioning state and its sync token. The token passes through the data protector in both
 * directions, sealed on the way into the table and opened while the row is hydrated. The protector
 * is created on first use unless one was set before, so setDataProtector belongs ahead of the
 * first read or write of a profile with a token. Other fields are stored as plain text, and a
 * damaged registration status is read as local only.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "data_local/identity/profile_order.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"

namespace pos {

namespace {

// Parameters 1 to 22 of upsertTerminalProfile, where the indexes are written out by hand. The
// token and its two times come last, at 20 to 22.
const std::vector<std::string_view> kTerminalProfileColumns = {"device_id",
                                                               "device_label",
                                                               "provisioned_at",
                                                               "tenant_id",
                                                               "store_id",
                                                               "branch_id",
                                                               "registration_status",
                                                               "backend_terminal_id",
                                                               "registered_at",
                                                               "last_provisioning_attempt_at",
                                                               "last_provisioning_error",
                                                               "last_seen_at",
                                                               "cloud_tenant_id",
                                                               "cloud_store_id",
                                                               "cloud_branch_id",
                                                               "cloud_device_id",
                                                               "cloud_provisioning_status",
                                                               "cloud_provisioning_error",
                                                               "cloud_linked_at",
                                                               "device_sync_token",
                                                               "device_sync_token_issued_at",
                                                               "device_sync_token_expires_at"};

// A damaged status must not stop start-up; the least trusted status makes the register provision again.
TerminalRegistrationStatus tolerantRegistrationStatus(const std::optional<std::string>& stored) {
    // A missing status is treated like an unreadable one, so the caller gets a usable value in
    // both cases.
    if (!stored) return TerminalRegistrationStatus::localOnly;
    try {
        return terminalRegistrationStatusFromName(*stored);
    } catch (const ArgumentError&) {
        // Only ArgumentError is turned into a status; any other exception still reaches the
        // caller.
        return TerminalRegistrationStatus::localOnly;
    }
}

}  // namespace

// Takes effect for later calls and does not reseal a token already stored, so the new protector
// must be able to open what the earlier one sealed. Passing null brings back the default at the
// next use.
void SqliteLocalStore::setDataProtector(std::shared_ptr<const platform::DataProtector> protector) {
    _dataProtector = std::move(protector);
}

// Creates the per-user protector when none was set, which lets the store work without setup. This
// happens inside a const method and without a lock here, so the first call must not run at the
// same time on two threads. The reference stays valid only while the store, or another owner,
// holds that protector; setDataProtector may end it.
const platform::DataProtector& SqliteLocalStore::dataProtector() const {
    if (!_dataProtector) _dataProtector = std::make_shared<platform::UserKeyDataProtector>();
    return *_dataProtector;
}

// Inserts the profile or updates the row with the same device_id. The protector is asked only when
// there is a token; a profile without one binds no value. Sealing happens before exec(), so if it
// throws, the stored row stays as it was.
void SqliteLocalStore::upsertTerminalProfile(const TerminalProfile& profile) {
    CachedStatement upsert = _statement(sql::upsertStatement("terminal_profile", kTerminalProfileColumns, "device_id"));
    upsert.bind(1, profile.deviceId);
    upsert.bind(2, profile.deviceLabel);
    upsert.bind(3, profile.provisionedAt.toIso8601());
    sql::bindOptionalText(upsert, 4, profile.tenantId);
    sql::bindOptionalText(upsert, 5, profile.storeId);
    sql::bindOptionalText(upsert, 6, profile.branchId);
    // Stored by name; tolerantRegistrationStatus reads it back, and a name it cannot resolve comes
    // back as localOnly.
    upsert.bind(7, std::string(name(profile.registrationStatus)));
    sql::bindOptionalText(upsert, 8, profile.backendTerminalId);
    sql::bindOptionalDateTime(upsert, 9, profile.registeredAt);
    sql::bindOptionalDateTime(upsert, 10, profile.lastProvisioningAttemptAt);
    sql::bindOptionalText(upsert, 11, profile.lastProvisioningError);
    sql::bindOptionalDateTime(upsert, 12, profile.lastSeenAt);
    sql::bindOptionalText(upsert, 13, profile.cloudTenantId);
    sql::bindOptionalText(upsert, 14, profile.cloudStoreId);
    sql::bindOptionalText(upsert, 15, profile.cloudBranchId);
    sql::bindOptionalText(upsert, 16, profile.cloudDeviceId);
    upsert.bind(17, std::string(name(profile.cloudProvisioningStatus)));
    sql::bindOptionalText(upsert, 18, profile.cloudProvisioningError);
    sql::bindOptionalDateTime(upsert, 19, profile.cloudLinkedAt);
    // The bearer token never reaches the file in the clear.
    sql::bindOptionalText(upsert, 20,
                          profile.deviceSyncToken
                              ? std::optional<std::string>(dataProtector().protect(*profile.deviceSyncToken))
                              : std::nullopt);
    sql::bindOptionalDateTime(upsert, 21, profile.deviceSyncTokenIssuedAt);
    sql::bindOptionalDateTime(upsert, 22, profile.deviceSyncTokenExpiresAt);
    upsert.exec();
}

// Returns the first row in the order set by profile_order::kTerminalProfile, or nullopt when no
// profile has been saved. Hydrating that row may call the protector, so reading a profile can also
// create the default one.
std::optional<TerminalProfile> SqliteLocalStore::getTerminalProfile() {
    static const std::string kSql =
        "SELECT * FROM terminal_profile ORDER BY " + std::string(profile_order::kTerminalProfile) + " LIMIT 1";
    CachedStatement query = _statement(kSql);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateTerminalProfile(query);
}

TerminalProfile SqliteLocalStore::_hydrateTerminalProfile(SQLite::Statement& row) const {
    // The two helpers borrow the row by reference and read whatever row the statement is on, so
    // they are used only before the next step.
    const auto text = [&row](const char* column) { return sql::optionalText(row.getColumn(column)); };
    const auto time = [&row](const char* column) { return sql::optionalDateTime(row.getColumn(column)); };
    TerminalProfile profile;
    profile.deviceId = row.getColumn("device_id").getString();
    profile.deviceLabel = row.getColumn("device_label").getString();
    profile.provisionedAt = sql::requiredDateTime(row.getColumn("provisioned_at"));
    profile.tenantId = text("tenant_id");
    profile.storeId = text("store_id");
    profile.branchId = text("branch_id");
    // Read through the tolerant helper, not the plain parser, so that one bad word in this column
    // does not make the whole profile unreadable.
    profile.registrationStatus = tolerantRegistrationStatus(text("registration_status"));
    profile.backendTerminalId = text("backend_terminal_id");
    profile.registeredAt = time("registered_at");
    profile.lastProvisioningAttemptAt = time("last_provisioning_attempt_at");
    profile.lastProvisioningError = text("last_provisioning_error");
    profile.lastSeenAt = time("last_seen_at");
    profile.cloudTenantId = text("cloud_tenant_id");
    profile.cloudStoreId = text("cloud_store_id");
    profile.cloudBranchId = text("cloud_branch_id");
    profile.cloudDeviceId = text("cloud_device_id");
    profile.cloudProvisioningStatus = cloudProvisioningStatusFromName(text("cloud_provisioning_status"));
    profile.cloudProvisioningError = text("cloud_provisioning_error");
    profile.cloudLinkedAt = time("cloud_linked_at");
    // An unprotected value of an earlier version comes back as it is; one sealed for another user reads as none.
    if (const auto stored = text("device_sync_token")) profile.deviceSyncToken = dataProtector().unprotect(*stored);
    // Both times are read on their own, whether or not the token could be opened. An expiry in the
    // future therefore does not show that a token is present; callers have to check
    // deviceSyncToken itself.
    profile.deviceSyncTokenIssuedAt = time("device_sync_token_issued_at");
    profile.deviceSyncTokenExpiresAt = time("device_sync_token_expires_at");
    return profile;
}

}  // namespace pos
