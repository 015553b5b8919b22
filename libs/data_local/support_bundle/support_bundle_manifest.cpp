#include "data_local/support_bundle/support_bundle_manifest.h"

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"

namespace pos {

JsonMap SupportBundleFileManifest::toMap() const {
    JsonMap map = JsonMap::object();
    map["relativePath"] = relativePath;
    map["fileSizeBytes"] = fileSizeBytes;
    map["sha256"] = sha256;
    return map;
}

SupportBundleFileManifest SupportBundleFileManifest::fromMap(const JsonMap& map) {
    if (!map.is_object()) throw FormatException("Support bundle manifest file entry must be an object.");
    return SupportBundleFileManifest{.relativePath = fields::requiredText(map, "relativePath"),
                                     .fileSizeBytes = fields::requiredInteger(map, "fileSizeBytes"),
                                     .sha256 = fields::requiredText(map, "sha256")};
}

JsonMap SupportBundleManifest::toMap() const {
    JsonMap map = JsonMap::object();
    map["bundleId"] = bundleId;
    map["generatedAt"] = generatedAt.toIso8601();
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["files"] = fields::mapList(files);
    return map;
}

SupportBundleManifest SupportBundleManifest::fromMap(const JsonMap& map) {
    SupportBundleManifest manifest{.bundleId = fields::requiredText(map, "bundleId"),
                                   .generatedAt = fields::requiredDateTime(map, "generatedAt"),
                                   .tenantId = fields::optionalText(map, "tenantId"),
                                   .storeId = fields::optionalText(map, "storeId"),
                                   .branchId = fields::optionalText(map, "branchId"),
                                   .deviceId = fields::optionalText(map, "deviceId")};
    if (const JsonMap* files = fields::findMember(map, "files"); files && !files->is_null()) {
        if (!files->is_array()) throw FormatException("Support bundle manifest files must be a list.");
        for (const JsonMap& entry : *files) manifest.files.push_back(SupportBundleFileManifest::fromMap(entry));
    }
    return manifest;
}

JsonMap SupportBundleInspection::toMap() const {
    JsonMap map = JsonMap::object();
    map["manifest"] = manifest.toMap();
    map["requiredFilesMissing"] = requiredFilesMissing;
    map["boundaryWarnings"] = boundaryWarnings;
    map["supportContext"] = supportContext;
    map["snapshotSummary"] = snapshotSummary;
    map["isReadyForHandoff"] = isReadyForHandoff();
    return map;
}

}  // namespace pos
