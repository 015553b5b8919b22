#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_domain/entities/sale.h"

class QWidget;

namespace pos {

class DemoPosController;
class ReceiptPrintBackend;
class ReceiptPrintDialog;

// Makes the system printing a receipt preview prints through; its windows open over `parent`.
using ReceiptPrintBackendFactory = std::function<std::unique_ptr<ReceiptPrintBackend>(QWidget* parent)>;
// Sets the printing of every later preview: the program hands in the system's at start, tests a fake printer.
// Gives the one it replaced.
ReceiptPrintBackendFactory setReceiptPrintBackendFactory(ReceiptPrintBackendFactory factory);
// The system printing installed above, for windows opening over `parent`; null when none was installed.
std::unique_ptr<ReceiptPrintBackend> makeReceiptPrintBackend(QWidget* parent);

// The receipt preview of a sale, bound to the controller: its rendered receipt (a copy marked as a reprint, with
// its own archive name, when `copy`), the register's printer and archive folder, and every print outcome recorded
// with the controller. The sell page opens it after a sale and for the last receipt, the receipt desk for any
// receipt. Completes when the preview has closed.
QCoro::Task<void> showSaleReceiptPreview(QWidget* parent, DemoPosController& controller, Sale sale, bool copy);

// The register's printer choice: the printer the cashier picks is kept for this register (and in the store settings
// with saveAsSystemSetting). Gives the answer as it came; errors of the choice reach the caller.
QCoro::Task<std::optional<std::string>> selectReceiptPrinterForPos(DemoPosController& controller,
                                                                   ReceiptPrintDialog& printing,
                                                                   bool saveAsSystemSetting = false);

}  // namespace pos
