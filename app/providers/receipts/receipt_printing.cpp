/*
 * Renders a sale's receipt, sends it to the printer the settings call for and reports the outcome
 * as a status text, a cue, an audit record and a sync event. deliverReceipt is the shared path of
 * first prints and reprints; the calls around it decide whether to print and what is recorded
 * beforehand. The outcome of a print made outside that path is handed in and leaves the same kind
 * of evidence. The rest edits, tests and describes the printer settings, with the chosen printer
 * name kept in BackOffice's settings and in a small file in the receipts folder. Methods that take
 * the busy flag release it after errors too.
 */
#include "providers/receipts/receipt_printing.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "core_domain/bounded_regex.h"
#include "core_domain/errors.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "hardware/archiving_receipt_printer.h"
#include "hardware/esc_pos_receipt_encoder.h"
#include "hardware/esc_pos_receipt_printer.h"
#include "hardware/file_receipt_transport.h"
#include "hardware/network_receipt_transport.h"
#include "hardware/receipt_paper_width.h"
#include "hardware/receipt_printer.h"
#include "platform/atomic_file.h"
#include "platform/host_platform.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_activity_sync.h"
#include "providers/receipts/receipt_text.h"

namespace pos {

namespace {

// The operator sees one of these fixed texts when a print fails; the cleaned error goes to the
// audit record and the sync event instead.
constexpr std::string_view kReprintFailed =
    "Receipt did not print. Check the printer and try reprint again from Sales.";
constexpr std::string_view kRefundPrintFailed =
    "Refund is saved. Check the printer, then open Sales to reprint the receipt.";
constexpr std::string_view kSalePrintFailed =
    "Sale is saved. Check the printer, then open Sales to reprint the receipt.";
// Counted in UTF-16 units, not bytes, as the truncation below does.
constexpr std::size_t kMaxFailureLength = 160;

// Either sign is enough, so a refund with no link to its original is still recognised by its
// negative total.
bool isRefundRecord(const Sale& sale) { return sale.originalSaleId.has_value() || sale.totalAmount < 0; }

// A missing value becomes JSON null, so the key stays in the record.
JsonMap optionalReceiptText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }

// status, totalAmount, paymentMethod, paymentMethods: the head of every receipt audit.
JsonMap receiptAuditDetails(const Sale& sale, const std::string& status) {
    JsonMap details = JsonMap::object();
    details["status"] = status;
    details["totalAmount"] = sale.totalAmount;
    details["paymentMethod"] = optionalReceiptText(ReceiptActivitySync::salePaymentAuditMethod(sale));
    details["paymentMethods"] = ReceiptActivitySync::salePaymentAuditMethods(sale);
    return details;
}

// A printer name read back from the local file: one line of at most 160 characters, or no preference.
std::optional<std::string> validPrinterName(const std::string& raw) {
    // Trimmed before the control character test, so a line break at the end of the file does not
    // spoil the name.
    const std::string name = text::trim(raw);
    if (name.empty() || text::utf16Length(name) > 160 || text::hasControlCharacters(name)) return std::nullopt;
    return name;
}

}  // namespace

// Only references are kept, so the objects passed in must outlive this one.
ReceiptPrinting::ReceiptPrinting(ControllerContext& context, BackOffice& backOffice, const ReceiptText& receiptText,
                                 const SalesLedger& ledger, ReceiptActivitySync& activity,
                                 ReceiptPrinter& defaultPrinter)
    : _context(context),
      _backOffice(backOffice),
      _receiptText(receiptText),
      _ledger(ledger),
      _activity(activity),
      _defaultPrinter(defaultPrinter) {}

ReceiptPrinting::~ReceiptPrinting() = default;

// --- Printer choice
// ---------------------------------------------------------------------------------------------------

