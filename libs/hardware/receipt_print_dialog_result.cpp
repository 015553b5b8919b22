/*
 * Builds the result for each way a print can end, with the sentence the cashier reads. Printed,
 * archived and cancelled results require an archive path and carry no detail, because the text is
 * saved before printing starts. A failed result takes all its texts from the caller.
 */
#include "hardware/receipt_print_dialog_result.h"

namespace pos {

std::string_view name(ReceiptPrintDialogStatus value) {
    switch (value) {
        case ReceiptPrintDialogStatus::printed:
            return "printed";
        case ReceiptPrintDialogStatus::archived:
            return "archived";
        case ReceiptPrintDialogStatus::cancelled:
            return "cancelled";
        case ReceiptPrintDialogStatus::failed:
            return "failed";
    }
    // A value outside the enumerators reads as failed, which is also the default status of a
    // result.
    return "failed";
}

ReceiptPrintDialogResult ReceiptPrintDialogResult::printed(std::string archivePath) {
    return {ReceiptPrintDialogStatus::printed, "Receipt sent to printer.", std::move(archivePath), std::nullopt};
}

ReceiptPrintDialogResult ReceiptPrintDialogResult::archived(std::string archivePath) {
    return {ReceiptPrintDialogStatus::archived, "Receipt saved. Print later from Receipts.", std::move(archivePath),
            std::nullopt};
}

ReceiptPrintDialogResult ReceiptPrintDialogResult::cancelled(std::string archivePath) {
    return {ReceiptPrintDialogStatus::cancelled, "Printing cancelled. Receipt is saved.", std::move(archivePath),
            std::nullopt};
}

// The path is optional only here, since saving the archive can itself be what failed.
ReceiptPrintDialogResult ReceiptPrintDialogResult::failed(std::string message, std::optional<std::string> archivePath,
                                                          std::optional<std::string> detail) {
    return {ReceiptPrintDialogStatus::failed, std::move(message), std::move(archivePath), std::move(detail)};
}

}  // namespace pos
