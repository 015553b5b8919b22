/*
 * Turns a backup file or folder picked during first-run setup into a checked choice, then restores
 * that choice as this register's database. Choosing stores the result in _chosen, and restoring
 * reads it, so a successful choice has to come first. Both commands stop while the context is
 * busy, and both ask whether the register still needs owner onboarding. The restore flow gets a
 * callback that writes this register's registration and an audit event into the restored database
 * before asking for the reopen. Refusals with a reason go to the status line.
 */
#include "providers/onboarding/setup_restore.h"

#include <system_error>

#include "core_domain/entities/audit_event.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/backup_restore_preview.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/protection/backup_restore_flow.h"
#include "providers/protection/protection.h"
#include "providers/protection/restore_options.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChosenSource = "Local";

// Only a StateError's own words are shown. Another exception, such as a filesystem error, gives
// the general text, so its technical wording stays out of the status line.
std::string verificationFailure(const std::exception& error) {
    if (const auto* state = dynamic_cast<const StateError*>(&error)) {
        return "This backup could not be verified: " + text::trim(state->message());
    }
    return "This backup could not be read. Choose another backup file or folder.";
}

}  // namespace

// Reports a failed check by throwing, so a returned choice has passed all of them. chooseBackup
// turns the exception into a refusal for a single file, and into a count for a folder.
SetupBackupChoice SetupRestore::inspect(const fs::path& file, const DateTime& modifiedAt) const {
    // The checks of the restore list, and the one-store rule of the restore itself, before anything is shown.
    SqliteLocalStore::verifyBackupIntegrity(file, std::nullopt, false);
    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(file);
    SqliteLocalStore::_assertBackupHasOneStoreProfile(file);
    // A preview without a manifest is not refused here: the candidate gets an empty object and
    // checksumVerified stays false.
    const JsonMap manifest = preview.manifest ? preview.manifest->toMap() : JsonMap::object();
    return SetupBackupChoice{
        .candidate = BackupSnapshotCandidate::local(fs::absolute(file).string(), std::string(kChosenSource), preview,
                                                    manifest, modifiedAt, static_cast<std::int64_t>(fs::file_size(file))),
        .shopName = text::trim(preview.storeName.value_or("")),
        .checksumVerified = preview.manifest.has_value()};
}

// Leaves _chosen alone, so a refused restore keeps the choice for another try.
void SetupRestore::refuse(const std::string& message) {
    _context.setStatus(message);
    _context.notify();
}

bool SetupRestore::chooseBackup(const std::string& fileOrFolder) {
    // Returns before the reset and without a message, so the running action keeps its status text
    // and an earlier choice survives.
    if (_context.isBusy()) return false;
    // The old choice goes before the checks below, so a failed new choice cannot leave the former
    // backup ready to restore.
    _chosen.reset();
    if (!_onboarding.needsOwnerOnboarding()) {
        refuse(std::string(kAlreadySetUp));
        return false;
    }
    const std::string chosen = text::trim(fileOrFolder);
    if (chosen.empty()) {
        refuse(std::string(kNoChoice));
        return false;
    }
    std::error_code ec;
    // With the error code overload, a path that is missing or cannot be examined counts as no
    // directory. It goes to inspect, whose exception becomes the refusal.
    if (!fs::is_directory(chosen, ec)) {
        try {
            _chosen = inspect(chosen, backup_files::modifiedTimeOrEpoch(chosen));
        } catch (const std::exception& error) {
            refuse(verificationFailure(error));
            return false;
        }
    } else {
        int failed = 0;
        // Files are tried in the order the discovery gives, and the first that passes ends the
        // loop, so taking the newest rests on that order. If two files fail and the third passes,
        // the third is chosen and the count of 2 goes unused.
        for (const RestoreOptions::DiscoveredFile& found :
             _protection.restoreOptions()._discoverLocalBackupFiles(chosen)) {
            try {
                _chosen = inspect(found.file, found.modifiedAt);
                break;
            } catch (const std::exception&) {
                ++failed;
            }
        }
        if (!_chosen) {
            // A count above zero means files were found but none passed; zero means the folder
            // held no backup file.
            refuse(failed > 0 ? "No backup in this folder could be verified (" + std::to_string(failed) +
                                    " incomplete or damaged backup file(s)). Choose another folder or file."
                              : std::string("No backup file was found in this folder. Choose the folder that holds "
                                            "the shop's backups, or the backup file itself."));
            return false;
        }
    }
    _context.setStatus("Backup verified. Check that it is your shop's, then restore it on this register.");
    _context.notify();
    return true;
}

