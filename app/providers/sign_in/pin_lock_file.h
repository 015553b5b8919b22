#pragma once

#include <string>

#include "auth/pin_auth_service.h"

namespace pos {

// The register's PIN failure count and lock end, kept in a small file of the data folder so that neither a
// rebuild of the PIN service (staff save, identity change) nor a restart of the program lifts a lock.
class PinLockFile {
public:
    static constexpr std::string_view kFileName = "pin_sign_in_lock.json";

    explicit PinLockFile(std::string path) : _path(std::move(path)) {}

    // What the file holds, made safe to trust: a lock never ends later than a full lock from now (a clock set
    // back must not stretch it), and an unlocked count stays below the limit. A missing or unreadable file is a
    // clear register.
    PinAuthService::AttemptState load(const Clock& clock);
    // Writes only a change; failures are ignored (the service still holds the state in memory).
    void save(const PinAuthService::AttemptState& state);
    const std::string& path() const { return _path; }

private:
    std::string _path;
    std::optional<PinAuthService::AttemptState> _lastSaved{};
};

}  // namespace pos
