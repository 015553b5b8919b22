#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// One checked item line of a supplier-order import; empty optional texts are null.
struct PurchaseCsvRowDraft {
    int lineNumber = 0;               // the header is line 1; blank lines count
    std::string purchaseReference{};  // as written; lines of one order share it, ignoring case
    std::string supplierName{};
    DateTime purchaseDate{};  // midnight UTC
    std::optional<std::string> supplierInvoiceNumber{};
    std::optional<int> paymentTermsDays{};
    std::optional<std::string> sku{};  // upper case
    std::optional<std::string> barcode{};
    std::optional<std::string> productName{};
    std::optional<std::string> categoryName{};  // as written
    std::optional<std::string> unitName{};      // as written
    int quantity = 0;
    double unitCost = 0;
    std::optional<double> sellingPrice{};
    std::optional<DateTime> expiryDate{};  // midnight UTC
    std::optional<std::string> notes{};

    bool operator==(const PurchaseCsvRowDraft&) const = default;
};

struct PurchaseCsvImportResult {
    std::vector<PurchaseCsvRowDraft> rows{};
    std::vector<std::string> errors{};

    bool hasErrors() const { return !errors.empty(); }
    // Distinct orders among the rows, by trimmed, lower-cased reference.
    int purchaseCount() const;
};

// The 15-column supplier-order import file: each line one item of an order already received. No export.
class PurchaseCsvService {
public:
    static constexpr int kMaxQuantity = 999'999;
    static constexpr int kMaxPaymentTermsDays = 3650;
    static constexpr std::size_t kMaxInvoiceNumberLength = 80;

    static std::string templateCsv();
    // Throws FormatException "Supplier order CSV contains an unterminated quoted field."; every other problem is
    // an entry of errors.
    static PurchaseCsvImportResult parse(std::string_view text);
};

}  // namespace pos