namespace {

// Forwards to the controller's default printer, which outlives every print.
class BorrowedReceiptPrinter final : public ReceiptPrinter {
public:
    // Lets the caller own a printer in every case without handing over the default one, which is
    // only referred to here.
    explicit BorrowedReceiptPrinter(ReceiptPrinter& printer) : _printer(printer) {}
    QCoro::Task<void> printReceipt(std::string jobId, std::string receiptText) override {
        return _printer.printReceipt(std::move(jobId), std::move(receiptText));
    }

private:
    ReceiptPrinter& _printer;
};

}  // namespace

// Called for each print, so changed settings apply from the next receipt on. Network mode with a
// blank host falls back to the default printer instead of failing.
std::unique_ptr<ReceiptPrinter> ReceiptPrinting::receiptPrinterForCurrentSettings() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    const std::string host = text::trim(settings.receiptPrinterHost.value_or(""));
    if (settings.receiptPrinterMode != "escpos_network" || host.empty()) {
        return std::make_unique<BorrowedReceiptPrinter>(_defaultPrinter);
    }
    const EscPosReceiptOptions options{.paperWidth = receiptPaperWidthFromName(settings.receiptPaperWidth),
                                       .cashDrawerKick = settings.receiptCashDrawerKick,
                                       .codePage = settings.receiptCodePage};
    auto network = std::make_unique<NetworkReceiptTransport>(host, settings.receiptPrinterPort);
    // With the archive option the job has a file transport on the receipts folder beside the
    // network one; without it, the network is the only destination.
    if (settings.receiptArchiveFallback) {
        return std::make_unique<ArchivingReceiptPrinter>(
            std::make_unique<FileReceiptTransport>(_context.config.resolvedReceiptDirectory()), std::move(network),
            options);
    }
    return std::make_unique<EscPosReceiptPrinter>(std::move(network), options);
}

// In system mode receipts go through the default printer, which writes files only unless the
// config turns its network transport on.
bool ReceiptPrinting::printsOnlyToArchiveInSystemMode() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    return settings.receiptPrinterMode == "system" && !_context.config.useNetworkPrinter;
}

// --- Printing
// ---------------------------------------------------------------------------------------------------------

void ReceiptPrinting::publishCue(ReceiptPrintCue cue) {
    // Stored before the callback runs, so _lastCue already holds the new cue when a listener looks
    // at it. The callback is optional.
    _lastCue = std::move(cue);
    if (_publishCue) _publishCue(*_lastCue);
}

// Records the generated event before printing, so it exists even if the print then fails. A
// reprint skips it, because the receipt was generated earlier.
QCoro::Task<bool> ReceiptPrinting::printSaleReceipt(Sale sale, std::optional<Sale> originalSale,
                                                    std::string successMessage, bool isReprint,
                                                    std::optional<DateTime> reprintedAt) {
    AuditTrail& audit = _context.audit();
    if (!isReprint) {
        audit.recordBestEffort({.eventType = "receipt.generated",
                                .entityType = "sale",
                                .entityId = sale.id,
                                .details = receiptAuditDetails(sale, "generated")});
        _activity.queueBestEffort("generated", std::nullopt, false, sale, "generated");
    }
    co_return co_await deliverReceipt(std::move(sale), std::move(originalSale), std::move(successMessage), isReprint,
                                      reprintedAt);
}

// This must stay the same test as in receiptPrinterForCurrentSettings. If the two drift apart, a
// completed sale could be sent to the default printer or not be printed at all.
bool ReceiptPrinting::printsSaleReceiptsDirectly() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    return settings.receiptPrinterMode == "escpos_network" &&
           !text::trim(settings.receiptPrinterHost.value_or("")).empty();
}

// Does nothing unless a network printer with a host is set up. The result of the delivery is
// dropped, since deliverReceipt has already reported it.
QCoro::Task<void> ReceiptPrinting::printCommittedSaleReceipt(Sale sale, std::string completedMessage) {
    if (!printsSaleReceiptsDirectly()) co_return;
    // The checkout has already recorded "receipt.generated" and its receipt event.
    co_await deliverReceipt(std::move(sale), std::nullopt, std::move(completedMessage), false, std::nullopt);
}

