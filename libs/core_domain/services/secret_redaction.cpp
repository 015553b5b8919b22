#include "core_domain/services/secret_redaction.h"

#include <array>
#include <cstddef>

#include "core_domain/text.h"

// Hand-written scanners rather than regular expressions: std::regex recurses per character and overflows the
// stack on long text, and the rules need context that patterns express poorly (escaping depth, balanced values,
// a value that turns out to be a key). Every scan moves forward only.
namespace pos {
// Named, so that its helpers do not meet the same names of other files in a unity build.
namespace secret_scan {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }
bool isWordChar(char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lowerNeedle` at s[i], ignoring ASCII letter case.
bool matchesAt(std::string_view s, std::size_t i, std::string_view lowerNeedle) {
    if (s.size() - i < lowerNeedle.size()) return false;
    for (std::size_t k = 0; k < lowerNeedle.size(); ++k) {
        if (lowerAscii(s[i + k]) != lowerNeedle[k]) return false;
    }
    return true;
}

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// Copies the text between replacements.
class Output {
public:
    explicit Output(std::string_view s) : _s(s) { _out.reserve(s.size()); }
    void replace(std::size_t from, std::size_t to, std::string_view with) {
        _out.append(_s.substr(_copied, from - _copied));
        _out.append(with);
        _copied = to;
    }
    std::string finish() {
        _out.append(_s.substr(_copied));
        return std::move(_out);
    }

private:
    std::string_view _s;
    std::string _out;
    std::size_t _copied = 0;
};

std::string redactDatabaseUrls(std::string_view s) {
    static constexpr std::array<std::string_view, 4> kSchemes = {"postgresql://", "mysql://", "mongodb://",
                                                                 "mongodb+srv://"};
    Output out(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char first = lowerAscii(s[i]);
        if (first != 'p' && first != 'm') continue;
        for (const auto scheme : kSchemes) {
            const std::size_t rest = i + scheme.size();
            if (!matchesAt(s, i, scheme) || rest >= s.size() || isBlank(s[rest])) continue;
            std::size_t end = rest;
            while (end < s.size() && !isBlank(s[end])) ++end;
            out.replace(i, end, "[db-url-redacted]");
            i = end - 1;
            break;
        }
    }
    return out.finish();
}

bool isTokenChar(char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

std::string redactBearerTokens(std::string_view s) {
    Output out(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (lowerAscii(s[i]) != 'b' || !matchesAt(s, i, "bearer")) continue;
        const std::size_t gap = i + 6;
        const std::size_t token = skipBlanks(s, gap);
        if (token == gap || token >= s.size() || !isTokenChar(s[token])) continue;
        std::size_t end = token;
        while (end < s.size() && isTokenChar(s[end])) ++end;
        out.replace(i, end, "Bearer [redacted]");
        i = end - 1;
    }
    return out.finish();
}

// ---- keys and their values ----

struct SecretName {
    bool secret = false;
    bool header = false;    // an authorization header: "authorization: [redacted]"
    bool wholeRun = false;  // a free-text value runs to the next blank; otherwise also to "," or ";"
    std::string shown;      // the name written before a free-text "=[redacted]"
};

SecretName classify(std::string_view word) {
    const std::string lower = text::asciiLower(word);
    // The names the crash log has always redacted take the whole non-blank run after them; the ones only the
    // sync errors knew stop at "," and ";" as well.
    static constexpr std::array<std::string_view, 10> kContained = {"password", "passwd",  "secret",  "token",
                                                                    "apikey",   "api_key", "api-key", "authorization",
                                                                    "pinhash",  "pin_hash"};
    static constexpr std::array<std::string_view, 11> kEnding = {
        "access",       "refresh", "auth",   "database_url", "database-url", "databaseurl",
        "database url", "db_url",  "db-url", "dburl",        "db url"};
    SecretName name;
    for (const auto part : kContained) {
        if (lower.find(part) != std::string::npos) name.secret = name.wholeRun = true;
    }
    for (const auto part : kEnding) {
        if (text::endsWith(lower, part)) name.secret = true;
    }
    if (!name.secret) return name;
    name.header = lower.find("authorization") != std::string::npos;
    if (lower == "password" || lower == "secret" || lower == "authorization") {
        name.shown = lower;
    } else if (lower == "apikey" || lower == "api_key" || lower == "api-key") {
        name.shown = "api_key";
    } else {
        name.shown = std::string(word);
    }
    return name;
}

// A quote with the backslashes written before it: "\"" opens a string of JSON held inside another string.
struct Quote {
    std::size_t backslashes = 0;
    char mark = '"';
    std::string text() const { return std::string(backslashes, '\\') + mark; }
};

// How many times the text around a quote was escaped: 0, 1, 3, 7 or 15 backslashes before it mean levels 0..4;
// any other count is not a quote that opens a string.
int escapeLevel(std::size_t backslashes) {
    for (int level = 0; level <= 4; ++level) {
        if (backslashes == (std::size_t{1} << level) - 1) return level;
    }
    return -1;
}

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

struct Value {
    std::size_t end;
    bool isString = false;
    Quote quote{};
    bool literal = false;  // null, true or false: nothing secret, kept
};

// The value at s[i] (blanks already skipped). `member` says the key was quoted, as in JSON; `level` is its
// escaping level there. An empty value (end == i) means there is none.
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

// "Basic", "Bearer", "Token", "AWS4-HMAC-SHA256": the word before an authorization header's credential.
bool isSchemeWord(std::string_view word) {
    if (word.empty() || !isAsciiLetter(word[0])) return false;
    for (const char c : word) {
        if (!isWordChar(c)) return false;
    }
    return true;
}

class KeyScanner {
public:
    explicit KeyScanner(std::string_view s) : _s(s), _out(s) {}

    std::string run() {
        std::size_t i = 0;
        while (i < _s.size()) {
            if (!isWordChar(_s[i])) {
                ++i;
                continue;
            }
            std::size_t wordEnd = i;
            while (wordEnd < _s.size() && isWordChar(_s[wordEnd])) ++wordEnd;
            wordEnd = withSpacedUrl(i, wordEnd);
            const std::size_t next = redactAt(i, wordEnd);
            i = next > wordEnd ? next : wordEnd;
        }
        return _out.finish();
    }

private:
    // "database url" and "db url" are one name.
    std::size_t withSpacedUrl(std::size_t start, std::size_t end) const {
        const std::string lower = text::asciiLower(_s.substr(start, end - start));
        const bool before = text::endsWith(lower, "database") || text::endsWith(lower, "db");
        if (!before || end >= _s.size() || _s[end] != ' ' || !matchesAt(_s, end + 1, "url")) return end;
        if (end + 4 < _s.size() && isWordChar(_s[end + 4])) return end;
        return end + 4;
    }

    // Redacts the value of the key word at [start, wordEnd) when it is a secret; returns where scanning goes on.
    std::size_t redactAt(std::size_t start, std::size_t wordEnd) {
        const std::string_view word = _s.substr(start, wordEnd - start);
        const SecretName name = classify(word);
        if (!name.secret) return wordEnd;

        // A closing quote right after the name makes it a member name, as in JSON.
        std::size_t at = wordEnd;
        while (at < _s.size() && _s[at] == '\\') ++at;
        const bool member = at < _s.size() && isQuote(_s[at]) && escapeLevel(at - wordEnd) >= 0;
        const Quote keyQuote{member ? at - wordEnd : 0, member ? _s[at] : '"'};
        const int level = member ? escapeLevel(keyQuote.backslashes) : 0;
        at = member ? at + 1 : wordEnd;

        at = skipBlanks(_s, at);
        if (at >= _s.size() || (_s[at] != ':' && _s[at] != '=')) return wordEnd;
        const std::size_t valueStart = skipBlanks(_s, at + 1);
        const Value value = readValue(_s, valueStart, member, level, name.wholeRun);
        if (value.end == valueStart || value.literal) return wordEnd;

        std::size_t end = value.end;
        bool credential = false;
        if (name.header && !member && !value.isString && isSchemeWord(_s.substr(valueStart, end - valueStart))) {
            std::size_t after = end;
            while (after < _s.size() && (_s[after] == ' ' || _s[after] == '\t')) ++after;
            if (after > end && after < _s.size() && !isBlank(_s[after])) {
                end = credentialEnd(after);
                credential = true;
            }
        }
        end = chainedValuesEnd(end, member, level, name.wholeRun);

        std::string replacement;
        if (member) {
            const std::string valueQuote = value.isString ? value.quote.text() : keyQuote.text();
            replacement = std::string(word) + keyQuote.text() + ":" + valueQuote + std::string(kRedacted) + valueQuote;
        } else if (name.header) {
            replacement = name.shown + ": " + std::string(kRedacted) + (credential ? " " + std::string(kRedacted) : "");
        } else {
            replacement = name.shown + "=" + std::string(kRedacted);
        }
        _out.replace(start, end, replacement);
        return end;
    }

    // The credential after a scheme word, with the further "name=value," parameters of schemes such as Digest.
    std::size_t credentialEnd(std::size_t start) const {
        std::size_t end = start;
        for (;;) {
            while (end < _s.size() && !isBlank(_s[end])) ++end;
            if (_s[end - 1] != ',') return end;
            std::size_t next = end;
            while (next < _s.size() && (_s[next] == ' ' || _s[next] == '\t')) ++next;
            std::size_t word = next;
            while (word < _s.size() && isWordChar(_s[word])) ++word;
            if (word == next || word >= _s.size() || _s[word] != '=') return end;
            end = word;
        }
    }

    // A value followed by ":" or "=" was really a key ("Token: refresh = X", "passwd": "refreshToken": "x"), so
    // the values after it go as well; so does a free-text value ending in ":" ("password: user: x").
    std::size_t chainedValuesEnd(std::size_t end, bool member, int level, bool wholeRun) const {
        for (;;) {
            const std::size_t separator = skipBlanks(_s, end);
            const bool glued = !member && _s[end - 1] == ':';
            if (!glued && (separator >= _s.size() || (_s[separator] != ':' && _s[separator] != '='))) return end;
            const std::size_t start = skipBlanks(_s, glued ? end : separator + 1);
            const Value next = readValue(_s, start, member, level, wholeRun);
            if (next.end == start) return end;
            end = next.end;
        }
    }

    std::string_view _s;
    Output _out;
};

}  // namespace
}  // namespace secret_scan

std::string redactSecrets(std::string_view text) {
    const std::string withoutUrls = secret_scan::redactDatabaseUrls(text);
    const std::string withoutBearers = secret_scan::redactBearerTokens(withoutUrls);
    return secret_scan::KeyScanner(withoutBearers).run();
}

}  // namespace pos
