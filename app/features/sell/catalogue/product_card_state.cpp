/*
 * Works out what a product card shows and whether its product can be added to the sale.
 * productCardState() first sets the condition flags, then derives label, tone, refusal text and
 * spoken state from them, so the flags must be complete before the texts. The colour functions
 * choose the card's accent from the product's own colour or, failing that, from its name.
 */
#include "features/sell/catalogue/product_card_state.h"

#include <QRegularExpression>

#include "features/sell/sell_text.h"

namespace pos {

QString ProductCardState::accessibleName(const Product& product) const {
    return qs(product.name) + ". " + stateWord + ". Price " + ghs(product.unitPrice) + ".";
}

// Stock counts only for tracked goods: a service or an untracked item passes with 0 on hand, a
// tracked item does not.
bool isSellableNow(const CatalogueEntry& product, const DateTime& now) {
    return product.isAvailable && !product.isExpired(now) &&
           (product.stockOnHand > 0 || !product.isStockTracked || product.unitType == ProductUnitType::service);
}

ProductCardState productCardState(const Product& product, const DateTime& now, int expiryWarningDays,
                                  const QString& blockedReason, bool addPresent) {
    ProductCardState state;
    const bool service = product.unitType == ProductUnitType::service;
    state.noStock = product.isStockTracked && !service && product.stockOnHand < 1;
    state.expired = product.isExpired(now);
    // Excludes expired products, so the two flags are never both set.
    state.expiring = !state.expired && product.isExpiringWithin(now, expiryWarningDays);
    state.notSellable = state.noStock || state.expired || !product.isAvailable;
    // A reason made only of spaces counts as none and does not pause selling.
    const QString blocked = blockedReason.trimmed();
    state.paused = !blocked.isEmpty();
    state.canAdd = !state.notSellable && !state.paused && addPresent;

    // The first match wins, so a product that is both expiring and low on stock reads "Expiring".
    // Only a tracked product with none of these conditions shows its quantity.
    if (!product.isAvailable)
        state.statusLabel = "Unavailable";
    else if (state.expired)
        state.statusLabel = "Expired";
    else if (state.noStock)
        state.statusLabel = "No stock";
    else if (state.expiring)
        state.statusLabel = "Expiring";
    else if (product.isLowStock())
        state.statusLabel = "Low stock";
    else if (!product.isStockTracked || service)
        state.statusLabel = "Service";
    else
        state.statusLabel = QString::number(product.stockOnHand) + " " + qs(product.unitLabel());

    // A pause turns the tone to warning although the label above does not mention it.
    if (!product.isAvailable || state.expired || state.noStock)
        state.statusTone = StatusTone::danger;
    else if (state.paused || state.expiring || product.isLowStock())
        state.statusTone = StatusTone::warning;
    else
        state.statusTone = StatusTone::success;

    // Stock is tested first here, unlike in the label: a product that is expired and out of stock
    // is labelled "Expired" but refused for stock. The last text is also set when canAdd is true,
    // so read refusal only when adding is refused.
    if (state.noStock)
        state.refusal = QString::fromUtf8("Out of stock — receive new stock before selling this item.");
    else if (state.expired)
        state.refusal = QString::fromUtf8("Expired — this item cannot be sold.");
    else if (!product.isAvailable)
        state.refusal = QString::fromUtf8("Unavailable — this item is not ready to sell.");
    else if (state.paused)
        state.refusal = blocked;
    else
        state.refusal = "This item cannot be added.";

    state.info = "Item code: " + qs(product.sku);
    if (product.barcode && !QString::fromStdString(*product.barcode).trimmed().isEmpty()) {
        state.info += QString::fromUtf8(" • Scan code: ") + qs(*product.barcode);
    }

    // The last branch is reached only when the product is sellable and not paused, which leaves
    // addPresent being false as the cause.
    if (state.canAdd)
        state.stateWord = "Ready to add";
    else if (state.notSellable)
        state.stateWord = state.statusLabel;
    else if (state.paused)
        state.stateWord = "Selling paused";
    else
        state.stateWord = "Payment in progress";
    return state;
}

// Accepts exactly six hex digits with an optional leading #, ignoring outer spaces: "#4b79a7"
// becomes 0xFF4B79A7, while "#abc" gives null.
std::optional<QColor> parsePosColor(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    QString value = QString::fromStdString(*text).trimmed();
    if (value.startsWith('#')) value.remove(0, 1);
    static const QRegularExpression hex("^[0-9a-fA-F]{6}$");
    if (!hex.match(value).hasMatch()) return std::nullopt;
    return QColor::fromRgb(0xFF000000u | value.toUInt(nullptr, 16));
}

QColor productAccent(const Product& product) {
    if (const auto own = parsePosColor(product.posColor)) return *own;
    // Product identity colours, not theme colours: a product keeps its colour in every theme.
    static const QRgb fallback[] = {0xFF4B79A7, 0xFF4D8391, 0xFF8A6FB0, 0xFFB48939, 0xFF5B8B62};
    // Adds up the UTF-16 units of the name, so equal names get equal colours without anything
    // being stored. "Tea" gives 84 + 101 + 97 = 282, and 282 % 5 = 2 picks the third colour. An
    // empty name gets the first, and renaming a product can change its colour.
    unsigned sum = 0;
    for (const QChar unit : QString::fromStdString(product.name)) sum += unit.unicode();
    return QColor::fromRgb(fallback[sum % 5]);
}

}  // namespace pos
