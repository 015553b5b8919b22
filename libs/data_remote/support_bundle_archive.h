#pragma once

#include <string>

#include <QByteArray>
#include <QString>

namespace pos {

struct SupportBundleArchive {
    std::string fileName{};
    QByteArray bytes{};
};

// A ready archive file as it is, or a bundle folder packed in memory as a ZIP: regular files only (links are
// not followed), sorted by path, "/" names in UTF-8, deflated, mode 0644. FileSystemException "Support bundle
// file or directory does not exist." for anything else.
SupportBundleArchive readSupportBundle(const QString& path);

}  // namespace pos
