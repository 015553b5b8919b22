/*
 * Turns the stored JSON of a receipt's tax lines into SaleTaxLine values, trying a narrow
 * hand-written reader first and the general JSON parser after it. readTaxLines hands the text to
 * readPlainTaxLines, which walks it once with a PlainReader and has readLine fill one entry per
 * object. The reader's cursor is the state they share: a failed read may leave it in the middle of
 * a token, so a false result ends the whole plain attempt and its half-filled lines are dropped.
 * The general parser then starts again from the full text, so a refusal by the plain reader is not
 * yet an error.
 */
#include "data_local/sales/plain_tax_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos::sale_row {
namespace {

// Indexed by the number of fraction digits in number(). The 15-digit limit there includes at least
// one integer digit, so the index stays at 14 or below.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A cursor over the text; every reader returns false where the text leaves the plain shape.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : _text(text) {}

    bool atEnd() {
        skipSpace();
        return _at == _text.size();
    }
    // A mismatch moves the cursor past white space at most, so the caller can try another
    // character at the same place, as readPlainTaxLines does with ']' and then '{'.
    bool take(char wanted) {
        skipSpace();
        if (_at == _text.size() || _text[_at] != wanted) return false;
        ++_at;
        return true;
    }
    bool peek(char wanted) {
        skipSpace();
        return _at < _text.size() && _text[_at] == wanted;
    }
    // Gives a view into the source text, not a copy, so `out` is good for as long as that text
    // lives. Refusing a backslash means the first quote met is the closing one.
    bool text(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = _at;
        while (_at < _text.size() && _text[_at] != '"') {
            const auto c = static_cast<unsigned char>(_text[_at]);
            if (c < 0x20 || c > 0x7e || c == '\\') return false;
            ++_at;
        }
        if (_at == _text.size()) return false;
        out = _text.substr(start, _at - start);
        ++_at;
        return true;
    }
    // JSON number grammar. A number without fraction or exponent is read as the general reader does (an integer
    // turned into a double), so short ones only; "-0" is left to it too.
    bool number(double& out) {
        skipSpace();
        const std::size_t start = _at;
        if (_at < _text.size() && _text[_at] == '-') ++_at;
        const std::size_t intStart = _at;
        while (_at < _text.size() && isDigit(_text[_at])) ++_at;
        const std::size_t intDigits = _at - intStart;
        // A leading zero must stand alone: "0.5" goes on, "05" is refused.
        if (intDigits == 0 || (intDigits > 1 && _text[intStart] == '0')) return false;
        bool integral = true;
        std::size_t fractionStart = 0;
        if (_at < _text.size() && _text[_at] == '.') {
            integral = false;
            ++_at;
            fractionStart = _at;
            if (!digits()) return false;
        }
        bool exponent = false;
        if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
            integral = false;
            exponent = true;
            ++_at;
            if (_at < _text.size() && (_text[_at] == '+' || _text[_at] == '-')) ++_at;
            if (!digits()) return false;
        }
        const std::string_view literal = _text.substr(start, _at - start);
        // A short decimal (an amount, a rate) is its digits over a power of ten: both exact in a double, so the one
        // division rounds as a full decimal reader does.
        if (!integral && !exponent && intDigits + (_at - fractionStart) <= 15) {
            std::int64_t whole = 0;
            // Runs over the digits on both sides of the dot, which sits at fractionStart - 1:
            // "12.50" gives 1250, and 1250 / 100 is 12.5.
            for (std::size_t i = intStart; i < _at; ++i) {
                if (i != fractionStart - 1) whole = whole * 10 + (_text[i] - '0');
            }
            out = static_cast<double>(whole) / kPowersOfTen[_at - fractionStart];
            // The sign is put on after the division, so "-0.0" keeps its negative zero, which the
            // integer could not carry.
            if (_text[start] == '-') out = -out;
            return true;
        }
        if (integral) {
            // Fifteen digits stay below 2^53, so the conversion to double is exact.
            if (intDigits > 15 || literal == "-0") return false;
            std::int64_t whole = 0;
            if (std::from_chars(literal.data(), literal.data() + literal.size(), whole).ec != std::errc()) return false;
            out = static_cast<double>(whole);
            return true;
        }
        // Long decimals and exponents end here. A value outside the range of a double, such as
        // "1e999", comes back as an error and so falls to the general reader.
        const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
        return error == std::errc() && end == literal.data() + literal.size();
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool digits() {
        const std::size_t start = _at;
        while (_at < _text.size() && isDigit(_text[_at])) ++_at;
        return _at > start;
    }
    void skipSpace() {
        while (_at < _text.size() &&
               (_text[_at] == ' ' || _text[_at] == '\t' || _text[_at] == '\n' || _text[_at] == '\r')) {
            ++_at;
        }
    }

