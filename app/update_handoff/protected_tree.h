#pragma once

#include <filesystem>
#include <string>

#include "core_domain/json.h"

// Tree manifests of the data folder: every file below a root with its relative "/" path, size and SHA-256, so the
// hand-off can prove that an update left the shop's data alone.
namespace pos::protected_tree {

enum class Exclusion {
    // Only the updater's own state is left out.
    updaterState,
    // Also the database family and everything under "support/": what a running program itself writes.
    programWrites,
};

// {"schemaVersion":1,"root":...,"createdAt":...,"files":[{"path","size","sha256"}...]} in path order. Throws on a
// symbolic link anywhere below the root.
JsonMap manifestOf(const std::filesystem::path& root, Exclusion exclusion);

// Throws std::runtime_error with the first difference: a missing or changed baseline file, and with `exactSet`
// any file the baseline does not hold ("Protected tree contains unexpected files: ...").
void assertMatches(const std::filesystem::path& root, const JsonMap& baseline, bool exactSet, Exclusion exclusion);

}  // namespace pos::protected_tree
