/*
 * Writes a conflict marker as text and reads it back with separators and case ignored, falling
 * back to none.
 */
#include "core_domain/enums/sync_conflict_status.h"

#include "core_domain/enums/enum_name_folding.h"
#include "core_domain/text.h"

namespace pos {

std::string_view name(SyncConflictStatus value) {
    switch (value) {
        case SyncConflictStatus::none: return "none";
        case SyncConflictStatus::detected: return "detected";
        case SyncConflictStatus::resolved: return "resolved";
        case SyncConflictStatus::needsReview: return "needsReview";
    }
    return "none";
}

std::string toString(SyncConflictStatus value) { return "SyncConflictStatus." + std::string(name(value)); }

SyncConflictStatus syncConflictStatusFromName(const std::optional<std::string>& text) {
    // Null must be caught here, before the text is dereferenced below.
    if (!text || text->empty()) return SyncConflictStatus::none;
    const std::string folded = enum_text::foldWithoutSeparators(*text);
    for (SyncConflictStatus value : kSyncConflictStatuses) {
        // Both sides have to be folded: "needs_review" loses its underscore and needsReview its
        // capital, and they meet as "needsreview".
        if (text::asciiLower(name(value)) == folded) return value;
    }
    return SyncConflictStatus::none;
}

}  // namespace pos
