/*
 * Shortens a file stem that is too long and ends it with a digest.
 */
#include "platform/bounded_file_name.h"

#include "core_domain/crypto.h"

namespace pos::platform {

std::string boundedFileStem(std::string_view stem, std::size_t maxBytes) {
    if (stem.size() <= maxBytes) return std::string(stem);
    const std::string digest = "_" + crypto::sha256Hex(stem).substr(0, 16);
    // With 180 bytes allowed, the 17-byte ending leaves 163 for the stem.
    const std::size_t kept = maxBytes > digest.size() ? maxBytes - digest.size() : 0;
    return std::string(stem.substr(0, kept)) + digest;
}

}  // namespace pos::platform
