/*
 * Turns one product, date or stock movement into the text, colour tone or yes/no answer that
 * stands for it. Each result depends on the arguments alone: the current time and the warning
 * window are passed in, not read here. Expiry texts and tones both rest on daysUntil(), which
 * counts calendar days through dayNumber(), so they change together at midnight. Profit and margin
 * texts share marginPercent() and oneDecimal(). Movement labels fall back step by step: receipt
 * label, then movement type, then a reading of the reference.
 */
#include "features/stock/page/stock_rules.h"

#include <QRegularExpression>
#include <cmath>

#include "core_domain/value_objects/money.h"

namespace pos::stock {

namespace {

// Days since the epoch of a value's own calendar date.
std::int64_t dayNumber(const DateTime& value) {
    // The date is taken apart and read again as midnight UTC, so time of day and zone offset drop
    // out and the division leaves no remainder. 23:59 on 5 March and 00:01 on 6 March are
    // therefore 1 day apart, not 0.
    const DateTime::Fields f = value.fields();
    return DateTime::utc(f.year, f.month, f.day).microsecondsSinceEpoch() / 86'400'000'000LL;
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString stockFilterLabel(const std::string& key) {
    for (const StockFilterOption& option : kStockFilterOptions) {
        if (key == option.key) return QString::fromLatin1(option.label);
    }
    // An unknown key gets the first label, so "All items" must stay at the head of the option
    // table.
    return QString::fromLatin1(kStockFilterOptions[0].label);
}

bool matchesStockFilter(const CatalogueEntry& product, const std::string& key, const DateTime& now,
                        int expiryWarningDays) {
    // A count of 0 or below is kept out of this filter even where isLowStock() would hold for it.
    if (key == "low") return product.stockOnHand > 0 && product.isLowStock();
    if (key == "out") return product.isOutOfStock();
    // The count must lie above the reorder level: with a level of 5, a stock of 5 fails and 6
    // passes.
    if (key == "healthy")
        return product.affectsInventory() && product.stockOnHand > product.reorderLevel && !product.isExpired(now);
    if (key == "unavailable") return !product.isAvailable;
    if (key == "nonStock") return !product.affectsInventory();
    // Expired goods are left out here, so a product is not listed under both "expiring" and
    // "expired"; expiryMarkApplies() accepts either.
    if (key == "expiring") return !product.isExpired(now) && product.isExpiringWithin(now, expiryWarningDays);
    if (key == "expired") return product.isExpired(now);
    if (key == "missingImage") return !product.imageUrl || QString::fromStdString(*product.imageUrl).trimmed().isEmpty();
    return true;
}

StatusTone stockTone(const Product& product) {
    // This test must come first: a service with a count of 0 would otherwise be shown as danger.
    if (!product.affectsInventory()) return StatusTone::neutral;
    if (product.stockOnHand <= 0) return StatusTone::danger;
    return product.isLowStock() ? StatusTone::warning : StatusTone::success;
}

QString stockQuantityText(const Product& product) {
    return QString::number(product.stockOnHand) + QLatin1Char(' ') + qs(product.unitLabel());
}

bool expiryMarkApplies(const Product& product, const DateTime& now, int expiryWarningDays) {
    return product.isExpired(now) || product.isExpiringWithin(now, expiryWarningDays);
}

QString stockKindLine(const Product& product) {
    if (!product.affectsInventory()) return QStringLiteral("Service / non-stock item");
    return QStringLiteral("Sold by ") + qs(product.unitLabel());
}

QString barcodeText(const Product& product) {
    const QString code = qs(product.barcode.value_or("")).trimmed();
    return code.isEmpty() ? QStringLiteral("\u2014") : code;
}

QString stockDateText(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return twoDigits(f.day) + QLatin1Char('/') + twoDigits(f.month) + QLatin1Char('/') +
           QStringLiteral("%1").arg(f.year, 4, 10, QLatin1Char('0'));
}

QString movementTimeText(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return twoDigits(f.day) + QLatin1Char('/') + twoDigits(f.month) + QLatin1Char(' ') + twoDigits(f.hour) +
           QLatin1Char(':') + twoDigits(f.minute);
}

namespace {

// Whole days from today to the expiry day, negative once it passed.
std::int64_t daysUntil(const DateTime& expiry, const DateTime& now) { return dayNumber(expiry) - dayNumber(now); }

}  // namespace

QString expiryStatusLabel(const std::optional<DateTime>& expiry, const DateTime& now, int expiryWarningDays) {
    if (!expiry) return QStringLiteral("No expiry date");
    // With a window of 30, a difference of 0 gives "Expiring in 0d", 30 gives "Expiring in 30d",
    // 31 gives "Expires ..." and -1 gives "Expired ...". The expiry day itself does not yet count
    // as expired.
    const std::int64_t days = daysUntil(*expiry, now);
    if (days < 0) return QStringLiteral("Expired ") + stockDateText(expiry->toLocal());
    if (days > expiryWarningDays) return QStringLiteral("Expires ") + stockDateText(expiry->toLocal());
    return QStringLiteral("Expiring in %1d").arg(days);
}

StatusTone expiryStatusTone(const std::optional<DateTime>& expiry, const DateTime& now, int expiryWarningDays) {
    if (!expiry) return StatusTone::neutral;
    // The bounds are those of expiryStatusLabel(); change both together or the colour and the
    // words will disagree.
    const std::int64_t days = daysUntil(*expiry, now);
    if (days < 0) return StatusTone::danger;
    return days > expiryWarningDays ? StatusTone::success : StatusTone::warning;
}

double marginPercent(const Product& product) {
    // Keeps a free item from dividing by zero, and a negative price from turning the sign of the
    // result.
    if (product.unitPrice <= 0) return 0;
    return (product.unitPrice - product.costPrice) / product.unitPrice * 100;
}

namespace {

QString oneDecimal(double value) {
    // Rounding -0.04 gives negative zero, which would print as "-0.0"; it compares equal to 0 and
    // is replaced by plain 0.0.
    const double rounded = std::round(value * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 1);
}

}  // namespace

QString profitText(const Product& product) {
    return qs(money::formatGhs(product.unitPrice - product.costPrice)) + QStringLiteral(" (") +
           oneDecimal(marginPercent(product)) + QStringLiteral("%)");
}

QString marginText(const Product& product) { return oneDecimal(marginPercent(product)) + QStringLiteral("% margin"); }

QString movementTypeLabel(StockMovementType type) {
    switch (type) {
        case StockMovementType::purchase: return QStringLiteral("Purchase");
        case StockMovementType::supplierReturn: return QStringLiteral("Supplier return");
        case StockMovementType::sale: return QStringLiteral("Sale");
        case StockMovementType::damage: return QStringLiteral("Damage");
        case StockMovementType::correction: return QStringLiteral("Correction");
        case StockMovementType::refund: return QStringLiteral("Return/refund");
        case StockMovementType::openingStock: return QStringLiteral("Opening stock");
        case StockMovementType::transfer: return QStringLiteral("Transfer");
        case StockMovementType::restock: return QStringLiteral("Restock");
        case StockMovementType::adjustment: return QStringLiteral("Adjustment");
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so
    // compilers that check enum switches can report a type without a label.
    return QStringLiteral("Adjustment");
}

QString movementTitle(const StockMovement& movement) {
    // QString::number() writes a minus sign but no plus, so the plus is added here; a change of 0
    // reads "+0".
    return movementTypeLabel(movement.type) + QLatin1Char(' ') + (movement.quantityDelta >= 0 ? QStringLiteral("+") : QString()) +
           QString::number(movement.quantityDelta);
}

QString movementReferenceLabel(const std::optional<std::string>& reference) {
    const QString trimmed = qs(reference.value_or("")).trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Manual update");
    const QString lower = trimmed.toLower();
    // The order of these tests decides: "sale_sync_1" is a "Sale" because this test runs before
    // the one for "sync", and "device_sync" is "Saved here" because "sync" runs before "device_".
    if (lower.startsWith(QStringLiteral("sale_")) || lower.contains(QStringLiteral("sale_local")))
        return QStringLiteral("Sale");
    if (lower.contains(QStringLiteral("sync"))) return QStringLiteral("Saved here");
    if (lower.contains(QStringLiteral("opening"))) return QStringLiteral("Opening stock");
    if (lower.startsWith(QStringLiteral("device_")) || lower.startsWith(QStringLiteral("local_device_")))
        return QStringLiteral("Register");
    // Twelve or more letters, digits, underscores or hyphens without a blank are taken for a
    // generated code. "INV-2024" has 8 characters and is shown as it is, "INV-20240001" has 12 and
    // is replaced, and "Delivery note 7" is kept because of its blanks. The lower-cased text is
    // matched, so capitals count too.
    static const QRegularExpression code(QStringLiteral("^[a-z0-9_\\-]{12,}$"));
    if (trimmed.size() > 28 || code.match(lower).hasMatch()) return QStringLiteral("Saved reference");
    return trimmed;
}

QString movementSourceLabel(const StockMovement& movement, const std::optional<QString>& receiptLabel) {
    if (receiptLabel) return *receiptLabel;
    // A sale's movement carries no reference; "Manual update" would say a person changed the count.
    if (movement.saleId && !qs(*movement.saleId).trimmed().isEmpty()) return movementTypeLabel(movement.type);
    return movementReferenceLabel(movement.reference);
}

}  // namespace pos::stock