// Takes its arguments by value because they must survive in the coroutine frame while the printer
// is awaited. Errors from rendering, choosing the printer or printing do not leave this method:
// they become a failure reason and a false result.
QCoro::Task<bool> ReceiptPrinting::deliverReceipt(Sale sale, std::optional<Sale> originalSale,
                                                  std::string successMessage, bool isReprint,
                                                  std::optional<DateTime> reprintedAt) {
    AuditTrail& audit = _context.audit();
    const auto method = ReceiptActivitySync::salePaymentAuditMethod(sale);
    std::optional<std::string> failure;
    try {
        // Rendered inside the try block, so a receipt that cannot be rendered is reported like one
        // that did not print. A copy without a given reprint time is stamped with the current one.
        std::string text = isReprint ? _receiptText.renderSaleReceiptCopy(
                                           sale, reprintedAt.value_or(_context.clock.nowUtc()), originalSale)
                                     : _receiptText.renderSaleReceipt(sale, originalSale);
        // Kept in a local so that the printer lives until its job has finished.
        const std::unique_ptr<ReceiptPrinter> printer = receiptPrinterForCurrentSettings();
        std::string jobId = sale.id;
        co_await printer->printReceipt(std::move(jobId), std::move(text));
    } catch (const std::exception& error) {
        failure = sanitizeReceiptFailureReason(error.what());
    } catch (...) {
        // Nothing can be read from an exception of unknown type; the empty text makes the
        // sanitizer return its general "Receipt printer unavailable".
        failure = sanitizeReceiptFailureReason("");
    }

    if (!failure) {
        if (printsOnlyToArchiveInSystemMode()) {
            // The system printer is reached only from the receipt preview; say where this copy went.
            successMessage += " " + std::string("\xE2\x80\xA2") + " saved to the local receipt archive, not printed";
        }
        // Uses the message after the archive note was added, so the status and the cue say the
        // same.
        _context.setStatus(successMessage);
        publishCue({.type = isReprint ? "receiptReprintSucceeded" : "receiptPrintSucceeded",
                    .message = successMessage,
                    .saleId = sale.id,
                    .amount = sale.totalAmount,
                    .paymentMethod = method});
        JsonMap details = receiptAuditDetails(sale, "printed");
        if (isReprint) {
            details["copyMarkedNotOriginal"] = true;
            // Null when nobody is signed in; the print itself does not depend on an operator.
            details["reprintActorUserId"] = optionalReceiptText(
                _context.currentOperator() ? std::optional<std::string>(_context.currentOperator()->id) : std::nullopt);
            if (reprintedAt) details["reprintedAt"] = reprintedAt->toUtc().toIso8601();
        }
        audit.recordBestEffort({.eventType = isReprint ? "receipt.reprinted" : "receipt.printed",
                                .entityType = "sale",
                                .entityId = sale.id,
                                .details = details});
        _activity.queueBestEffort(isReprint ? "reprinted" : "printed", std::nullopt, isReprint, sale, "printed");
        co_return true;
    }

    // The reprint test comes first, so a refund that fails on a reprint gets the reprint text, not
    // the one saying that the refund is saved.
    const std::string message(isReprint              ? kReprintFailed
                              : isRefundRecord(sale) ? kRefundPrintFailed
                                                     : kSalePrintFailed);
    _context.setStatus(message);
    publishCue({.type = isReprint ? "receiptReprintFailed" : "receiptPrintFailed",
                .message = message,
                .saleId = sale.id,
                .amount = sale.totalAmount,
                .paymentMethod = method});
    JsonMap details = receiptAuditDetails(sale, "failed");
    details["failureReason"] = *failure;
    audit.recordBestEffort({.eventType = isReprint ? "receipt.reprint_failed" : "receipt.print_failed",
                            .entityType = "sale",
                            .entityId = sale.id,
                            .details = details});
    // Passes the reason that was already cleaned for the audit; the queue runs its own sanitizer
    // over it again.
    _activity.queueBestEffort(isReprint ? "reprint_failed" : "print_failed", failure, isReprint, sale, "failed");
    co_return false;
}

