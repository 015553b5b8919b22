#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pos::platform {

// One mounted file system as the volume probe reports it.
struct MountedVolume {
    std::string rootPath{};
    std::string fileSystemType{};
    bool isReady = true;
    bool isReadOnly = false;
};

// Lists the mounted file systems; tests feed a list of their own.
class VolumeProbe {
public:
    virtual ~VolumeProbe() = default;
    virtual std::vector<MountedVolume> mountedVolumes() const = 0;
};

// QStorageInfo::mountedVolumes() of this machine.
class SystemVolumeProbe final : public VolumeProbe {
public:
    std::vector<MountedVolume> mountedVolumes() const override;
};

// Where the desktop mounts the signed-in user's removable drives: "/media/<user>/" and "/run/media/<user>/"
// (none when the user name is unknown).
std::vector<std::string> userMediaFolders();

// Every ready volume mounted below one of the media folders that is not a network file system, in the probe's
// order; with `writable`, only those that are not read-only and that this process may write.
std::vector<std::string> removableVolumeRoots(const VolumeProbe& probe, bool writable,
                                              const std::vector<std::string>& mediaFolders = userMediaFolders());

// The root a removable-drive backup goes under: the configured root (trimmed, used unchanged) when not blank;
// otherwise the first volume, in the probe's order, mounted below one of the media folders that is ready, not
// read-only, not a network file system and writable by this process; nullopt when none is.
std::optional<std::string> resolveRemovableRoot(const std::optional<std::string>& configuredRoot,
                                                const VolumeProbe& probe,
                                                const std::vector<std::string>& mediaFolders = userMediaFolders());

}  // namespace pos::platform
