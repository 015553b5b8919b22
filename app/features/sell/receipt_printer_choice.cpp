/*
 * Asks for a receipt printer and passes a usable answer to the receipt printing settings before
 * returning it.
 */
#include "features/sell/receipt_printer_choice.h"

#include "core_domain/text.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/demo_pos_controller.h"
#include "providers/receipts/receipt_printing.h"

namespace pos {

QCoro::Task<std::optional<std::string>> selectReceiptPrinterForPos(DemoPosController& controller,
                                                                   ReceiptPrintDialog& printing,
                                                                   bool saveAsSystemSetting) {
    std::optional<std::string> chosen = co_await printing.selectPrinterName();
    // Trimming only decides whether there is a name: a blank answer stores nothing, any other is
    // stored untrimmed.
    if (chosen && !text::trim(*chosen).empty()) {
        controller.receiptPrinting().setReceiptPrinterName(chosen, saveAsSystemSetting);
    }
    co_return chosen;
}

}  // namespace pos
