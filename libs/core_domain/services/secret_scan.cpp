#include "core_domain/services/secret_scan.h"

#include <array>

#include "core_domain/text.h"

namespace pos::secret_scan {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a quote preceded by `backslashes` closes a string opened at `level`: inner quotes carry more
// backslashes (3 at level 1), and a string's own escaped backslashes come in pairs at every level.
bool closesString(std::size_t backslashes, int level) {
    const std::size_t cycle = std::size_t{1} << (level + 1);
    return backslashes % cycle == (std::size_t{1} << level) - 1;
}

// End (one past the closing quote) of the string whose opening quote is at `open`; the text's end when it is
// never closed, so a cut-off secret is still covered.
std::size_t stringEnd(std::string_view s, std::size_t open, char mark, int level) {
    std::size_t backslashes = 0;
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++backslashes;
            continue;
        }
        if (s[i] == mark && closesString(backslashes, level)) return i + 1;
        backslashes = 0;
    }
    return s.size();
}

// End of the object or array that starts at `open`, skipping brackets inside strings of the given level.
std::size_t structureEnd(std::string_view s, std::size_t open, int level) {
    std::size_t depth = 0;
    std::size_t backslashes = 0;
    bool inString = false;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"' && closesString(backslashes, level)) {
            inString = !inString;
        } else if (!inString && (c == '{' || c == '[')) {
            ++depth;
        } else if (!inString && (c == '}' || c == ']')) {
            if (--depth == 0) return i + 1;
        }
        backslashes = 0;
    }
    return s.size();
}

// "Basic", "Bearer", "Token", "AWS4-HMAC-SHA256": the word before an authorization header's credential.
bool isSchemeWord(std::string_view word) {
    if (word.empty() || !isAsciiLetter(word[0])) return false;
    for (const char c : word) {
        if (!isWordChar(c)) return false;
    }
    return true;
}

// The credential after a scheme word, with the further "name=value," parameters of schemes such as Digest.
std::size_t credentialEnd(std::string_view s, std::size_t start) {
    std::size_t end = start;
    for (;;) {
        end = runEnd(s, end);
        if (s[end - 1] != ',') return end;
        std::size_t next = end;
        while (next < s.size() && (s[next] == ' ' || s[next] == '\t')) ++next;
        const std::size_t word = wordEnd(s, next);
        if (word == next || word >= s.size() || s[word] != '=') return end;
        end = word;
    }
}

// Whether a bare value ends in a separator, so that it was a key.
bool endsInSeparator(std::string_view value) {
    if (value.empty()) return false;
    if (value.back() == ':') return true;
    std::size_t end = value.size();
    while (end > 0 && (value[end - 1] == '=' || value[end - 1] == '>')) --end;
    if (end == value.size()) return false;
    while (end > 0 && (isQuote(value[end - 1]) || value[end - 1] == '\\')) --end;  // a member name's quote
    std::size_t start = end;
    while (start > 0 && isWordChar(value[start - 1])) --start;
    return isSecretName(value.substr(start, end - start));
}

// Just past the separator after a name that ends at `nameEnd`, a member's closing quote allowed between them;
// npos when no separator follows.
std::size_t pastSeparatorAfterName(std::string_view s, std::size_t nameEnd) {
    std::size_t at = nameEnd;
    while (at < s.size() && s[at] == '\\') ++at;
    at = skipBlanks(s, at < s.size() && isQuote(s[at]) ? at + 1 : nameEnd);
    const std::size_t separator = separatorAt(s, at);
    return separator > 0 ? at + separator : std::string_view::npos;
}

// When the last word of the bare value [start, end) and the word after it form a credential name followed by a
// separator, the end of that second word; else `end`.
std::size_t splitNameEnd(std::string_view s, std::size_t start, std::size_t end) {
    std::size_t wordStart = end;
    while (wordStart > start && isWordChar(s[wordStart - 1])) --wordStart;
    if (wordStart == end) return end;
    const std::size_t nameEnd = spacedNameEnd(s, wordStart, end);
    return nameEnd > end && pastSeparatorAfterName(s, nameEnd) != std::string_view::npos ? nameEnd : end;
}

}  // namespace

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isWordChar(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchesAt(std::string_view s, std::size_t i, std::string_view lowerNeedle) {
    if (i > s.size() || s.size() - i < lowerNeedle.size()) return false;
    for (std::size_t k = 0; k < lowerNeedle.size(); ++k) {
        if (lowerAscii(s[i + k]) != lowerNeedle[k]) return false;
    }
    return true;
}

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

std::size_t runEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && !isBlank(s[i])) ++i;
    return i;
}

