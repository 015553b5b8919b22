#include "providers/reports/sales_report_read.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core_domain/text.h"
#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/ledgers/shift_reads.h"
#include "data_local/sales/report_receipts.h"

namespace pos {
namespace {

// The shift ids the receipts and movements name, trimmed, each once. A period's receipts come shift by shift, so
// an id is looked at again only where it changes.
std::vector<std::string> shiftIdsOf(const std::vector<Sale>& receipts, const std::vector<CashMovement>& movements) {
    std::vector<std::string> ids;
    const std::string* last = nullptr;
    const auto add = [&](const std::string& id) {
        if (last && *last == id) return;
        last = &id;
        if (std::string trimmed = text::trim(id); !trimmed.empty()) ids.push_back(std::move(trimmed));
    };
    for (const Sale& receipt : receipts) {
        if (receipt.sessionId) add(*receipt.sessionId);
    }
    for (const CashMovement& movement : movements) add(movement.sessionId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

SalesReportSummary readSalesReport(SQLite::Database& db, const SalesReportRead& read,
                                   std::optional<std::future<SaleLineRows>> lines) {
    const SalesReportFilters& filters = read.filters;
    // The catalogue the inventory lists, only as far as the report names and costs its products.
    const std::vector<Product> products = readReportProducts(db, read.catalogue);
    // The period's receipts as a report reads them, their lines summed for the receipts the report keeps: every
    // figure of whole receipts at a fraction of the read.
    std::vector<Sale> receipts = readReportReceipts(db, read.period);
    // The register's drawer movements and shifts around the period, not its whole history, with any shift a
    // receipt or movement of the period names.
    const std::vector<CashMovement> movements =
        readCashMovementsAround(db, read.shopRegister, filters.start, filters.end);
    const std::vector<SessionRecord> sessions =
        readSessionsAround(db, read.shopRegister, filters.start, filters.end, shiftIdsOf(receipts, movements));
    return SalesReportService::buildSalesReport(
        {.sales = std::move(receipts),
         .products = products,
         .customers = read.customers(db),
         .sessions = sessions,
         .cashMovements = movements},
        [&](const std::vector<Sale>& receipts) {
            return lines ? sumSaleLineRows(lines->get(), receipts) : sumSaleLinesAsRead(db, read.period, receipts);
        },
        filters);
}

}  // namespace pos
