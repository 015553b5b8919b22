#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pos {

// What a sync task does to its entity.
enum class SyncOperation { create, update, delete_ };

inline constexpr std::array<SyncOperation, 3> kSyncOperations = {SyncOperation::create, SyncOperation::update,
                                                                  SyncOperation::delete_};

// "create", "update", "delete"
std::string_view name(SyncOperation value);
// "SyncOperation.delete"
std::string toString(SyncOperation value);
// Exact look-up of a stored name; an unknown name throws ArgumentError.
SyncOperation syncOperationByName(std::string_view text);

}  // namespace pos
