#pragma once

#include <utility>
#include <vector>

#include "platform/removable_volumes.h"

namespace pos::test {

// A volume probe that reports the volumes it was given (none: no removable drive is plugged in).
class ListedVolumes final : public platform::VolumeProbe {
public:
    explicit ListedVolumes(std::vector<platform::MountedVolume> volumes = {}) : _volumes(std::move(volumes)) {}
    std::vector<platform::MountedVolume> mountedVolumes() const override { return _volumes; }

private:
    std::vector<platform::MountedVolume> _volumes;
};

}  // namespace pos::test
