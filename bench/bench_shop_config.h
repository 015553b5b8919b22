#pragma once

#include <filesystem>

#include "config/app_config.h"
#include "config/runtime_environment.h"

namespace pos::bench {

// The configuration of one register (tenant t1, store s1, branch b1, device d1) whose data, settings and
// documents all live under `folder`.
inline AppConfig registerConfig(const std::filesystem::path& folder) {
    return AppConfig::fromEnvironment(RuntimeEnvironment({{"TOLSA_POS_DATA_DIR", (folder / "data").string()},
                                                          {"TOLSA_POS_TENANT_ID", "t1"},
                                                          {"TOLSA_POS_STORE_ID", "s1"},
                                                          {"TOLSA_POS_BRANCH_ID", "b1"},
                                                          {"TOLSA_POS_DEVICE_ID", "d1"}},
                                                         (folder / "cwd").string(),
                                                         {.localAppData = (folder / "local").string(),
                                                          .appData = (folder / "roaming").string(),
                                                          .userProfile = (folder / "home").string(),
                                                          .documents = (folder / "documents").string()}));
}

}  // namespace pos::bench