std::size_t wordEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && isWordChar(s[i])) ++i;
    return i;
}

std::size_t separatorAt(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (s[i] == '=') return next == '>' || next == '=' ? 2 : 1;
    if (s[i] == ':') return next == '=' ? 2 : 1;
    return matchesAt(s, i, "%3d") || matchesAt(s, i, "%3a") ? 3 : 0;
}

SecretName classify(std::string_view name) {
    const std::string lower = text::asciiLower(name);
    // The names the crash log has always redacted take the whole non-blank run after them; the ones only the
    // sync errors knew stop at "," and ";" as well.
    static constexpr std::array<std::string_view, 11> kContained = {"password",      "passwd",  "secret",  "token",
                                                                    "apikey",        "api_key", "api-key", "api key",
                                                                    "authorization", "pinhash", "pin_hash"};
    static constexpr std::array<std::string_view, 12> kEnding = {
        "access",       "refresh", "auth",   "database_url", "database-url", "databaseurl",
        "database url", "db_url",  "db-url", "dburl",        "db url",       "pin"};
    SecretName result;
    for (const auto part : kContained) {
        if (lower.find(part) != std::string::npos) result.secret = result.wholeRun = true;
    }
    for (const auto part : kEnding) {
        if (text::endsWith(lower, part)) result.secret = true;
    }
    if (!result.secret) return result;
    result.header = lower.find("authorization") != std::string::npos;
    if (lower == "password" || lower == "secret" || lower == "authorization") {
        result.shown = lower;
    } else if (lower == "apikey" || lower == "api_key" || lower == "api-key" || lower == "api key") {
        result.shown = "api_key";
    } else {
        result.shown = std::string(name);
    }
    return result;
}

bool isSecretName(std::string_view name) { return classify(name).secret; }

std::size_t spacedNameEnd(std::string_view s, std::size_t start, std::size_t end) {
    if (end + 1 >= s.size() || s[end] != ' ' || !isWordChar(s[end + 1])) return end;
    const std::size_t secondEnd = wordEnd(s, end + 1);
    if (isSecretName(s.substr(start, end - start)) || isSecretName(s.substr(end + 1, secondEnd - end - 1))) return end;
    return isSecretName(s.substr(start, secondEnd - start)) ? secondEnd : end;
}

int escapeLevel(std::size_t backslashes) {
    for (int level = 0; level <= 4; ++level) {
        if (backslashes == (std::size_t{1} << level) - 1) return level;
    }
    return -1;
}

Value readValue(std::string_view s, std::size_t i, bool member, int level, bool wholeRun) {
    std::size_t quoteAt = i;
    while (quoteAt < s.size() && s[quoteAt] == '\\') ++quoteAt;
    if (quoteAt < s.size() && isQuote(s[quoteAt])) {
        const int valueLevel = escapeLevel(quoteAt - i);
        if (valueLevel >= 0) {
            return {stringEnd(s, quoteAt, s[quoteAt], valueLevel), true, Quote{quoteAt - i, s[quoteAt]}};
        }
    }
    std::size_t end = i;
    if (member) {
        if (i < s.size() && (s[i] == '{' || s[i] == '[')) return {structureEnd(s, i, level)};
        while (end < s.size() && !isBlank(s[end]) &&
               std::string_view(",;}]\"'\\").find(s[end]) == std::string_view::npos) {
            ++end;
        }
        const std::string_view scalar = s.substr(i, end - i);
        return {end, false, {}, scalar == "null" || scalar == "true" || scalar == "false"};
    }
    while (end < s.size() && !isBlank(s[end]) && (wholeRun || (s[end] != ',' && s[end] != ';'))) ++end;
    return {end};
}