// Looks the sale up again by id, prints it as a copy and holds the busy flag until the printer has
// answered. A print that fails has been reported by deliverReceipt and comes back as a plain
// false, which is ignored here.
QCoro::Task<void> ReceiptPrinting::reprintSaleReceipt(std::string saleId) {
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    try {
        const auto sale = _ledger.saleById(saleId);
        if (!sale) throw StateError("Sale not found");
        std::optional<Sale> original;
        // A refund is rendered together with the sale it refers to. If that sale is not found, the
        // copy is rendered without it.
        if (sale->originalSaleId) original = _ledger.saleById(*sale->originalSaleId);
        const std::string message = "Receipt reprinted \xE2\x80\xA2 " + receiptNumberForSale(*sale);
        // Taken once, so the time on the printed copy and the one in the audit record agree.
        std::optional<DateTime> reprintedAt = _context.clock.nowUtc();
        co_await printSaleReceipt(*sale, std::move(original), message, true, reprintedAt);
    } catch (const std::exception&) {
        // Reached when the sale is missing or a lookup throws, not when the printer fails. The cue
        // carries no amount or payment method, because there may be no sale to read them from.
        _context.setStatus(std::string(kReprintFailed));
        publishCue({.type = "receiptReprintFailed", .message = std::string(kReprintFailed), .saleId = saleId});
    }
    _context.setBusy(false);
    _context.notify();
}

// Leaves the busy flag alone: reprintSaleReceipt sets it itself and would return at once if it
// were already set here.
QCoro::Task<void> ReceiptPrinting::reprintLatestSaleReceipt() {
    if (_context.isBusy()) co_return;
    std::optional<Sale> latest;
    try {
        latest = _ledger.latestSale();
    } catch (const std::exception&) {
        _context.setStatus(std::string(kReprintFailed));
        _context.notify();
        co_return;
    }
    // With no sale recorded yet there is nothing to print, and no message is shown.
    if (!latest) co_return;
    // Copied out and moved in as a value, as the callee is a coroutine that keeps its own id.
    std::string saleId = latest->id;
    co_await reprintSaleReceipt(std::move(saleId));
}

// Writes the evidence for a print whose result the caller already knows; nothing is sent to a
// printer here. Without an operator or a matching sale only the status changes, and no audit
// record or sync event is made.
QCoro::Task<void> ReceiptPrinting::recordSaleReceiptDirectPrintOutcome(std::string saleId,
                                                                       std::optional<std::string> failureReason,
                                                                       bool isReprint, bool printed) {
    // Print evidence names who printed; with nobody signed in nothing is written on anyone's behalf.
    if (!_context.currentOperator()) {
        _context.setStatus("Receipt print evidence skipped: no operator is signed in.");
        _context.notify();
        co_return;
    }
    std::optional<Sale> sale;
    try {
        // A lookup that throws is treated like a sale that is not there.
        sale = _ledger.saleById(saleId);
    } catch (const std::exception&) {
    }
    if (!sale) {
        _context.setStatus("Receipt print evidence skipped: receipt no longer exists.");
        _context.notify();
        co_return;
    }
    std::optional<std::string> reason;
    if (!printed) {
        // A reason is recorded only for a failed print; one passed along with printed set is
        // ignored.
        reason = text::isBlankOrNull(failureReason) ? std::string("Receipt printer unavailable")
                                                    : sanitizeReceiptFailureReason(*failureReason);
    }
    JsonMap details = receiptAuditDetails(*sale, printed ? "printed" : "failed");
    if (isReprint) {
        details["copyMarkedNotOriginal"] = true;
        // Needs no null check, because the method has already returned when nobody is signed in.
        details["reprintActorUserId"] = _context.currentOperator()->id;
    }
    if (reason) details["failureReason"] = *reason;
    const std::string eventType = printed ? (isReprint ? "receipt.reprinted" : "receipt.printed")
                                          : (isReprint ? "receipt.reprint_failed" : "receipt.print_failed");
    _context.audit().recordBestEffort(
        {.eventType = eventType, .entityType = "sale", .entityId = sale->id, .details = details});
    // The sync event uses the short names, such as "reprinted", where the audit record has
    // "receipt.reprinted".
    _activity.queueBestEffort(
        printed ? (isReprint ? "reprinted" : "printed") : (isReprint ? "reprint_failed" : "print_failed"), reason,
        isReprint, *sale, printed ? "printed" : "failed");

    const std::string number = receiptNumberForSale(*sale);
    _context.setStatus(!printed    ? "Receipt did not print. The receipt remains saved for retry."
                       : isReprint ? "Receipt reprinted \xE2\x80\xA2 " + number
                                   : "Receipt printed \xE2\x80\xA2 " + number);
    _context.notify();
}

