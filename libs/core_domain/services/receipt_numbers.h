#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sale.h"

// The one receipt number of the system and the labels every screen, file and printed text gives a receipt. Each
// reads only the sale and never fails.
namespace pos {

// "RCP-" + the UTC creation date (YYYYMMDD) + "-" + six characters of the sale id: of its ASCII letters and digits
// upper-cased, the trailing run of digits (last six, or padded with "0"), else the last six characters (or padded),
// else "LOCAL". Shown, printed and synced, but not unique: two sales of one day can share it, so it is never a key.
std::string receiptNumberForSale(const Sale& sale);
// "Receipt " + the receipt number.
std::string receiptLabelFor(const Sale& sale);
// "Refund receipt", "Refunded sale", "Draft", "Completed" or "Voided".
std::string receiptStatusLabelFor(const Sale& sale);
// "Unspecified", one method's label, or "Split: " and the labels in payment order joined by " + ".
std::string paymentSummaryLabelFor(const Sale& sale);
// "No tax on this sale", "Tax GHS 1.50", "VAT/NHIL/GETFund GHS 2.00" or "Tax reversed GHS 1.50".
std::string taxSummaryLabelFor(const Sale& sale);
// The return reason of a refund receipt from its notes' first "Return reason [code]: label…" line.
std::optional<std::string> refundReasonSummaryForSale(const Sale& sale);

}  // namespace pos
