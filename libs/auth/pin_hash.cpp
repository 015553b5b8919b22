/*
 * Makes and checks the stored text of a PIN, in two forms: an Argon2id string and an older
 * 64-digit SHA-256 hex. Checking goes by the form of the trimmed text, and an Argon2id string must
 * pass isBoundedArgonHash before libsodium verifies it. The process-wide cost settings shape new
 * hashes and the upgrade test, while verifying uses the cost written in the hash itself.
 */
#include "auth/pin_hash.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string_view>

#include "core_domain/crypto.h"
#include "core_domain/text.h"

namespace pos {
namespace {

constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
// A stored hash is data of outside origin (a restored backup): these bound what verifying it may cost.
constexpr unsigned long long kMaxMemoryKiB = 256ULL * 1024;
constexpr unsigned long long kMaxPasses = 16;

std::atomic<unsigned long long> gPasses{kTillPinHashCost.passes};
std::atomic<std::size_t> gMemoryBytes{kTillPinHashCost.memoryBytes};

void ensureSodium() {
    // A static local is initialised once even with several threads; if it throws, the next call
    // tries again.
    static const bool ready = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
        return true;
    }();
    (void)ready;
}

bool isLegacyHash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Reads the decimal number at `at` up to `end`; nullopt when there is none or it exceeds `limit`.
std::optional<unsigned long long> numberAt(std::string_view text, std::size_t& at, char end, unsigned long long limit) {
    unsigned long long value = 0;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<unsigned long long>(text[at] - '0');
        // Testing after each digit stops long before the value could overflow: with a limit of 16,
        // "17" passes at 1 and is refused at 17.
        if (value > limit) return std::nullopt;
        ++at;
    }
    if (at == start || at >= text.size() || text[at] != end) return std::nullopt;
    ++at;
    return value;
}

// The new form with a cost a till may verify; libsodium checks the rest of it.
bool isBoundedArgonHash(std::string_view text) {
    // crypto_pwhash_STRBYTES counts the closing zero byte, so a valid text is always shorter.
    if (text.size() >= crypto_pwhash_STRBYTES || !text.starts_with(kPrefix)) return false;
    std::size_t at = kPrefix.size();
    if (!numberAt(text, at, ',', kMaxMemoryKiB) || !text.substr(at).starts_with("t=")) return false;
    at += 2;
    if (!numberAt(text, at, ',', kMaxPasses) || !text.substr(at).starts_with("p=1$")) return false;
    ensureSodium();
    const std::string terminated(text);
    // Used here only as a parser: -1 means malformed, while 0 and 1 just tell whether the cost
    // equals the minimum. It computes no hash, so the test is cheap.
    return crypto_pwhash_str_needs_rehash(terminated.c_str(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) !=
           -1;
}

}  // namespace

void setPinHashCost(PinHashCost cost) {
    gPasses = cost.passes;
    gMemoryBytes = cost.memoryBytes;
}

std::string hashPinText(const std::string& pin) {
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    // libsodium puts a fresh random salt in the text, so hashing one PIN twice gives different
    // results; compare by verifying, not by equality.
    if (crypto_pwhash_str_alg(out, pin.data(), pin.size(), gPasses.load(), gMemoryBytes.load(),
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("The PIN could not be hashed.");
    }
    return out;
}

bool pinMatchesHashText(const std::string& pin, const std::string& storedHash) {
    const std::string stored = text::trim(storedHash);
    // isLegacyHash also accepts A to F, so the stored digits are lowered before the exact
    // comparison.
    if (isLegacyHash(stored)) return crypto::constantTimeEquals(crypto::sha256Hex(pin), text::asciiLower(stored));
    // Must come before the verify call, which spends the memory and passes the text names; it also
    // initialises libsodium.
    if (!isBoundedArgonHash(stored)) return false;
    return crypto_pwhash_str_verify(stored.c_str(), pin.data(), pin.size()) == 0;
}

bool pinHashNeedsUpgrade(const std::string& storedHash) {
    const std::string stored = text::trim(storedHash);
    if (!isBoundedArgonHash(stored)) return true;
    // Non-zero for any difference in cost, so a hash costlier than the current setting is also
    // reported.
    return crypto_pwhash_str_needs_rehash(stored.c_str(), gPasses.load(), gMemoryBytes.load()) != 0;
}

bool isValidPinHashText(const std::optional<std::string>& text) {
    const std::string trimmed = text::trim(text.value_or(""));
    return isLegacyHash(trimmed) || isBoundedArgonHash(trimmed);
}

}  // namespace pos
