#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

namespace pos {

class AppAdaptiveDialog;
struct StockLoginAlerts;

// The list lines of the alert, one per non-empty list: "• 5 out-of-stock item(s) — A, B, C +2 more".
QStringList stockLoginAlertLines(const StockLoginAlerts& alerts, int expiryWarningDays);

// Opens the stock alert over `parent` (without blocking); "Open stock" runs `openStock` after closing. Nothing
// opens when every list is empty.
AppAdaptiveDialog* showStockLoginAlert(QWidget* parent, const StockLoginAlerts& alerts, int expiryWarningDays,
                                       std::function<void()> openStock);

}  // namespace pos
