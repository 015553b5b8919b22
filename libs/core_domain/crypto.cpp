/*
 * Wraps libsodium for digests, MACs, signatures, random bytes and base64, and converts to and from
 * hex by hand. The functions that call into the library first go through one shared
 * initialisation. Binary results are raw bytes in a std::string and may hold zero bytes, so their
 * length comes from size(); the hex variants pass the raw result through toHex.
 */
#include "core_domain/crypto.h"

#include <cstring>
#include <stdexcept>

#include <sodium.h>

namespace pos::crypto {
namespace {

// The static runs its initialiser once, even when several threads arrive together. If that throws,
// the static stays unset and the next call tries again.
void ensureSodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
        return true;
    }();
    (void)ready;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string sha256(std::string_view data) {
    ensureSodium();
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), bytesOf(data), data.size());
    return out;
}

std::string sha256Hex(std::string_view data) { return toHex(sha256(data)); }

// The init, update and final form takes a key of any length.
std::string hmacSha256(std::string_view key, std::string_view message) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, bytesOf(key), key.size());
    crypto_auth_hmacsha256_update(&state, bytesOf(message), message.size());
    std::string out(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) { return toHex(hmacSha256(key, message)); }

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a plain char may be negative from 0x80 up, and the shift would
    // then give a negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "4a" gives (4 << 4) | 10 = 0x4A.
        out += static_cast<char>((hi << 4) | lo);
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    ensureSodium();
    // Texts of different length return at once, so the timing hides the contents but not the
    // length.
    if (a.size() != b.size()) return false;
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool ed25519Verify(std::string_view signature, std::string_view message, std::string_view publicKey) {
    ensureSodium();
    // libsodium gets bare pointers for the signature and key and reads fixed lengths from them, so
    // a shorter string would be read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(), bytesOf(publicKey)) == 0;
}

std::string randomBytes(std::size_t count) {
    ensureSodium();
    std::string out(count, '\0');
    randombytes_buf(out.data(), count);
    return out;
}

std::uint64_t randomUint64() {
    std::uint64_t value = 0;
    const auto bytes = randomBytes(sizeof value);
    // Copies the bytes in the machine's own order, which makes no difference to a random value.
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::uint32_t randomUniform(std::uint32_t upperBound) {
    ensureSodium();
    // libsodium returns 0 for an upper bound of 0 or 1.
    return randombytes_uniform(upperBound);
}

namespace {
std::string encode(std::string_view bytes, int variant) {
    ensureSodium();
    // The computed length includes a terminating zero: one byte with padding needs 4 characters
    // plus 1. The resize below cuts that zero off again.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytesOf(bytes), bytes.size(), variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}
}  // namespace

std::string base64Encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string base64UrlEncode(std::string_view bytes, bool padded) {
    return encode(bytes, padded ? sodium_base64_VARIANT_URLSAFE : sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> base64Decode(std::string_view text) {
    ensureSodium();
    std::string normalized(text);
    for (auto& c : normalized) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (!normalized.empty() && normalized.back() == '=') normalized.pop_back();
    // Four characters carry three bytes; one left over holds only 6 bits, too few for a byte.
    if (normalized.size() % 4 == 1) return std::nullopt;
    std::string out(normalized.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, libsodium fails on a blank, a line break or
    // an inner "=" instead of stopping there.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), normalized.data(),
                          normalized.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace pos::crypto
