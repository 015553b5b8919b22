/*
 * Converts a sync task's operation to its stored name and back, throwing on an unknown name rather
 * than choosing a default.
 */
#include "core_domain/enums/sync_operation.h"

#include "core_domain/errors.h"

namespace pos {

std::string_view name(SyncOperation value) {
    switch (value) {
        case SyncOperation::create: return "create";
        case SyncOperation::update: return "update";
        // The enumerator's underscore avoids the C++ keyword and stays out of the text, so
        // "delete" reads back and "delete_" throws.
        case SyncOperation::delete_: return "delete";
    }
    return "create";
}

std::string toString(SyncOperation value) { return "SyncOperation." + std::string(name(value)); }

SyncOperation syncOperationByName(std::string_view text) {
    for (SyncOperation value : kSyncOperations) {
        if (name(value) == text) return value;
    }
    throw ArgumentError("No enum value with that name: \"" + std::string(text) + "\"");
}

}  // namespace pos