std::size_t headerValueEnd(std::string_view s, std::size_t start, std::size_t end) {
    // "Authorization: api key=x": the first half of a credential name is no scheme.
    if (!isSchemeWord(s.substr(start, end - start)) || spacedNameEnd(s, start, end) > end) return end;
    std::size_t after = end;
    while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
    // "Authorization: refresh = x": a scheme word followed by a separator was a key, not a scheme.
    if (after == end || after >= s.size() || isBlank(s[after]) || separatorAt(s, after) > 0) return end;
    return credentialEnd(s, after);
}

namespace {

std::size_t gluedCredentialEnd(std::string_view s, std::size_t start, std::size_t end) {
    std::size_t scheme = end;
    while (scheme > start && isWordChar(s[scheme - 1])) --scheme;
    if (end - scheme == 6 && matchesAt(s, scheme, "bearer")) {
        std::size_t token = end;
        while (token < s.size() && (s[token] == ' ' || s[token] == '\t')) ++token;
        return token > end ? runEnd(s, token) : end;
    }
    std::size_t nameEnd = scheme;
    if (scheme > start && s[scheme - 1] == '%' && separatorAt(s, scheme - 1) == 3) {
        nameEnd = scheme - 1;  // "Authorization%3DBasic": the word read back from the end took the "3D" along
        scheme += 2;
    }
    while (nameEnd > start && std::string_view(":=>").find(s[nameEnd - 1]) != std::string_view::npos) --nameEnd;
    if (scheme >= end || nameEnd == scheme) return end;
    while (nameEnd > start && (isQuote(s[nameEnd - 1]) || s[nameEnd - 1] == '\\')) --nameEnd;
    std::size_t nameStart = nameEnd;
    while (nameStart > start && isWordChar(s[nameStart - 1])) --nameStart;
    return classify(s.substr(nameStart, nameEnd - nameStart)).header ? headerValueEnd(s, scheme, end) : end;
}

}  // namespace

std::size_t gluedHeaderValueEnd(std::string_view s, std::size_t start, std::size_t end) {
    // The credential may end in a header or Bearer of its own.
    for (std::size_t next = gluedCredentialEnd(s, start, end); next > end; next = gluedCredentialEnd(s, start, end)) {
        end = next;
    }
    return end;
}

ChainedKey chainedKeyAfter(std::string_view s, std::size_t start, std::size_t end, bool bare) {
    std::size_t keyEnd = end;
    std::size_t next = skipBlanks(s, end);
    if (const std::size_t separator = separatorAt(s, next)) {
        next += separator;
    } else if (bare && endsInSeparator(s.substr(start, end - start))) {
        next = end < s.size() && s[end] == '>' && s[end - 1] == '=' ? end + 1 : end;  // a token stops inside "=>"
        while (keyEnd > start && std::string_view(":=>").find(s[keyEnd - 1]) != std::string_view::npos) --keyEnd;
    } else if (const std::size_t nameEnd = bare ? splitNameEnd(s, start, end) : end; nameEnd > end) {
        keyEnd = nameEnd;
        next = pastSeparatorAfterName(s, nameEnd);
    } else {
        return {};
    }
    while (keyEnd > start && (isQuote(s[keyEnd - 1]) || s[keyEnd - 1] == '\\')) --keyEnd;
    std::size_t nameStart = keyEnd;
    while (nameStart > start && isWordChar(s[nameStart - 1])) --nameStart;
    return {skipBlanks(s, next), classify(s.substr(nameStart, keyEnd - nameStart)).header};
}

std::size_t chainedRunsEnd(std::string_view s, std::size_t start, std::size_t end) {
    for (;;) {
        end = gluedHeaderValueEnd(s, start, end);
        const ChainedKey key = chainedKeyAfter(s, start, end, true);
        if (key.valueStart == std::string_view::npos) return end;
        std::size_t valueEnd = runEnd(s, key.valueStart);
        if (valueEnd == key.valueStart) return end;
        if (key.header) valueEnd = headerValueEnd(s, key.valueStart, valueEnd);
        start = key.valueStart;
        end = valueEnd;
    }
}

}  // namespace pos::secret_scan
