#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pos::platform {

// Room for a suffix such as ".bin" and the atomic writer's temporary ending inside the 255 bytes a file name may
// have on every file system the program runs on.
inline constexpr std::size_t kMaxFileStemBytes = 180;

// The stem as it is when it fits in maxBytes; otherwise its first bytes, "_" and 16 hex digits of the SHA-256 of
// the whole stem, maxBytes in all, so two long stems that differ anywhere stay apart. Names built from record ids
// (which run to hundreds of characters) or from a peer's text go through it. The stem is expected to be ASCII, as
// the callers' sanitisers leave it.
std::string boundedFileStem(std::string_view stem, std::size_t maxBytes = kMaxFileStemBytes);

}  // namespace pos::platform
