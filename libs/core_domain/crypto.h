#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Digests, MACs, secure random and base64 over libsodium. Byte strings are std::string.
namespace pos::crypto {

std::string sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view message);
std::string hmacSha256Hex(std::string_view key, std::string_view message);
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);
// Compares in time independent of where the texts first differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// A detached Ed25519 signature over the message checks out with the 32-byte public key; false for any other size.
bool ed25519Verify(std::string_view signature, std::string_view message, std::string_view publicKey);

std::string randomBytes(std::size_t count);
std::uint64_t randomUint64();
// Uniform in [0, upperBound).
std::uint32_t randomUniform(std::uint32_t upperBound);

std::string base64Encode(std::string_view bytes);
std::string base64UrlEncode(std::string_view bytes, bool padded = true);
// Accepts standard or URL alphabet, with or without padding; nullopt on malformed input.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace pos::crypto
