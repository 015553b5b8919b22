#pragma once

#include <filesystem>

namespace pos {

// Keeps the record-id counter's reserved ceiling in a small file of the data folder, so ids made after a restart
// with the clock set back never repeat earlier ones. Reads the stored floor and installs the sink.
void persistIdCounterFloor(const std::filesystem::path& file);

}  // namespace pos
