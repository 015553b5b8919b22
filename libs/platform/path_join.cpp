#include "platform/path_join.h"

#include <filesystem>

namespace pos::platform {

std::string joinPath(std::string_view left, std::string_view right) {
    std::string out(left);
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += std::filesystem::path::preferred_separator;
    out += right;
    return out;
}

}  // namespace pos::platform
