#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

class BackOffice;
class ControllerContext;

// One "Label: value" line of a receipt. The preview shows the label and the value apart, and an amount (signed as
// it bears on the bill: a discount is negative) in its own money form.
struct ReceiptEntry {
    std::string label;
    std::string value;
    std::optional<double> amount{};
    std::string line() const { return label + ": " + value; }
};

// The lines of a receipt that say what was charged and how it was paid, as the receipt prints them; the preview
// shows these same lines.
struct ReceiptSummary {
    std::vector<ReceiptEntry> amounts;  // subtotal, discount, tax, adjustment
    ReceiptEntry total;
    std::vector<ReceiptEntry> payments;
    std::string customer;              // "Walk-in" when the sale names none
    std::optional<std::string> notes;  // the sale's note as printed; none for room charges and refunds
};

// The one plain-text receipt of a sale or refund: shown in the preview, printed through the system printer,
// encoded for ESC/POS and archived. Lines end in LF, separators are 30 hyphens, money is "GHS 0.00", dates are
// local time. Rendering reads the sale, the store profile, the settings, the terminal and the shift list, and
// writes nothing.
//
// A copy renders what the first print showed: the adjustment line and tax lines come from the sale's own stored
// amounts, never from tax settings changed since.
class ReceiptText {
public:
    // "Staff #…"-style display name for a staff id; the sign-in family installs the full staff lookup.
    using StaffNameResolver = std::function<std::string(const std::string& staffId)>;

    ReceiptText(ControllerContext& context, const BackOffice& backOffice);

    // A refund receipt when the sale has an originalSaleId or a negative total (originalSale then names the
    // receipt it refunds), else a sale receipt. Never throws for missing optional data.
    std::string renderSaleReceipt(const Sale& sale, const std::optional<Sale>& originalSale = std::nullopt) const;
    // The same text with "*** REPRINT COPY - NOT ORIGINAL ***", the reprint time and the signed-in operator after
    // the store name and first separator.
    std::string renderSaleReceiptCopy(const Sale& sale, const DateTime& reprintedAt,
                                      const std::optional<Sale>& originalSale = std::nullopt) const;

    // The summary lines of a sale or refund receipt, as renderSaleReceipt prints them.
    ReceiptSummary summaryOf(const Sale& sale) const;

    // The chosen system printer name, or the platform's default printer (BackOffice::receiptPrinterLabel).
    std::string receiptPrinterLabel() const;
    // The terminal's label, else "POS terminal #XXXXXX" of the device id.
    std::string terminalLabel() const;
    // "No active shift", "Opened HH:MM", "Closed shift HH:MM" or "Shift #XXXXXX".
    std::string shiftLabel(const Sale& sale) const;
    std::string operatorName(const Sale& sale) const;

    void setStaffNameResolver(StaffNameResolver resolver) { _staffName = std::move(resolver); }

    // "#" and the last six letters and digits upper-cased (or padded with "0"), "#LOCAL" when none.
    static std::string shortReceiptReference(std::string_view value);
    // "15" for a whole rate, else one decimal: "2.5".
    static std::string formatReceiptRate(double ratePercent);
    // Tax lines for a sale stored without any, from its own amounts: the Ghana split when its tax is exactly the
    // 20 % levy set on its base, else one line at the rate the amounts imply.
    static std::vector<SaleTaxLine> fallbackTaxLinesForSale(const Sale& sale, const std::string& taxLabel);
    // Every run of three or more LF becomes two.
    static std::string collapseBlankRuns(std::string text);

    // How a payment of the sale is named on receipts: "Post to room" for a room charge, the shop's own name for
    // other, else the method.
    std::string paymentLabel(const Sale& sale, const Payment& payment) const;

private:
    std::string renderReceipt(const Sale& sale) const;
    std::string renderRefundReceipt(const Sale& refund, const std::optional<Sale>& original) const;
    // Date, cashier, terminal, shift, customer and a separator.
    void writeHeader(std::string& out, const Sale& sale) const;
    std::vector<ReceiptEntry> paymentEntries(const Sale& sale, bool reversed) const;
    ReceiptSummary saleSummary(const Sale& sale) const;
    ReceiptSummary refundSummary(const Sale& refund) const;
    std::string paymentMethodLabel(const Sale& sale, const Payment& payment, bool postedToRoom) const;
    std::string taxLabel() const;

    ControllerContext& _context;
    const BackOffice& _backOffice;
    StaffNameResolver _staffName;
};

}  // namespace pos
