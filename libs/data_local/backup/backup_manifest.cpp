/*
 * Turns a backup manifest into a JSON map and back. The two directions share only the key strings,
 * so a key added or renamed in one has to be changed in the other as well.
 */
#include "data_local/backup/backup_manifest.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap BackupManifest::toMap() const {
    JsonMap map = JsonMap::object();
    map["backupFileName"] = backupFileName;
    map["exportedAt"] = exportedAt.toIso8601();
    map["fileSizeBytes"] = fileSizeBytes;
    map["sha256"] = sha256;
    map["storeId"] = fields::nullable(storeId);
    map["tenantId"] = fields::nullable(tenantId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["databaseSchemaVersion"] = fields::nullable(databaseSchemaVersion);
    map["appVersion"] = fields::nullable(appVersion);
    map["sessionCount"] = fields::nullable(sessionCount);
    map["saleCount"] = fields::nullable(saleCount);
    map["productCount"] = fields::nullable(productCount);
    map["customerCount"] = fields::nullable(customerCount);
    map["staffCount"] = fields::nullable(staffCount);
    map["syncTaskCount"] = fields::nullable(syncTaskCount);
    return map;
}

// Compares nothing with the backup itself; restoreBackup checks the file name against the file
// being restored.
BackupManifest BackupManifest::fromMap(const JsonMap& map) {
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // field moved there has to move here too. They are also evaluated in that order, which decides
    // the error reported for a map with several bad keys: one lacking both exportedAt and sha256
    // fails on exportedAt.
    return BackupManifest{
        .backupFileName = fields::requiredText(map, "backupFileName"),
        .exportedAt = fields::requiredDateTime(map, "exportedAt"),
        .fileSizeBytes = fields::requiredInteger(map, "fileSizeBytes"),
        .sha256 = fields::requiredText(map, "sha256"),
        .storeId = fields::optionalText(map, "storeId"),
        .tenantId = fields::optionalText(map, "tenantId"),
        .branchId = fields::optionalText(map, "branchId"),
        .deviceId = fields::optionalText(map, "deviceId"),
        .databaseSchemaVersion = fields::optionalInteger(map, "databaseSchemaVersion"),
        .appVersion = fields::optionalText(map, "appVersion"),
        .sessionCount = fields::optionalInteger(map, "sessionCount"),
        .saleCount = fields::optionalInteger(map, "saleCount"),
        .productCount = fields::optionalInteger(map, "productCount"),
        .customerCount = fields::optionalInteger(map, "customerCount"),
        .staffCount = fields::optionalInteger(map, "staffCount"),
        .syncTaskCount = fields::optionalInteger(map, "syncTaskCount"),
    };
}

}  // namespace pos
