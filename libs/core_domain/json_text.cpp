/*
 * Writes JSON trees as text in three layouts and parses text back into trees. The public writers
 * share one recursive path: writeValue picks the form by type, and writeObject and writeArray call
 * it again with depth raised by one. Strings go through quote and doubles through formatDouble, so
 * the layouts differ only in white space and member order. Parsing scans the nesting first, with
 * the same limit that the writers apply.
 */
#include "core_domain/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos::json {
namespace {

enum class Layout { compact, indented, canonical };

void writeValue(std::string& out, const JsonMap& value, Layout layout, int depth);

void newline(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeObject(std::string& out, const JsonMap& value, Layout layout, int depth) {
    if (value.empty()) { out += "{}"; return; }
    // Pointers to names and members are sorted instead of the tree, so the input stays unchanged
    // and no subtree is copied. They hold only while the value is not modified.
    std::vector<std::pair<const std::string*, const JsonMap*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    if (layout == Layout::canonical) {
        // Names compare byte by byte, independent of locale: "Z" comes before "a", and "a10"
        // before "a2". Another comparison would change the canonical text and any hash made from
        // it.
        std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
    }
    out += '{';
    bool first = true;
    for (auto& [key, member] : members) {
        if (!first) out += ',';
        first = false;
        if (layout == Layout::indented) newline(out, depth + 1);
        out += quote(*key);
        out += layout == Layout::indented ? ": " : ":";
        writeValue(out, *member, layout, depth + 1);
    }
    if (layout == Layout::indented) newline(out, depth);
    out += '}';
}

void writeArray(std::string& out, const JsonMap& value, Layout layout, int depth) {
    if (value.empty()) { out += "[]"; return; }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (layout == Layout::indented) newline(out, depth + 1);
        writeValue(out, element, layout, depth + 1);
    }
    if (layout == Layout::indented) newline(out, depth);
    out += ']';
}

void writeValue(std::string& out, const JsonMap& value, Layout layout, int depth) {
    // The root has depth 0, so a container at depth 255 is the 256th level and is still written,
    // while one at depth 256 is refused. Plain values at depth 256 pass, as they do not recurse.
    if (depth >= kMaxNestingDepth && value.is_structured()) {
        throw ArgumentError("JSON nested deeper than " + std::to_string(kMaxNestingDepth) +
                            " levels cannot be written");
    }
    switch (value.type()) {
        case JsonMap::value_t::object: writeObject(out, value, layout, depth); break;
        case JsonMap::value_t::array: writeArray(out, value, layout, depth); break;
        case JsonMap::value_t::string: out += quote(value.get_ref<const std::string&>()); break;
        case JsonMap::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        // Signed and unsigned integers have their own cases, since going through double would
        // alter large ones: 9007199254740993 would end in 2.
        case JsonMap::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case JsonMap::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case JsonMap::value_t::number_float: out += formatDouble(value.get<double>()); break;
        case JsonMap::value_t::null:
        case JsonMap::value_t::discarded: out += "null"; break;
        case JsonMap::value_t::binary: throw ArgumentError("Binary values cannot be written as JSON");
    }
}

std::string write(const JsonMap& value, Layout layout) {
    std::string out;
    writeValue(out, value, layout, 0);
    return out;
}

}  // namespace

std::string compact(const JsonMap& value) { return write(value, Layout::compact); }
std::string indented(const JsonMap& value) { return write(value, Layout::indented); }
std::string canonical(const JsonMap& value) { return write(value, Layout::canonical); }

// Takes the shortest scientific form apart into sign, digits and exponent, then places the decimal
// point itself. For -123.45 the form is "-1.2345e+02", which gives negative, digits "12345" and
// exponent 2.
std::string formatDouble(double value) {
    if (!std::isfinite(value)) throw ArgumentError("Converting object to an encodable object failed: " +
                                                   std::string(std::isnan(value) ? "NaN" : "Infinity"));
    // Zero must leave early: its magnitude is below 1e-6, so the code below would print "0e+0".
    // The sign of negative zero is kept.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision argument, to_chars gives the fewest digits that read back as the same
    // double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, end);  // shortest digits: "-1.2345e+02"
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // stoi takes the sign and drops zero padding, so "+02" becomes 2 and "-07" becomes -7.
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const double magnitude = std::fabs(value);
    std::string out = negative ? "-" : "";
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        if (exponent >= 0) {
            // Digits in front of the point: exponent 2 gives 3, so "12345" splits into "123.45"
            // below.
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                // Too few digits are filled up with zeros: 1500 has digits "15" and exponent 3, so
                // two zeros are added and it prints as "1500.0".
                out += digits + std::string(intDigits - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
            }
        } else {
            // The first digit stands at place -exponent after the point: 0.00123 has digits "123"
            // and exponent -3, so two zeros come before them.
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        // One digit stays ahead of the point, and the point is left out when no more follow:
        // "1e-7", but "1.5e+21".
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative without this cast and would
        // be taken for a control character below.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            // Each continue moves on to the next byte of the text, skipping the range checks after
            // the switch.
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Bytes that are not UTF-8 (a lone surrogate, a cut sequence) would make the whole text unreadable.
            const text::Utf8Sequence seq = text::utf8SequenceAt(text, i);
            if (seq.valid) {
                out.append(text.substr(i, seq.length));
            } else {
                out += "\xEF\xBF\xBD";
            }
            // The loop's own ++i adds the last step, so a three-byte sequence moves i by 2 here
            // and 1 there.
            i += seq.length - 1;
        }
    }
    out += '"';
    return out;
}

namespace {

// The deepest nesting of arrays and objects outside strings; one pass, so it is cheap next to the parse.
bool nestsDeeperThan(std::string_view text, int limit) {
    // Brackets inside strings must not count, so the scan tracks whether it is in one. It does not
    // check that brackets pair up; malformed text is left to the parser.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Returns at the first bracket over the limit: with 256, the 257th open level.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps stray closing brackets from making the count negative and
            // hiding later nesting.
            --depth;
        }
    }
    return false;
}

}  // namespace

JsonMap parse(std::string_view text) {
    // The parser itself takes any depth, but writing or walking such a tree recurses per level.
    if (nestsDeeperThan(text, kMaxNestingDepth)) {
        throw FormatException("Invalid JSON: nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    }
    try {
        return JsonMap::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {  // parse_error, and out_of_range for a number like 1e400
        throw FormatException(std::string("Invalid JSON: ") + e.what());
    }
}

}  // namespace pos::json
