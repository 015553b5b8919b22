#include "core_domain/services/secret_redaction.h"

#include <array>
#include <cstddef>

#include "core_domain/services/secret_scan.h"

// Hand-written scanners rather than regular expressions: std::regex recurses per character and overflows the
// stack on long text, and the rules need context that patterns express poorly (escaping depth, balanced values,
// a value that turns out to be a key). Every scan moves forward only.
namespace pos {
namespace secret_scan {
namespace {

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
            const std::size_t end = chainedRunsEnd(s, i, runEnd(s, rest));
            out.replace(i, end, "[db-url-redacted]");
            i = end - 1;
            break;
        }
    }
    return out.finish();
}

// The user-info of every URL ("postgres://pos:pw@db", "redis://:pw@cache"), whatever its scheme.
std::string redactUrlUserInfo(std::string_view s) {
    Output out(s);
    for (std::size_t mark = s.find("://"); mark != std::string_view::npos; mark = s.find("://", mark + 3)) {
        const std::size_t host = mark + 3;
        std::size_t at = std::string_view::npos;
        for (std::size_t i = host; i < s.size() && !isBlank(s[i]); ++i) {
            if (std::string_view("/?#\"'\\<>").find(s[i]) != std::string_view::npos) break;
            if (s[i] == '@') at = i;
        }
        if (at == std::string_view::npos || at == host) continue;
        out.replace(host, at, kRedacted);
        mark = at - 2;  // the next search starts just past the '@'
    }
    return out.finish();
}

bool isTokenChar(char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

std::string redactBearerTokens(std::string_view s) {
    Output out(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (lowerAscii(s[i]) != 'b' || !matchesAt(s, i, "bearer")) continue;
        // The token after the word; "Bearer Bearer x": a repeated scheme word is no token.
        std::size_t token = 0;
        std::size_t end = i + 6;
        bool found = false;
        while (!found) {
            const std::size_t gap = end;
            token = skipBlanks(s, gap);
            if (token == gap || token >= s.size() || !isTokenChar(s[token])) break;
            end = token;
            while (end < s.size() && isTokenChar(s[end])) ++end;
            found = end - token != 6 || !matchesAt(s, token, "bearer");
        }
        if (!found) {
            i = end - 1;  // the Bearer words passed over have no token either
            continue;
        }
        // "Bearer token: x": the word after Bearer was a key, and its value goes with it.
        end = chainedRunsEnd(s, token, end);
        out.replace(i, end, "Bearer [redacted]");
        i = end - 1;
    }
    return out.finish();
}

// The values of credential keys, in free text and in JSON (secret_redaction.h).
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
            const std::size_t nameEnd = spacedNameEnd(_s, i, wordEnd(_s, i));
            const std::size_t next = redactAt(i, nameEnd);
            i = next > nameEnd ? next : nameEnd;
        }
        return _out.finish();
    }

private:
    // Redacts the value of the key name at [start, nameEnd) when it is a secret; returns where scanning goes on.
    std::size_t redactAt(std::size_t start, std::size_t nameEnd) {
        const std::string_view word = _s.substr(start, nameEnd - start);
        const SecretName name = classify(word);
        if (!name.secret) return nameEnd;

        // A closing quote right after the name makes it a member name, as in JSON.
        std::size_t at = nameEnd;
        while (at < _s.size() && _s[at] == '\\') ++at;
        const bool member = at < _s.size() && isQuote(_s[at]) && escapeLevel(at - nameEnd) >= 0;
        const Quote keyQuote{member ? at - nameEnd : 0, member ? _s[at] : '"'};
        const int level = member ? escapeLevel(keyQuote.backslashes) : 0;
        at = skipBlanks(_s, member ? at + 1 : nameEnd);
        const std::size_t separator = separatorAt(_s, at);
        if (separator == 0) return nameEnd;
        const std::size_t valueStart = skipBlanks(_s, at + separator);
        const Value value = readValue(_s, valueStart, member, level, name.wholeRun);
        if (value.end == valueStart || value.literal) return nameEnd;

        Value last = value;
        if (name.header && !member && !value.isString) last.end = headerValueEnd(_s, valueStart, value.end);
        const bool credential = last.end != value.end;
        const std::size_t end = chainedValuesEnd(valueStart, last, member, level, name.wholeRun);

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

    // The end of the value [start, value.end) and of the values chained after it (chainedKeyAfter).
    std::size_t chainedValuesEnd(std::size_t start, Value value, bool member, int level, bool wholeRun) const {
        for (;;) {
            if (!value.isString) value.end = gluedHeaderValueEnd(_s, start, value.end);
            const ChainedKey key = chainedKeyAfter(_s, start, value.end, !value.isString);
            if (key.valueStart == std::string_view::npos) return value.end;
            Value next = readValue(_s, key.valueStart, member, level, wholeRun);
            if (next.end == key.valueStart) return value.end;
            if (key.header && !next.isString) next.end = headerValueEnd(_s, key.valueStart, next.end);
            start = key.valueStart;
            value = next;
        }
    }

    std::string_view _s;
    Output _out;
};

}  // namespace
}  // namespace secret_scan

std::string redactSecrets(std::string_view text) {
    const std::string withoutDatabaseUrls = secret_scan::redactDatabaseUrls(text);
    const std::string withoutUserInfo = secret_scan::redactUrlUserInfo(withoutDatabaseUrls);
    const std::string withoutBearers = secret_scan::redactBearerTokens(withoutUserInfo);
    return secret_scan::KeyScanner(withoutBearers).run();
}

}  // namespace pos
