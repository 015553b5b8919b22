/*
 * Finds the roots of removable drives, recognised by being mounted below the user's media folders.
 * SystemVolumeProbe turns Qt's mount list into plain records, removableVolumeRoots filters the
 * records of the probe it is given, and resolveRemovableRoot prefers a configured root over that
 * search. The probe and the media folders are parameters, so the filter works on whatever mount
 * list the caller supplies.
 */
#include "platform/removable_volumes.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include <QStorageInfo>

#include "core_domain/text.h"

namespace pos::platform {

namespace {

// Mounted shares are never a removable drive, wherever the user mounted them.
bool isNetworkFileSystem(std::string_view type) {
    static constexpr std::array<std::string_view, 12> kNetwork = {"nfs",   "nfs4", "cifs",       "smb3",
                                                                  "smbfs", "9p",   "fuse.sshfs", "sshfs",
                                                                  "afs",   "ncpfs", "davfs",      "fuse.davfs"};
    return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end();
}

// Each folder must end in "/", as those from userMediaFolders do: "/media/u/" then matches
// "/media/u/USB" but not "/media/u2/USB". The size test leaves out the media folder itself.
bool isBelowMediaFolder(const std::string& root, const std::vector<std::string>& mediaFolders) {
    for (const std::string& folder : mediaFolders) {
        if (root.size() > folder.size() && root.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
}

std::string currentUserName() {
    if (const char* user = std::getenv("USER"); user && *user) return user;
    // USER can be unset, so the account entry of the effective user id is the fallback.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return entry->pw_name;
    return {};
}

}  // namespace

std::vector<MountedVolume> SystemVolumeProbe::mountedVolumes() const {
    std::vector<MountedVolume> volumes;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        volumes.push_back({.rootPath = info.rootPath().toStdString(),
                           .fileSystemType = info.fileSystemType().toStdString(),
                           .isReady = info.isValid() && info.isReady(),
                           .isReadOnly = info.isReadOnly()});
    }
    return volumes;
}

std::vector<std::string> userMediaFolders() {
    const std::string user = currentUserName();
    // With no media folders, removableVolumeRoots finds no drive at all.
    if (user.empty()) return {};
    return {"/media/" + user + "/", "/run/media/" + user + "/"};
}

std::vector<std::string> removableVolumeRoots(const VolumeProbe& probe, bool writable,
                                              const std::vector<std::string>& mediaFolders) {
    std::vector<std::string> roots;
    for (const MountedVolume& volume : probe.mountedVolumes()) {
        if (!volume.isReady || isNetworkFileSystem(volume.fileSystemType)) continue;
        if (!isBelowMediaFolder(volume.rootPath, mediaFolders)) continue;
        // The flag tells of a mount that is read-only as a whole, access() of a root folder this
        // user may not write to; either one rules the drive out when writing is wanted.
        if (writable && (volume.isReadOnly || ::access(volume.rootPath.c_str(), W_OK) != 0)) continue;
        roots.push_back(volume.rootPath);
    }
    return roots;
}

std::optional<std::string> resolveRemovableRoot(const std::optional<std::string>& configuredRoot,
                                                const VolumeProbe& probe,
                                                const std::vector<std::string>& mediaFolders) {
    // A configured root is returned without asking the probe, so it need not be below a media
    // folder. A blank one counts as not set.
    if (configuredRoot && !text::isBlank(*configuredRoot)) return text::trim(*configuredRoot);
    const std::vector<std::string> roots = removableVolumeRoots(probe, true, mediaFolders);
    if (roots.empty()) return std::nullopt;
    // With several writable drives, the first in the probe's order is taken.
    return roots.front();
}

}  // namespace pos::platform
