#pragma once

#include <filesystem>
#include <string_view>

namespace pos {

// The file's name in the support folder.
inline constexpr std::string_view kIdCounterFloorFileName = "id_counter_floor";

// Keeps the record-id counter's reserved ceiling in a small file of the data folder, so ids made after a restart
// with the clock set back never repeat earlier ones. Reads the stored floor and installs the sink.
void persistIdCounterFloor(const std::filesystem::path& file);

}  // namespace pos
