#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pos {

// What the program hands to the hand-off in the transaction folder's parameter file.
struct HandoffParameters {
    std::filesystem::path installerPath;
    std::string installerSha256;
    std::int64_t installerSize = 0;
    std::filesystem::path exePath;
    std::filesystem::path installDir;
    std::filesystem::path dataDir;
    std::string fromVersion;
    std::string toVersion;
    std::string releaseId;
    std::string transactionId;
    std::filesystem::path backupPath;
    std::string backupSha256;
    std::filesystem::path statusPath;
    std::filesystem::path rollbackDir;
    std::filesystem::path rollbackManifest;
    std::filesystem::path userDataManifest;
    std::filesystem::path handoffLog;
    std::string signerThumbprint;
    std::string timestampSignerThumbprint;
    std::string recoveryTask;
    std::int64_t processId = 0;
    std::chrono::seconds processWait{90};
    std::chrono::seconds healthWait{180};

    // Reads the file only when its SHA-256 is the expected one; throws std::runtime_error otherwise.
    static HandoffParameters read(const std::filesystem::path& file, const std::string& expectedSha256);
};

}  // namespace pos
