/*
 * Builds the order history as one CSV string, header first and then the orders in the order given.
 * Each row joins the order's own fields with two figures asked of the supplier ledger, and a
 * ledger failure blanks those figures without stopping the export. No orders gives the header line
 * alone.
 */
#include "features/suppliers/files/purchase_history_csv.h"

#include "core_domain/csv/csv_cells.h"
#include "core_domain/value_objects/date_time_text.h"
#include "core_domain/value_objects/money.h"
#include "features/suppliers/display/purchase_display.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos::purchase_history_csv {

std::string build(const std::vector<Purchase>& orders, const SupplierOrders& ledger) {
    std::string text(kHeader);
    text += '\n';
    for (const Purchase& order : orders) {
        std::string outstanding;
        std::string aging;
        // Both figures share one try: if the aging call throws after outstanding was filled, the
        // handler clears both.
        try {
            outstanding = money::formatAmount(money::fromMinorUnits(ledger.supplierOutstandingMinorForPurchase(order)));
            aging = ledger.supplierPayableAgingBucket(order);
        } catch (const std::exception&) {
            outstanding.clear();  // the ledger cannot count this order: no figure rather than a wrong one
            aging.clear();
        }
        // Thirteen cells in the same sequence as the names in kHeader; nothing checks this, so
        // change both together.
        const std::vector<std::string> cells{
            order.reference,
            order.supplierName,
            order.supplierInvoiceNumber.value_or(""),
            dateOnly(order.purchaseDate),
            order.paymentTermsDays ? std::to_string(*order.paymentTermsDays) : std::string(),
            order.dueDate ? dateOnly(*order.dueDate) : std::string(),
            purchaseStatusLabel(order.status).toStdString(),
            std::to_string(order.lines.size()),
            std::to_string(order.totalUnits()),
            money::formatAmount(order.subtotal()),
            outstanding,
            aging,
            order.notes.value_or(""),
        };
        // Each cell: the spreadsheet guard, inner quotes doubled, the whole in quotes.
        text += csv::joinRow(cells, csv::Quoting::always, csv::FormulaGuard::on);
        text += '\n';
    }
    return text;
}

}  // namespace pos::purchase_history_csv
