#pragma once

#include <QCoroTask>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_domain/value_objects/date_time.h"
#include "hardware/receipt_print_backend.h"
#include "hardware/receipt_print_dialog_result.h"
#include "hardware/receipt_print_path_builder.h"

namespace pos {

// How long one print may take, the print window included; after it the print reports failed and the preview is
// usable again.
inline constexpr std::chrono::milliseconds kReceiptPrintTimeout = std::chrono::seconds(60);

struct ReceiptPrintRequest {
    std::optional<std::string> receiptArchiveSuffix;  // reprint copies only
    std::filesystem::path receiptDirectory;
    std::string receiptNumber;
    std::string receiptText;
    std::optional<std::string> saleId;
};

// Prints receipt text through the system's printers for the receipt preview. Every print first keeps the text in
// the receipt archive (UTF-8, no byte-order mark), so the receipt stays saved whatever the printer does. Nothing
// here throws but selectPrinterName: every failure becomes a failed result with redacted detail.
class ReceiptPrintDialog {
public:
    explicit ReceiptPrintDialog(ReceiptPrintBackend& backend, const Clock& clock = SystemClock::instance(),
                                std::chrono::milliseconds timeout = kReceiptPrintTimeout);

    // Saves the archive, then lets the cashier print (printed), save only (archived) or cancel (cancelled).
    QCoro::Task<ReceiptPrintDialogResult> show(ReceiptPrintRequest request);
    // Saves the archive, then prints on the named printer, or the default one when the name is absent or blank.
    // A virtual printer (PDF, XPS, OneNote, fax) is refused before anything is sent.
    QCoro::Task<ReceiptPrintDialogResult> printDirect(ReceiptPrintRequest request,
                                                      std::optional<std::string> printerName);
    // The printer the cashier picks, trimmed; nullopt when the choice is closed, blank or runs out of time.
    // The backend's errors reach the caller.
    QCoro::Task<std::optional<std::string>> selectPrinterName();

    // A printer that makes files instead of paper: its lower-cased name holds "print to pdf", "xps document",
    // "onenote" or "fax". The empty name (the default printer) is not.
    static bool isVirtualPrinter(std::string_view printerName);

private:
    // The archive path, or the failed result when the text could not be saved.
    std::variant<std::string, ReceiptPrintDialogResult> saveArchive(const ReceiptPrintRequest& request) const;
    ReceiptPrintDialogResult timedOut(const std::string& archivePath);

    ReceiptPrintBackend& _backend;
    ReceiptPrintPathBuilder _paths;
    std::chrono::milliseconds _timeout;
};

// The receipt text split into the lines a page prints: at LF or CR LF, without the empty line after a final line
// end.
std::vector<std::string> receiptDocumentLines(std::string_view receiptText);

}  // namespace pos
