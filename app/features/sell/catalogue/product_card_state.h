#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <string>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "core_domain/value_objects/date_time.h"
#include "design_system/foundation/status_palette.h"

namespace pos {

// What a product card says before the cashier taps it: whether it can be added and why not.
struct ProductCardState {
    bool noStock = false;
    bool expired = false;
    bool expiring = false;
    bool notSellable = false;
    bool paused = false;
    bool canAdd = false;
    QString statusLabel;
    StatusTone statusTone = StatusTone::success;
    QString refusal;    // the add button's and the card's hover text when it cannot add
    QString info;       // the card's hover text when it can add
    QString stateWord;  // "Ready to add", the status label, "Selling paused" or "Payment in progress"

    QString accessibleName(const Product& product) const;
};

// `addPresent` is false while the grid is disabled (busy or in payment) or selling is blocked.
ProductCardState productCardState(const Product& product, const DateTime& now, int expiryWarningDays,
                                  const QString& blockedReason, bool addPresent);

// Ready to sell now: available, not expired, and in stock unless stock is not tracked.
bool isSellableNow(const CatalogueEntry& product, const DateTime& now);

// "#a1b2c3" or "A1B2C3", nothing else.
std::optional<QColor> parsePosColor(const std::optional<std::string>& text);
// The card's accent: its own colour, else one of five picked by the UTF-16 code units of the name.
QColor productAccent(const Product& product);

}  // namespace pos
