#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pos {

// The work of one new PIN hash (argon2id, one lane).
struct PinHashCost {
    unsigned long long passes = 0;
    std::size_t memoryBytes = 0;
};

// A PIN sign-in hashes once per active account of the register, twice over (the shared-PIN check, then the
// sign-in), so one hash stays near 20 ms on a slow till: ten staff sign in within half a second. Memory rather
// than passes: for the same time it costs a guesser more.
inline constexpr PinHashCost kTillPinHashCost{.passes = 1, .memoryBytes = std::size_t{8} << 20};
// The least argon2id allows; the test executables use it so that thousands of sign-ins stay fast.
inline constexpr PinHashCost kLeastPinHashCost{.passes = 1, .memoryBytes = std::size_t{8} << 10};

// The cost of the hashes this process makes from now on (kTillPinHashCost until set). Hashes of another cost
// still verify; they count as due for an upgrade.
void setPinHashCost(PinHashCost cost);

// The stored form of a staff PIN (callers trim first): "$argon2id$v=19$m=...,t=...,p=1$<salt>$<hash>" with a
// random salt of its own. Older data holds the unsalted form, SHA-256 as 64 hex digits; both verify.
std::string hashPinText(const std::string& pin);
// The PIN against a stored hash of either form (trimmed here; the old form in either letter case). A hash that
// asks for more work than a till would ever have spent matches nothing.
bool pinMatchesHashText(const std::string& pin, const std::string& storedHash);
// True for the unsalted form and for a hash of another cost than this process's: the next sign-in replaces it.
bool pinHashNeedsUpgrade(const std::string& storedHash);
// True when the trimmed text is a hash of either form.
bool isValidPinHashText(const std::optional<std::string>& text);

}  // namespace pos
