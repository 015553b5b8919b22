#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

class BackOffice;
class ControllerContext;
class ReceiptActivitySync;
class ReceiptPrinter;
class ReceiptText;
class SalesLedger;

// What a print told the cashier, for the sell screen's cue. type: "receiptPrintSucceeded",
// "receiptPrintFailed", "receiptReprintSucceeded" or "receiptReprintFailed".
struct ReceiptPrintCue {
    std::string type{};
    std::string message{};
    std::string saleId{};
    std::optional<double> amount{};
    std::optional<std::string> paymentMethod{};
};

// The arguments of updateReceiptPrinterSettings, as the settings screen holds them.
struct ReceiptPrinterSettingsRequest {
    bool archiveFallback = true;
    bool cashDrawerKick = false;
    std::string codePage = "CP437";
    std::string connectionType = "usb";
    std::string paperWidth = "80mm";
    std::optional<std::string> host{};
    std::string mode = "archive";
    std::optional<std::string> printerName{};
    // Absent keeps the stored port.
    std::optional<int> port{};
};

// The controller's receipt printing: the printer chosen from the configuration and settings, prints and
// reprints with their audit and receipt events, the outcome of preview prints, the system printer name, the
// printer settings and test, and the labels screens show. Nothing here throws to a screen: every command ends in
// a status message (and, for prints, a cue).
class ReceiptPrinting {
public:
    static constexpr std::string_view kPreferenceFileName = "corvanstel_receipt_printer.txt";

    ReceiptPrinting(ControllerContext& context, BackOffice& backOffice, const ReceiptText& receiptText,
                    const SalesLedger& ledger, ReceiptActivitySync& activity, ReceiptPrinter& defaultPrinter);
    ~ReceiptPrinting();

    // --- Printing ---------------------------------------------------------------------------------------------
    // Prints one receipt on the printer of the current settings and records the outcome (a first print also
    // records "receipt.generated" before it prints). Sets the status and cue; never throws and does not notify.
    // Gives whether the receipt reached its printer.
    QCoro::Task<bool> printSaleReceipt(Sale sale, std::optional<Sale> originalSale, std::string successMessage,
                                       bool isReprint = false, std::optional<DateTime> reprintedAt = std::nullopt);
    // The receipt of a sale the checkout has just committed, when the settings send receipts straight to a network
    // printer; otherwise the receipt preview prints it. Outcome as printSaleReceipt, success message included.
    QCoro::Task<void> printCommittedSaleReceipt(Sale sale, std::string completedMessage);
    // True for an ESC/POS network printer with a host: the controller prints each new sale's receipt itself.
    bool printsSaleReceiptsDirectly() const;
    // Busy-guarded reprint of a stored receipt, marked as a copy. Silent while another command runs.
    QCoro::Task<void> reprintSaleReceipt(std::string saleId);
    QCoro::Task<void> reprintLatestSaleReceipt();
    // What the receipt preview did with a receipt it printed through the system printer; needs a signed-in
    // operator.
    QCoro::Task<void> recordSaleReceiptDirectPrintOutcome(std::string saleId, std::optional<std::string> failureReason,
                                                          bool isReprint, bool printed);
    // A new printer for every print, so a settings change takes effect on the next one.
    std::unique_ptr<ReceiptPrinter> receiptPrinterForCurrentSettings() const;

    // --- Settings ---------------------------------------------------------------------------------------------
    // "Receipt printer settings" under the Settings permission; gives whether the change was saved.
    bool updateReceiptPrinterSettings(const ReceiptPrinterSettingsRequest& request);
    // The system printer for receipts; blank means the default printer. With saveAsSystemSetting the name goes
    // into the store settings too; the local preference file follows either way.
    void setReceiptPrinterName(const std::optional<std::string>& printerName, bool saveAsSystemSetting);
    // Construction only: the settings' name, else a valid name from the preference file (moved into the settings).
    void restoreReceiptPrinterPreference();
    // Writes a sample job to the receipt archive (never the network printer) under the Settings permission.
    QCoro::Task<void> testReceiptPrinter();

    // --- Labels -----------------------------------------------------------------------------------------------
    std::string receiptPrinterLabel() const;
    std::string printerSummary() const;
    std::string receiptArchiveDirectory() const;
    std::string preferenceFilePath() const;
    // "REPRINT_YYYYMMDD_HHMMSS_000uuu" in UTC: the archive file suffix of a reprint copy.
    static std::string receiptReprintArchiveSuffix(const DateTime& time);
    // Short, safe text for a print failure: known printer and folder failures mapped to advice, secrets redacted,
    // one line of at most 160 characters.
    static std::string sanitizeReceiptFailureReason(std::string_view errorText);
    static std::string sampleReceiptPrinterTestText(const SystemSettings& settings, const std::string& storeName);

    // The last print cue; the sell flow installs a publisher to show it.
    const std::optional<ReceiptPrintCue>& lastCue() const { return _lastCue; }
    void setCuePublisher(std::function<void(const ReceiptPrintCue&)> publisher) { _publishCue = std::move(publisher); }

private:
    // True when controller prints only reach the receipt archive although the shop chose the system printer.
    bool printsOnlyToArchiveInSystemMode() const;
    // Render, print and record the outcome; printSaleReceipt without the "generated" records.
    QCoro::Task<bool> deliverReceipt(Sale sale, std::optional<Sale> originalSale, std::string successMessage,
                                     bool isReprint, std::optional<DateTime> reprintedAt);
    void publishCue(ReceiptPrintCue cue);

    ControllerContext& _context;
    BackOffice& _backOffice;
    const ReceiptText& _receiptText;
    const SalesLedger& _ledger;
    ReceiptActivitySync& _activity;
    ReceiptPrinter& _defaultPrinter;
    std::optional<ReceiptPrintCue> _lastCue{};
    std::function<void(const ReceiptPrintCue&)> _publishCue{};
};

}  // namespace pos