// --- Failure text
// -----------------------------------------------------------------------------------------------------

std::string ReceiptPrinting::sanitizeReceiptFailureReason(std::string_view errorText) {
    // Known causes are matched first, without regard to case, and answered with a fixed text; only
    // an unrecognised error goes on to be cleaned. The order decides when several match: "Socket
    // error: permission denied" gives the printer text, not the one about folder permissions.
    const std::string lower = text::asciiLower(errorText);
    const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    if (has("pathnotfound") || has("cannot open file")) {
        return "Receipt folder was missing. The local archive folder is recreated automatically; retry printing.";
    }
    if (has("socket") || has("connection refused") || has("timed out") || has("network is unreachable")) {
        return "Printer was unavailable. The sale is saved and the receipt can be reprinted.";
    }
    if (has("access is denied") || has("permission denied")) {
        return "Receipt archive was not writable. Check the receipt folder permissions.";
    }

    // Takes the word together with what follows it, with or without a colon or equals sign:
    // "token: abc123 rejected" becomes "redacted rejected". The patterns are static, so they are
    // compiled once.
    static const std::regex kSecretWithValue(R"((token|secret|password|fingerprint) *[:=]? *[^\s]+)",
                                             std::regex::icase);
    // Catches the words the first pattern leaves, such as "password" at the very end of the text,
    // where no value follows.
    static const std::regex kSecretWord("token|secret|password|fingerprint", std::regex::icase);
    static const std::regex kStackTrace(R"(stack\s+trace)", std::regex::icase);
    constexpr std::size_t kRead = bounded_regex::kMaxMessageBytes;
    // The pattern with a value must run before the bare word. The other way round, "token: abc123"
    // would become "redacted: abc123" and keep the value.
    std::string out = bounded_regex::replace(errorText, kRead, kSecretWithValue, "redacted");
    out = bounded_regex::replace(out, kRead, kSecretWord, "redacted");
    out = bounded_regex::replace(out, kRead, kStackTrace, "redacted trace");

    std::string cleaned = text::oneLine(out);
    // Drops markup and brace characters. The second trim is needed because "{ offline }" leaves
    // spaces at both ends.
    std::erase_if(cleaned, [](char c) { return c == '<' || c == '>' || c == '{' || c == '}'; });
    cleaned = text::trim(cleaned);
    if (cleaned.empty()) return "Receipt printer unavailable";
    // Measured on the final text, since the replacements above change its length.
    if (text::utf16Length(cleaned) > kMaxFailureLength) cleaned = text::truncateUtf16(cleaned, kMaxFailureLength);
    return cleaned;
}