// The name is taken by value because the coroutine must own it across the suspension below.
QCoro::Task<bool> SetupRestore::restoreChosenBackup(std::string registerName) {
    if (_context.isBusy()) co_return false;
    if (!_chosen) {
        refuse(std::string(kNoChoice));
        co_return false;
    }
    // Asked again because setup may have been completed since the backup was chosen.
    if (!_onboarding.needsOwnerOnboarding()) {
        refuse(std::string(kAlreadySetUp));
        co_return false;
    }
    if (_protection.isBackupRunning()) {
        refuse(std::string(kBackupRunning));
        co_return false;
    }
    // A blank name skips validation and is allowed: recordRegister then picks one.
    const std::string name = text::trim(registerName);
    if (!name.empty()) {
        try {
            onboarding_text::validate(name, "Register name", 120);
        } catch (const std::exception& error) {
            refuse(error.what());
            co_return false;
        }
    }
    // This object may be destroyed while the restore is awaited. The coroutine holds its own share
    // of the flag, which stays readable when the members no longer are.
    const std::shared_ptr<bool> alive = _protection.aliveFlag();
    const std::string shopName = _chosen->shopName;
    // The program is told to open the restored shop with the outcome, not before the register is recorded in it.
    QCoro::Task<bool> restore = _protection.restoreFlow().restoreOnNewRegister(
        _chosen->candidate, [this, name](const fs::path& databasePath) {
            // recordRegister reads _chosen, so the choice must stay set until the restore has
            // finished. If it throws, the reopen flag is not set.
            recordRegister(databasePath, name);
            _context.reopenAfterRestore = true;
        });
    const bool restored = co_await std::move(restore);
    // The flag is tested before anything else, so no member is touched once the object is gone. A
    // failed restore leaves _chosen in place.
    if (!*alive || !restored) co_return false;
    _chosen.reset();
    _context.setStatus("The backup" + (shopName.empty() ? std::string() : " of " + shopName) +
                       " was restored on this register. Sign in with your staff PIN.");
    _context.notify();
    co_return true;
}

// Opens its own store on the given path, so the writes go into the restored file.
void SetupRestore::recordRegister(const fs::path& databasePath, const std::string& registerName) const {
    SqliteLocalStore restored(databasePath, _context.clock);
    PosRepository repository(restored);
    const std::optional<LocalCloudIdentityMapping> mapping = repository.getLocalCloudIdentityMapping();
    // A shop without an identity mapping gets one from its records at the next start, with this register in it.
    if (!mapping) {
        restored.dispose();
        return;
    }
    // This PC takes the place of the register the backup came from: the restored staff, catalogue and records are
    // all scoped to that register's device id, so it keeps it. A till that had joined the shop stays a joined till.
    const DateTime now = _context.clock.nowUtc();
    // Looked up by the mapping's device id, the same id the new record is saved under.
    const std::optional<DeviceRegistrationRecord> previous = repository.getDeviceRegistration(mapping->localDeviceId);
    const bool joined = previous && previous->setupMode == DeviceSetupMode::joinExistingShop;
    const bool linked = mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked;
    // An entered name wins. With a blank entry, a former name "Front till" is kept; with no former
    // name either, the default is used.
    const std::string name = !registerName.empty() ? registerName
                             : previous && !text::isBlank(previous->deviceName) ? previous->deviceName
                                                                                 : std::string(kDefaultRegisterName);
    // Registration and last-seen times become the time of the restore. Cloud id, role, state and
    // link time carry over from the former registration, with fallbacks when there is none.
    repository.saveDeviceRegistration(DeviceRegistrationRecord{
        .localDeviceId = mapping->localDeviceId,
        .cloudDeviceId = previous ? previous->cloudDeviceId : mapping->cloudDeviceId,
        .deviceName = name,
        .deviceRole = previous ? previous->deviceRole : std::string("main_cashier"),
        .setupMode = joined ? DeviceSetupMode::joinExistingShop : DeviceSetupMode::restoreBackup,
        .registrationState = previous    ? previous->registrationState
                             : linked    ? DeviceRegistrationState::cloudLinked
                                         : DeviceRegistrationState::firstDeviceOffline,
        .registeredAt = now,
        .linkedAt = previous ? previous->linkedAt : mapping->linkedAt,
        .lastSeenAt = now});
    const std::string eventType = "device.restored_from_backup";
    // Only the file name is recorded, not its folder: "/media/usb/shop.db" is kept as "shop.db".
    const JsonMap details = {{"backupFile", fs::path(_chosen->candidate.path.value_or("")).filename().string()},
                             {"backupExportedAt", _chosen->candidate.exportedAt.toIso8601()},
                             {"deviceName", name}};
    repository.saveAuditEvent(AuditEvent{
        .id = ScopedIdFactory::create("audit", {.tenantId = mapping->localTenantId,
                                                .storeId = mapping->localStoreId,
                                                .deviceId = mapping->localDeviceId,
                                                .parts = {eventType, "deviceRegistration", mapping->localDeviceId},
                                                .now = now}),
        .eventType = eventType,
        .occurredAt = now,
        .tenantId = mapping->localTenantId,
        .storeId = mapping->localStoreId,
        .branchId = mapping->localBranchId,
        .deviceId = mapping->localDeviceId,
        .entityType = "deviceRegistration",
        .entityId = mapping->localDeviceId,
        .detailJson = json::compact(details)});
    restored.dispose();
}

}  // namespace pos
