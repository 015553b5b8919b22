#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The lexical pieces of secret redaction (secret_redaction.h): characters, credential names, separators and how
// far a value reaches. Every function looks forward from the position it is given, or back over one word at most.
namespace pos::secret_scan {

inline constexpr std::string_view kRedacted = "[redacted]";

bool isBlank(char c);
bool isWordChar(char c);  // ASCII letters, digits, "_" and "-"
bool isQuote(char c);
char lowerAscii(char c);
// `lowerNeedle` at s[i], ignoring ASCII letter case.
bool matchesAt(std::string_view s, std::size_t i, std::string_view lowerNeedle);
std::size_t skipBlanks(std::string_view s, std::size_t i);
// End of the non-blank run, or of the word, that starts at i.
std::size_t runEnd(std::string_view s, std::size_t i);
std::size_t wordEnd(std::string_view s, std::size_t i);
// Length of the key/value separator at s[i], 0 when there is none: ":", "=", "=>", ":=", "==", and "=" or ":"
// percent-encoded ("%3D", "%3A").
std::size_t separatorAt(std::string_view s, std::size_t i);

struct SecretName {
    bool secret = false;
    bool header = false;    // an authorization header: "authorization: [redacted]"
    bool wholeRun = false;  // a free-text value runs to the next blank; otherwise also to "," or ";"
    std::string shown;      // the name written before a free-text "=[redacted]"
};
SecretName classify(std::string_view name);
bool isSecretName(std::string_view name);
// The word at [start, end) and the next one, joined by one blank, are one name when only together they name a
// credential ("api key", "db url"): the end of the second word; else `end`.
std::size_t spacedNameEnd(std::string_view s, std::size_t start, std::size_t end);

// A quote with the backslashes written before it: "\"" opens a string of JSON held inside another string.
struct Quote {
    std::size_t backslashes = 0;
    char mark = '"';
    std::string text() const { return std::string(backslashes, '\\') + mark; }
};
// How many times the text around a quote was escaped: 0, 1, 3, 7 or 15 backslashes before it mean levels 0..4;
// -1 for any other count, which is not a quote that opens a string.
int escapeLevel(std::size_t backslashes);

struct Value {
    std::size_t end;
    bool isString = false;
    Quote quote{};
    bool literal = false;  // null, true or false: nothing secret, kept
};
// The value at s[i] (blanks already skipped). `member` says the key was quoted, as in JSON; `level` is its
// escaping level there. An empty value (end == i) means there is none.
Value readValue(std::string_view s, std::size_t i, bool member, int level, bool wholeRun);

// The end of a free-text authorization header value [start, end): after a scheme word ("Basic", "Bearer"), the
// credential that follows it with its parameters; else `end`.
std::size_t headerValueEnd(std::string_view s, std::size_t start, std::size_t end);

// The end of a bare value [start, end) that ends in an authorization header glued to it, its scheme word last
// ("postgresql://Authorization:Basic", "token: Authorization=Basic x"), or in the word Bearer: past the credential
// after the scheme.
std::size_t gluedHeaderValueEnd(std::string_view s, std::size_t start, std::size_t end);

// Where the value of a key starts when the value [start, end) was itself a key, npos when it was not: followed by
// a separator ("Token: refresh = X"), a bare value ending in one ("password: user: X", "token: pin= X"; a final "="
// only after a credential name, otherwise it is base64 padding), or a bare value ending in the first half of a name
// split by a blank ("auth: db url=X"). `header` tells whether that key names an authorization header.
struct ChainedKey {
    std::size_t valueStart = std::string_view::npos;
    bool header = false;
};
ChainedKey chainedKeyAfter(std::string_view s, std::size_t start, std::size_t end, bool bare);

// End of a blank-delimited free-text value and of every value chained after it (chainedKeyAfter).
std::size_t chainedRunsEnd(std::string_view s, std::size_t start, std::size_t end);

}  // namespace pos::secret_scan