// --- Printer settings
// ---------------------------------------------------------------------------------------------------

bool ReceiptPrinting::updateReceiptPrinterSettings(const ReceiptPrinterSettingsRequest& request) {
    // The checks run inside the mutation, so a throw leaves the lambda before saveSystemSettings
    // is reached and the stored settings stay as they were.
    return _backOffice.runSystemSettingsMutation("Receipt printer settings", [&] {
        // Mode and connection are compared in lower case, but the paper width is only trimmed: "
        // Ethernet " is accepted as "ethernet", while "80MM" is refused.
        const std::string mode = text::asciiLower(text::trim(request.mode));
        const std::string connection = text::asciiLower(text::trim(request.connectionType));
        const std::string paper = text::trim(request.paperWidth);
        if (mode != "archive" && mode != "system" && mode != "escpos_network") {
            throw StateError("Receipt printer mode is not supported.");
        }
        if (connection != "usb" && connection != "bluetooth" && connection != "ethernet") {
            throw StateError("Receipt printer connection is not supported.");
        }
        if (paper != "58mm" && paper != "80mm") throw StateError("Receipt paper width is not supported.");

        // Works on a copy, so the rules can be tried on the complete new settings before anything
        // is saved. A blank name or host is passed on as no value, not as an empty string.
        const SystemSettings candidate = _backOffice.systemSettings().copyWith({
            .receiptPrinterName = Clearable<std::string>(text::trimToNull(request.printerName)),
            .receiptPrinterConnectionType = connection,
            .receiptPrinterMode = mode,
            .receiptPrinterHost = Clearable<std::string>(text::trimToNull(request.host)),
            .receiptPrinterPort = request.port,
            .receiptPaperWidth = paper,
            .receiptCodePage = request.codePage,
            .receiptCashDrawerKick = request.cashDrawerKick,
            .receiptArchiveFallback = request.archiveFallback,
        });
        BackOffice::validateReceiptPrinterCandidate(candidate, request.port);
        // The audit details say whether a printer name and a host are set, but not what they are.
        JsonMap details = JsonMap::object();
        details["mode"] = candidate.receiptPrinterMode;
        details["connectionType"] = candidate.receiptPrinterConnectionType;
        details["printerConfigured"] = candidate.receiptPrinterName.has_value();
        details["networkConfigured"] = candidate.receiptPrinterHost.has_value();
        details["paperWidth"] = candidate.receiptPaperWidth;
        details["archiveFallback"] = candidate.receiptArchiveFallback;
        // Saving settings sends nothing to a printer, so it proves nothing about the device.
        details["physicallyValidated"] = false;
        _backOffice.saveSystemSettings(candidate, details, "settings.receiptPrinter.updated");
    });
}

// The file sits in the receipts folder, so a changed receipts directory also changes where the
// preference is looked for.
std::string ReceiptPrinting::preferenceFilePath() const {
    return platform::joinPath(_context.config.resolvedReceiptDirectory(), kPreferenceFileName);
}

