/*
 * Runs one print at a time from archive to result. The text is first written to an archive file,
 * then split into lines and given to the backend, whose answer, exception or silence is turned
 * into a result that carries the archive path. show() lets the cashier decide in a window,
 * printDirect() goes straight to a printer, and selectPrinterName() only asks for a printer and
 * saves nothing. Each wait on the backend is limited by _timeout, and when that runs out the
 * backend call is cancelled.
 */
#include "hardware/receipt_print_dialog.h"

#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/text.h"
#include "hardware/task_deadline.h"
#include "platform/atomic_file.h"

namespace pos {
namespace {

constexpr const char* kCouldNotReachPrinter = "Receipt could not reach the selected printer.";
constexpr const char* kCouldNotPrepare = "Receipt could not be prepared for print.";

// Printer help shown to the cashier and copied into support chats: no stack trace, no secret.
std::string printerHelp(const std::string& reason, const char* whenEmpty) {
    const std::string trimmed = text::trim(reason);
    // A blank reason would leave the cashier without help, so whenEmpty takes its place.
    return sanitizeCrashMessage(trimmed.empty() ? whenEmpty : trimmed);
}

}  // namespace

ReceiptPrintDialog::ReceiptPrintDialog(ReceiptPrintBackend& backend, const Clock& clock,
                                       std::chrono::milliseconds timeout)
    : _backend(backend), _paths(clock), _timeout(timeout) {}

bool ReceiptPrintDialog::isVirtualPrinter(std::string_view printerName) {
    if (printerName.empty()) return false;
    const std::string lower = text::asciiLower(printerName);
    for (std::string_view marker : {"print to pdf", "xps document", "onenote", "fax"}) {
        // The marker may stand anywhere in the name, so "Front Desk Fax" counts as virtual too.
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

std::variant<std::string, ReceiptPrintDialogResult> ReceiptPrintDialog::saveArchive(
    const ReceiptPrintRequest& request) const {
    // Creating the folder, choosing an unused name and writing the file can all throw; one handler
    // turns each into the same failed result.
    try {
        const auto path =
            _paths.build(request.receiptArchiveSuffix, request.receiptDirectory, request.receiptNumber, request.saleId)
                .path;
        platform::writeFileAtomically(path, request.receiptText);
        return path.string();
    } catch (const std::exception& error) {
        // No archive path is given, because there is no saved file to point to.
        return ReceiptPrintDialogResult::failed(kCouldNotPrepare, std::nullopt,
                                                printerHelp(error.what(), "The receipt file could not be written."));
    }
}

ReceiptPrintDialogResult ReceiptPrintDialog::timedOut(const std::string& archivePath) {
    // The backend must give up its call first, or its print window could stay open after the
    // failure is reported.
    _backend.cancel();
    // The cast drops fractions of a second: 60000 ms reads as 60, 1500 ms as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(_timeout).count();
    return ReceiptPrintDialogResult::failed(
        kCouldNotReachPrinter, archivePath,
        "Printing did not finish within " + std::to_string(seconds) + " seconds. Receipt saved for retry.");
}

QCoro::Task<ReceiptPrintDialogResult> ReceiptPrintDialog::show(ReceiptPrintRequest request) {
    auto saved = saveArchive(request);
    // Without a saved archive nothing is offered for printing, so every later result can carry a
    // path.
    if (auto* failure = std::get_if<ReceiptPrintDialogResult>(&saved)) co_return *failure;
    const std::string path = std::get<std::string>(saved);
    try {
        const auto choice =
            co_await finishWithin(_backend.printWithChoice(receiptDocumentLines(request.receiptText)), _timeout);
        // An empty optional means the time ran out; a cashier who cancels gives a real value,
        // handled below.
        if (!choice) co_return timedOut(path);
        switch (*choice) {
            case ReceiptPrintChoice::printed:
                co_return ReceiptPrintDialogResult::printed(path);
            case ReceiptPrintChoice::savedOnly:
                co_return ReceiptPrintDialogResult::archived(path);
            case ReceiptPrintChoice::cancelled:
                co_return ReceiptPrintDialogResult::cancelled(path);
        }
        // Reached only by a value outside the enumerators; it is treated as a cancelled print.
        co_return ReceiptPrintDialogResult::cancelled(path);
    } catch (const std::exception& error) {
        co_return ReceiptPrintDialogResult::failed(kCouldNotReachPrinter, path,
                                                   printerHelp(error.what(), "Printer choices did not open."));
    }
}

QCoro::Task<ReceiptPrintDialogResult> ReceiptPrintDialog::printDirect(ReceiptPrintRequest request,
                                                                      std::optional<std::string> printerName) {
    auto saved = saveArchive(request);
    if (auto* failure = std::get_if<ReceiptPrintDialogResult>(&saved)) co_return *failure;
    const std::string path = std::get<std::string>(saved);
    // An absent name and a blank one both become the empty string, which the backend takes as the
    // default printer.
    const std::string printer = text::trim(printerName.value_or(""));
    // Checked after saving, so a refused printer still leaves an archive to retry from.
    if (isVirtualPrinter(printer)) {
        co_return ReceiptPrintDialogResult::failed(
            "Choose a real receipt printer. \"" + printer + "\" cannot print shop receipts.", path,
            "Selected printer cannot print shop receipts. Receipt saved for retry.");
    }
    try {
        // The backend's task yields no value; completion() gives it one, so that finishing can be
        // told apart from running out of time.
        const auto done = co_await finishWithin(
            completion(_backend.printDirect(receiptDocumentLines(request.receiptText), printer)), _timeout);
        if (!done) co_return timedOut(path);
        co_return ReceiptPrintDialogResult::printed(path);
    } catch (const std::exception& error) {
        co_return ReceiptPrintDialogResult::failed(kCouldNotReachPrinter, path,
                                                   printerHelp(error.what(), "Receipt did not print."));
    }
}

QCoro::Task<std::optional<std::string>> ReceiptPrintDialog::selectPrinterName() {
    // Two optionals are nested here: the outer one is empty when time ran out, the inner one when
    // the cashier closed the choice. Only the first case leaves a call to cancel.
    const auto chosen = co_await finishWithin(_backend.choosePrinter(), _timeout);
    if (!chosen) {
        _backend.cancel();
        co_return std::nullopt;
    }
    if (!*chosen) co_return std::nullopt;
    std::string name = text::trim(**chosen);
    if (name.empty()) co_return std::nullopt;
    co_return name;
}

std::vector<std::string> receiptDocumentLines(std::string_view receiptText) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Stopping at the end of the text is what omits an empty line after a final line end:
    // "A\r\n\nB\n" gives "A", "" and "B", while the blank line in the middle is kept.
    while (start < receiptText.size()) {
        std::size_t end = receiptText.find('\n', start);
        // A last line without a line end runs to the end of the text; start then moves past the
        // size and the loop stops.
        if (end == std::string_view::npos) end = receiptText.size();
        std::string_view line = receiptText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace pos
