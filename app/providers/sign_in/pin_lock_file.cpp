/*
 * Carries the PIN failure count and lock end across restarts as a small JSON file. load reads and
 * bounds the values, save writes them back, and _lastSaved links the two by remembering what the
 * file holds, so that an unchanged state costs no write.
 */
#include "providers/sign_in/pin_lock_file.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "platform/atomic_file.h"

namespace pos {

PinAuthService::AttemptState PinLockFile::load(const Clock& clock) {
    PinAuthService::AttemptState state;
    _lastSaved = state;
    try {
        const auto content = platform::readFileWithFallback(_path);
        if (!content) return state;
        const JsonMap value = json::parse(*content);
        if (!value.is_object()) return state;
        if (const auto count = value.find("failureCount"); count != value.end() && count->is_number_integer()) {
            // Clamped as 64-bit before the cast, so a huge number cannot wrap when narrowed to
            // int.
            state.failureCount = static_cast<int>(std::clamp<std::int64_t>(
                count->get<std::int64_t>(), 0, PinAuthService::kMaxFailedAttempts));
        }
        if (const auto until = value.find("lockedUntil"); until != value.end() && until->is_string()) {
            state.lockedUntil = DateTime::tryParse(until->get<std::string>());
        }
    } catch (const std::exception&) {
        return {};
    }
    // Taken before the adjustments below, so a shortened lock or lowered count differs from it and
    // the next save writes it.
    _lastSaved = state;
    const DateTime latestEnd = clock.nowUtc().addSeconds(PinAuthService::kLockSeconds);
    if (state.lockedUntil) {
        state.lockedUntil = state.lockedUntil->toUtc();
        if (state.lockedUntil->isAfter(latestEnd)) state.lockedUntil = latestEnd;
    } else {
        // Without a lock end, at least one more failure is needed to reach the limit.
        state.failureCount = std::min(state.failureCount, PinAuthService::kMaxFailedAttempts - 1);
    }
    return state;
}

void PinLockFile::save(const PinAuthService::AttemptState& state) {
    if (_lastSaved == state) return;
    JsonMap value = JsonMap::object();
    value["failureCount"] = state.failureCount;
    value["lockedUntil"] = state.lockedUntil ? JsonMap(state.lockedUntil->toUtc().toIso8601()) : JsonMap(nullptr);
    try {
        platform::writeFileAtomically(_path, json::compact(value));
        // Skipped when the write throws, so the next save tries again.
        _lastSaved = state;
    } catch (const std::exception&) {
    }
}

}  // namespace pos