// Applies the choice to BackOffice first and then brings the local file in line with it. A blank
// name means no preference and removes the file.
void ReceiptPrinting::setReceiptPrinterName(const std::optional<std::string>& printerName, bool saveAsSystemSetting) {
    const std::optional<std::string> name = text::trimToNull(printerName);
    if (saveAsSystemSetting) {
        const bool saved = _backOffice.runSystemSettingsMutation("Receipt printer selection", [&] {
            _backOffice.saveSystemSettings(
                _backOffice.systemSettings().copyWith({.receiptPrinterName = Clearable<std::string>(name)}),
                JsonMap{{"printerConfigured", name.has_value()}}, "settings.receiptPrinter.selected");
        });
        // When the settings were not saved the file is left alone, so it cannot name a printer the
        // settings refused.
        if (!saved) return;
    } else {
        // The choice is not saved as a system setting on this path; the file written below is what
        // restoreReceiptPrinterPreference can read back.
        _backOffice.setSelectedReceiptPrinterName(name);
    }

    std::optional<std::string> fileError;
    try {
        const std::filesystem::path path(preferenceFilePath());
        // The receipts folder may not exist before the first receipt is written.
        std::filesystem::create_directories(path.parent_path());
        if (name) {
            platform::writeFileAtomically(path, *name);
        } else if (std::filesystem::exists(path)) {
            std::filesystem::remove(path);
        }
    } catch (const std::exception& error) {
        // Kept rather than rethrown: the selection above already holds, so a file error only
        // changes the wording of the status.
        fileError = error.what();
    }
    if (!fileError) {
        _context.setStatus(name ? "Receipt printer selected: " + *name
                                : "Receipt printer reset to " + std::string(platform::hostPlatformName()) + " default");
    } else if (saveAsSystemSetting) {
        _context.setStatus(name ? "Receipt printer saved in store settings, but the legacy local preference could "
                                  "not be updated."
                                : "Receipt printer reset in store settings, but the legacy local preference could "
                                  "not be cleared.");
    } else {
        // The choice was to be kept in the file alone here, so the user is told why it was not
        // saved, with the error text cleaned first.
        _context.setStatus("Receipt printer preference was not saved: " + sanitizeReceiptFailureReason(*fileError));
    }
    _context.notify();
}

// A name in the system settings wins, and the file is not even read. Otherwise the name in the
// file is selected and also taken over into the settings.
void ReceiptPrinting::restoreReceiptPrinterPreference() {
    const SystemSettings& settings = _backOffice.systemSettings();
    if (!text::isBlankOrNull(settings.receiptPrinterName)) {
        _backOffice.setSelectedReceiptPrinterName(settings.receiptPrinterName);
        return;
    }
    try {
        const auto content = platform::readWholeFile(preferenceFilePath());
        // Without a file the current selection is left as it is.
        if (!content) return;
        // A damaged or foreign file counts as no preference rather than a printer name.
        const auto name = validPrinterName(*content);
        _backOffice.setSelectedReceiptPrinterName(name);
        // An unusable name has just cleared the selection; the settings are not touched for it.
        if (!name) return;
        _backOffice.adoptRestoredSystemSettings(settings.copyWith(
            {.receiptPrinterName = Clearable<std::string>(name), .updatedAt = _context.clock.nowUtc()}));
    } catch (const std::exception&) {
        // A failure while reading or adopting the name ends with no printer selected, not with a
        // half-restored choice.
        _backOffice.setSelectedReceiptPrinterName(std::nullopt);
    }
}

std::string ReceiptPrinting::sampleReceiptPrinterTestText(const SystemSettings& settings,
                                                          const std::string& storeName) {
    // The rule is 32 dashes long on 58mm paper and 42 for any other width.
    const std::string rule(settings.receiptPaperWidth == "58mm" ? 32 : 42, '-');
    return storeName + "\nNelbar POS printer test\n" + rule + "\nMode: " + settings.receiptPrinterMode +
           "\nPaper: " + settings.receiptPaperWidth + "\nCode page: " + settings.receiptCodePage + "\n" + rule +
           "\nIf this printed clearly, keep this configuration.\n";
}

