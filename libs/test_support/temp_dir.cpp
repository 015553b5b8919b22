/*
 * Ties a uniquely named folder's lifetime to an object.
 */
#include "test_support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pos::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pos-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace pos::test