    std::string_view _text;
    std::size_t _at = 0;
};

// Fills `line` in place, keys in any order. On false some fields may already be set, so the caller
// must drop the line.
bool readLine(PlainReader& reader, SaleTaxLine& line) {
    if (!reader.take('{')) return false;
    // One bit per key: 1 + 2 + 4 + 8 = 15, so `seen` equals kAll once all four keys have been
    // read. An unknown key matches no branch, leaves `read` false and ends the line.
    enum : unsigned { kCode = 1, kLabel = 2, kRate = 4, kAmount = 8, kAll = 15 };
    unsigned seen = 0;
    do {
        std::string_view key;
        if (!reader.text(key) || !reader.take(':')) return false;
        unsigned field = 0;
        bool read = false;
        std::string_view value;
        if (key == "code") {
            field = kCode;
            read = reader.text(value);
            line.code = std::string(value);
        } else if (key == "label") {
            field = kLabel;
            read = reader.text(value);
            line.label = std::string(value);
        } else if (key == "ratePercent") {
            field = kRate;
            read = reader.number(line.ratePercent);
        } else if (key == "amount") {
            field = kAmount;
            read = reader.number(line.amount) && money::isSupportedAmount(line.amount);
        }
        // A repeated key is taken as the last one by some readers and the first by others: not plain.
        if (!read || (seen & field) != 0) return false;
        seen |= field;
    } while (reader.take(','));
    return reader.take('}') && seen == kAll;
}

}  // namespace

std::optional<std::vector<SaleTaxLine>> readPlainTaxLines(std::string_view text) {
    PlainReader reader(text);
    std::vector<SaleTaxLine> lines;
    // One allocation for the receipt's lines (a brace inside a label only asks for a little more).
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')));
    if (!reader.take('[')) return std::nullopt;
    if (!reader.take(']')) {
        do {
            // A comma with no object after it, as in "[{...},]", stops here before an empty line
            // is appended.
            if (!reader.peek('{')) return std::nullopt;
            if (!readLine(reader, lines.emplace_back())) return std::nullopt;
        } while (reader.take(','));
        if (!reader.take(']')) return std::nullopt;
    }
    if (!reader.atEnd()) return std::nullopt;
    return lines;
}

std::optional<std::vector<SaleTaxLine>> readTaxLines(std::optional<std::string_view> json) {
    std::vector<SaleTaxLine> taxLines;
    // A missing or blank text is a success with no lines, which callers can tell from the nullopt
    // of a refused text.
    if (!json || text::isBlank(*json)) return taxLines;
    if (auto plain = readPlainTaxLines(*json)) return plain;
    try {
        const JsonMap decoded = json::parse(*json);
        if (!decoded.is_array()) return std::nullopt;
        for (const JsonMap& element : decoded) {
            // Elements that are not objects are passed over, not refused: an array of a number and
            // one good object gives one line.
            if (element.is_object()) taxLines.push_back(SaleTaxLine::fromMap(element));
        }
    } catch (const FormatException&) {
        // A FormatException from the parse or from an element refuses the whole text, including
        // lines already collected; other exceptions reach the caller.
        return std::nullopt;
    }
    return taxLines;
}

}  // namespace pos::sale_row