// Encodes a sample receipt with the current options and writes it to the archive folder only. No
// network transport is built, so success says that the settings and the encoding work, not that
// the printer answers.
QCoro::Task<void> ReceiptPrinting::testReceiptPrinter() {
    if (_context.isBusy()) {
        _context.setStatus("Receipt printer test paused while another action finishes.");
        _context.notify();
        co_return;
    }
    _context.setBusy(true);
    _context.notify();
    try {
        // Inside the try block, so a refusal is shown as a failed test and busy is still released.
        _context.guard().requirePermission(StaffPermission::settings, "Receipt printer test");
        // A copy, not a reference, so the audit below describes the settings that were tested even
        // if they change during the write.
        const SystemSettings settings = _backOffice.systemSettings();
        // Checked before encoding, so unusable settings leave no file behind.
        BackOffice::validateReceiptPrinterCandidate(settings);
        // The same three options as for a network receipt, so the archived bytes follow the
        // settings a real one would use.
        const EscPosReceiptOptions options{.paperWidth = receiptPaperWidthFromName(settings.receiptPaperWidth),
                                           .cashDrawerKick = settings.receiptCashDrawerKick,
                                           .codePage = settings.receiptCodePage};
        const std::string bytes =
            buildEscPosReceiptBytes(sampleReceiptPrinterTestText(settings, _context.storeProfile.name), options);
        FileReceiptTransport archive(_context.config.resolvedReceiptDirectory());
        // The time in milliseconds keeps the files of separate tests apart.
        std::string jobName =
            "receipt_printer_test_" + std::to_string(_context.clock.nowUtc().millisecondsSinceEpoch());
        co_await archive.send(bytes, std::move(jobName));
        _context.setStatus("Receipt printer test generated in the local receipt archive.");
        JsonMap details = JsonMap::object();
        details["mode"] = settings.receiptPrinterMode;
        // Marks in the audit that nothing was sent to a device.
        details["dryRun"] = true;
        details["paperWidth"] = settings.receiptPaperWidth;
        details["archiveFallback"] = settings.receiptArchiveFallback;
        _context.audit().record({.eventType = "settings.receiptPrinter.tested",
                                 .entityType = "systemSettings",
                                 .entityId = settings.id,
                                 .details = details});
    } catch (const std::exception& error) {
        _context.setStatus("Receipt printer test failed: " + sanitizeReceiptFailureReason(error.what()));
    }
    _context.setBusy(false);
    _context.notify();
}

// --- Labels
// -----------------------------------------------------------------------------------------------------------

std::string ReceiptPrinting::receiptPrinterLabel() const { return _receiptText.receiptPrinterLabel(); }

// Describes the route a receipt takes under the current settings, so it has to change along with
// receiptPrinterForCurrentSettings. In network mode with host "front-desk", port 9100 and the
// archive option on, it reads "ESC/POS network printer front-desk:9100 with archive fallback".
std::string ReceiptPrinting::printerSummary() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    if (settings.receiptPrinterMode == "escpos_network") {
        const std::string host = text::trim(settings.receiptPrinterHost.value_or(""));
        return "ESC/POS network printer " +
               (host.empty() ? std::string("not configured")
                             : host + ":" + std::to_string(settings.receiptPrinterPort)) +
               (settings.receiptArchiveFallback ? " with archive fallback" : "");
    }
    if (settings.receiptPrinterMode == "system") {
        // Names two destinations, because in this mode the system printer serves the preview while
        // reprints and refunds go through the default printer.
        return "System printer " + receiptPrinterLabel() + " for the receipt preview; reprints and refunds " +
               (_context.config.useNetworkPrinter ? "go to the configured network printer"
                                                  : "are saved to the file receipt archive");
    }
    return "File receipt archive only";
}

std::string ReceiptPrinting::receiptArchiveDirectory() const { return _context.config.resolvedReceiptDirectory(); }

std::string ReceiptPrinting::receiptReprintArchiveSuffix(const DateTime& time) {
    // Converted to UTC first, so the suffix does not depend on the till's time zone.
    const DateTime::Fields f = time.toUtc().fields();
    // Each field is padded with zeros to a fixed width, which makes text order match time order. 5
    // March 2024, 14:07:09 and 123 microseconds gives REPRINT_20240305_140709_000123.
    return fmt::format("REPRINT_{:04d}{:02d}{:02d}_{:02d}{:02d}{:02d}_{:06d}", f.year, f.month, f.day, f.hour, f.minute,
                       f.second, f.microsecond);
}

}  // namespace pos
