#include "data_local/support_bundle/support_bundle_redaction.h"

#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"

namespace pos::support_bundle {

namespace {

// The scanners below are hand-written rather than regular expressions: a bundle passes every text of a shop's
// history through them, and a backtracking engine recurses once per character of a long match.

constexpr std::array<std::string_view, 14> kSensitiveKeyParts = {
    "signature",   "privatekey",   "publickeymaterial", "devicesynctoken", "terminalsynctoken",
    "authorization", "bearertoken", "sessiontoken",      "accesstoken",     "refreshtoken",
    "authtoken",   "password",     "pinhash",           "secret"};

// The key-value names, each as its words.
const std::array<std::vector<std::string_view>, 10> kSecretNames = {{{"signature"},
                                                                     {"device", "sync", "token"},
                                                                     {"terminal", "sync", "token"},
                                                                     {"access", "token"},
                                                                     {"refresh", "token"},
                                                                     {"auth", "token"},
                                                                     {"session", "token"},
                                                                     {"password"},
                                                                     {"pin", "hash"},
                                                                     {"secret"}}};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

// After "BEGIN" or "END": " ", upper-case words each followed by " ", then "PRIVATE KEY-----"; the end or none.
std::optional<std::size_t> pemMarkerEnd(std::string_view text, std::size_t at) {
    constexpr std::string_view kTail = "PRIVATE KEY-----";
    if (at >= text.size() || text[at] != ' ') return std::nullopt;
    ++at;
    while (at < text.size()) {
        if (text.substr(at, kTail.size()) == kTail) return at + kTail.size();
        std::size_t word = at;
        while (word < text.size() && text[word] >= 'A' && text[word] <= 'Z') ++word;
        if (word == at || word >= text.size() || text[word] != ' ') return std::nullopt;
        at = word + 1;
    }
    return std::nullopt;
}

std::string redactPrivateKeys(std::string_view text) {
    constexpr std::string_view kBegin = "-----BEGIN";
    constexpr std::string_view kEnd = "-----END";
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while ((from = text.find(kBegin, from)) != std::string_view::npos) {
        const std::optional<std::size_t> header = pemMarkerEnd(text, from + kBegin.size());
        std::optional<std::size_t> blockEnd;
        for (std::size_t end = header ? text.find(kEnd, *header) : std::string_view::npos;
             end != std::string_view::npos && !blockEnd; end = text.find(kEnd, end + 1)) {
            blockEnd = pemMarkerEnd(text, end + kEnd.size());
        }
        if (!blockEnd) {
            ++from;
            continue;
        }
        out.append(text.substr(copied, from - copied)).append(kRedacted);
        copied = from = *blockEnd;
    }
    out.append(text.substr(copied));
    return out;
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("._~+/=-").find(c) != std::string_view::npos;
}

std::string redactBearerTokens(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (startsWithNoCase(text, i, "bearer")) {
            std::size_t at = i + 6;
            const std::size_t spaceStart = at;
            while (at < text.size() && isSpace(text[at])) ++at;
            const std::size_t tokenStart = at;
            while (at < text.size() && isTokenChar(text[at])) ++at;
            if (at > tokenStart && tokenStart > spaceStart) {
                out.append("Bearer ").append(kRedacted);
                i = at;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// The end of the name's words at `at` (joined by "_", "-", one blank or nothing), or none.
std::optional<std::size_t> secretNameEnd(std::string_view text, std::size_t at, const std::vector<std::string_view>& words) {
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w > 0 && at < text.size() && (text[at] == '_' || text[at] == '-' || text[at] == ' ')) {
            if (!startsWithNoCase(text, at, words[w])) ++at;
        }
        if (!startsWithNoCase(text, at, words[w])) return std::nullopt;
        at += words[w].size();
    }
    return at;
}

bool endsValue(char c) { return isSpace(c) || c == ',' || c == ';' || c == '}' || c == ']'; }

std::string redactSecretPairs(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i == 0 || !isWordChar(text[i - 1])) {
            bool replaced = false;
            for (const auto& name : kSecretNames) {
                const std::optional<std::size_t> nameEnd = secretNameEnd(text, i, name);
                if (!nameEnd) continue;
                std::size_t at = *nameEnd;
                while (at < text.size() && isSpace(text[at])) ++at;
                if (at >= text.size() || (text[at] != ':' && text[at] != '=')) continue;
                ++at;
                while (at < text.size() && isSpace(text[at])) ++at;
                const std::size_t valueStart = at;
                while (at < text.size() && !endsValue(text[at])) ++at;
                if (at == valueStart) continue;
                out.append(text.substr(i, *nameEnd - i)).append("=").append(kRedacted);
                i = at;
                replaced = true;
                break;
            }
            if (replaced) continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace

bool keyIsSensitive(std::string_view key) {
    std::string folded;
    for (const char c : key) {
        const char l = lower(c);
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) folded.push_back(l);
    }
    if (folded.empty()) return false;
    if (folded == "pin") return true;
    for (const std::string_view part : kSensitiveKeyParts) {
        if (folded.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string redactText(std::string_view text) {
    return redactSecretPairs(redactBearerTokens(redactPrivateKeys(text)));
}

JsonMap redactValue(const JsonMap& value, std::string_view parentKey) {
    if (value.is_object()) {
        JsonMap out = JsonMap::object();
        for (const auto& [key, member] : value.items()) {
            out[key] = keyIsSensitive(key) ? JsonMap(std::string(kRedacted)) : redactValue(member, key);
        }
        return out;
    }
    if (value.is_array()) {
        JsonMap out = JsonMap::array();
        for (const JsonMap& element : value) out.push_back(redactValue(element, parentKey));
        return out;
    }
    if (!value.is_string()) return value;
    if (keyIsSensitive(parentKey)) return std::string(kRedacted);
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
        try {
            return json::compact(redactValue(json::parse(text), parentKey));
        } catch (const FormatException&) {
            // Not JSON after all: treated as any other text.
        }
    }
    return redactText(text);
}

}  // namespace pos::support_bundle
