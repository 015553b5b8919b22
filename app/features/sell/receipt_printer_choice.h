#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace pos {

class DemoPosController;
class ReceiptPrintDialog;

// The register's receipt printer choice: the cashier picks a printer, and a name that is not blank is kept for this
// register (and in the store settings with `saveAsSystemSetting`). Gives the answer as it came; errors of the
// printer choice reach the caller.
QCoro::Task<std::optional<std::string>> selectReceiptPrinterForPos(DemoPosController& controller,
                                                                   ReceiptPrintDialog& printing,
                                                                   bool saveAsSystemSetting = false);

}  // namespace pos
