/*
 * Joins two path parts: without isWindows, both "a" and "a/" joined with "b" give "a/b".
 */
#include "platform/path_join.h"

namespace pos::platform {

std::string joinPath(std::string_view left, std::string_view right, bool isWindows) {
    std::string out(left);
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += isWindows ? '\\' : '/';
    out += right;
    return out;
}

}  // namespace pos::platform
