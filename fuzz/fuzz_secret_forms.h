#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Fuzz inputs for the sanitisers: byte 0 repeats the text (up to 255 times, so short inputs reach long texts and
// the cuts), byte 1 picks a secret in one of its written forms and how it is set apart from the text (". " or
// one blank), and the secret is placed between the repeated text and one more copy of it. A secret whose form is
// whole must never survive, whatever surrounds it.
namespace pos::fuzz {

// Made of a letter no fuzzed text may hold ('Q' is refused below), so it cannot come from elsewhere.
inline constexpr std::string_view kSecret = "QQSECRETQQ";

inline constexpr std::array<std::string_view, 24> kSecretForms = {
    "password=QQSECRETQQ",
    "Authorization: Basic QQSECRETQQ",
    "Authorization: Token QQSECRETQQ",
    "Bearer QQSECRETQQ",
    "{\"refreshToken\": \"QQSECRETQQ\"}",
    "{\"pin_hash\": QQSECRETQQ}",
    "\"{\\\"secret\\\":\\\"QQSECRETQQ\\\"}\"",
    "Token: refresh = QQSECRETQQ",
    "\"password\": token: QQSECRETQQ",
    "{\"token\": x: QQSECRETQQ}",
    "Invalid Bearer token: QQSECRETQQ",
    "Authorization: Bearer Bearer QQSECRETQQ",
    "Authorization: refresh = QQSECRETQQ",
    "Authorization: Basic = QQSECRETQQ",
    "auth: db url=QQSECRETQQ",
    "postgres://pos:QQSECRETQQ@db/pos",
    "redis://:QQSECRETQQ@cache",
    "token => QQSECRETQQ",
    "{\"token\"=>\"QQSECRETQQ\"}",
    "pin=QQSECRETQQ",
    "api key: QQSECRETQQ",
    "deviceSyncToken%3DQQSECRETQQ",
    "\"pin\": \"QQSECRETQQ\"",
    "Authorization: Digest username=u, response=QQSECRETQQ",
};

struct SanitizerInput {
    std::string text;
    bool secretPlaced = false;
};

inline SanitizerInput sanitizerInput(const std::uint8_t* data, std::size_t size) {
    SanitizerInput input;
    if (size < 2) return input;
    const std::string_view unit(reinterpret_cast<const char*>(data + 2), size - 2);
    for (int i = 0; i <= data[0]; ++i) input.text += unit;
    input.secretPlaced = unit.find('Q') == std::string_view::npos;
    // ". " ends whatever the text before was saying, so the secret's own form decides how it is read; a single
    // blank lets the text before run into it, as a key whose value the secret's form then is.
    const std::string_view apart = data[1] & 0x80 ? " " : ". ";
    input.text += apart;
    input.text += kSecretForms[(data[1] & 0x7F) % kSecretForms.size()];
    input.text += apart;
    input.text += unit;
    return input;
}

}  // namespace pos::fuzz
