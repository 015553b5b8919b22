#pragma once

#include <QString>
#include <optional>
#include <string>

namespace pos {

// A synced product record names its photo by path, so the path is outside input: only a file directly inside the
// data folder's photo store folder, named by the 64 lower-case hex digits of its SHA-256 and an extension, is
// ever opened. Anything else (another folder, a network share, "..") gives none. Every screen that shows a
// stored photo reads it through this rule.
std::optional<QString> trustedProductImagePath(const std::string& imageUrl, const QString& dataFolder);

}  // namespace pos
