/*
 * Turns typed text into prices, counts, dates and colours, refusing anything that does not match
 * in full. The number readers trim first and then test for blank, form and sign in that order, so
 * the sentence returned names the first thing wrong. The date and colour functions give no
 * sentence, only a missing value or a yes or no.
 */
#include "features/stock/product_editor_rules.h"

#include <QDate>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "providers/catalogue/catalogue.h"

namespace pos::product_editor {

Reading<double> readMoney(const QString& text, const QString& label) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return label + " is required and cannot be blank.";
    // strtod alone would also take hex floats, "inf" and a number followed by other text; this
    // pattern keeps those out. "5.", ".5" and "1e3" pass. "Infinity" and "NaN" pass here too and
    // are refused by the finite check below, as is "1e999", which overflows to infinity.
    static const QRegularExpression decimal(
        QStringLiteral(R"(^[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|Infinity|NaN)$)"));
    if (!decimal.match(trimmed).hasMatch()) return label + " must be a finite number.";
    const std::string digits = trimmed.toStdString();
    const double amount = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(amount)) return label + " must be a finite number.";
    if (amount < 0) return label + " cannot be negative.";
    // The save refuses what whole pesewas cannot hold; say so under the field rather than after closing.
    if (const auto refusal = Catalogue::priceRefusal(amount, label.toStdString())) {
        return QString::fromStdString(*refusal);
    }
    return amount;
}

Reading<std::int64_t> readWholeNumber(const QString& text, const QString& label) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return label + " is required and cannot be blank.";
    const std::string digits = trimmed.toStdString();
    std::int64_t value = 0;
    std::from_chars_result read{};
    const char* end = digits.data() + digits.size();
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        read = std::from_chars(digits.data() + 2, end, value, 16);
        if (digits.size() == 2) read.ec = std::errc::invalid_argument;
    } else {
        const bool plus = digits.front() == '+';
        const char* start = digits.data() + (plus ? 1 : 0);
        // from_chars takes a minus itself but not a plus, and neither must be followed by another sign.
        read = (start == end || *start == '+' || (plus && *start == '-'))
                   ? std::from_chars_result{start, std::errc::invalid_argument}
                   : std::from_chars(start, end, value, 10);
    }
    // Requiring the read to stop at the end refuses "12abc" and "3.5", which would otherwise give
    // 12 and 3. A number too large for 64 bits sets `ec` and gets the same sentence. "0x1F" gives
    // 31; "-5" reads well and is refused below as negative.
    if (read.ec != std::errc() || read.ptr != end) return label + " must be a whole number.";
    if (value < 0) return label + " cannot be negative.";
    return value;
}

std::optional<DateTime> parseDateOnly(const QString& text) {
    const QString trimmed = text.trimmed();
    static const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (!shape.match(trimmed).hasMatch()) return std::nullopt;
    const QDate day = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    // Writing the day back and comparing it with the input ensures that the date returned is the
    // one typed, not one the parser adjusted.
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != trimmed) return std::nullopt;
    return DateTime::local(day.year(), day.month(), day.day());
}

namespace {

// Takes off one "#" at most, so "##E8F5E9" keeps its second and fails the hex check.
QString withoutHash(const QString& text) {
    QString bare = text.trimmed();
    if (bare.startsWith(QLatin1Char('#'))) bare.remove(0, 1);
    return bare;
}

}  // namespace

bool isValidHexColor(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return hex.match(withoutHash(text)).hasMatch();
}

// Does not check its input: "abc" becomes "#ABC". Call isValidHexColor() first; both strip the
// text the same way.
QString normalizeHexColor(const QString& text) { return QLatin1Char('#') + withoutHash(text).toUpper(); }

}  // namespace pos::product_editor
