#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "reports/sales_report/report_scope.h"
#include "reports/sales_report_service.h"

namespace pos {
namespace sales_report {

std::string trimmedOrEmpty(const std::optional<std::string>& value) {
    return value ? text::trim(*value) : std::string();
}

}  // namespace sales_report

namespace {

using sales_report::ReportScope;
using sales_report::trimmedOrEmpty;

// 0.01 with room for the binary error of derived tax (10.01 - 10.00 is 0.00999…).
constexpr double kSmallestTaxLine = 0.01 - money::kMinorUnitTolerance;

bool entersReports(SaleStatus status) { return status == SaleStatus::completed || status == SaleStatus::refunded; }

bool passesFilters(const Sale& sale, const ReportScope& scope, const SalesReportFilters& filters,
                   const std::string& customerId) {
    if (!scope.contains(sale.createdAt)) return false;
    if (filters.paymentMethod && std::none_of(sale.payments.begin(), sale.payments.end(), [&](const Payment& payment) {
            return payment.method == *filters.paymentMethod;
        })) {
        return false;
    }
    if (!customerId.empty() && trimmedOrEmpty(sale.customerId) != customerId) return false;
    if (!scope.sessionId.empty() && trimmedOrEmpty(sale.sessionId) != scope.sessionId) return false;
    return entersReports(sale.status);
}

bool newerFirst(const Sale& a, const Sale& b) {
    const auto at = a.createdAt.microsecondsSinceEpoch();
    const auto bt = b.createdAt.microsecondsSinceEpoch();
    return at != bt ? at > bt : a.id > b.id;
}

// Calls visit(code, label, rate, amount) for each tax line a report counts for the receipt. The texts stay valid
// as long as the receipt.
template <class Visit>
void forEachReportTaxLine(const Sale& sale, const Sale::LineTotals& lines, Visit&& visit) {
    bool any = false;
    for (const SaleTaxLine& line : sale.taxLines) {
        if (std::fabs(line.amount) < kSmallestTaxLine) continue;
        visit(std::string_view(line.code), std::string_view(line.label), line.ratePercent, line.amount);
        any = true;
    }
    if (any) return;
    if (const double tax = sale.effectiveTaxAmount(lines); std::fabs(tax) >= kSmallestTaxLine) {
        visit(std::string_view("TAX"), std::string_view("Tax"), 0.0, tax);
    }
}

// The receipts of a breakdown entry as positions in the report, gathered receipt by receipt. Each receipt is
// known by the first position of its id, so an id listed twice counts once.
class ReceiptPositions {
public:
    void add(std::uint32_t position) {
        if (_positions.empty() || _positions.back() != position) _positions.push_back(position);
    }
    // Their ids in report order (newest first), each once.
    ReportSaleIds ids(const std::vector<Sale>& sales) {
        // Gathered in report order but for a receipt whose id was listed before.
        if (!std::is_sorted(_positions.begin(), _positions.end())) std::sort(_positions.begin(), _positions.end());
        _positions.erase(std::unique(_positions.begin(), _positions.end()), _positions.end());
        ReportSaleIds ids;
        ids.reserve(_positions.size());
        for (std::uint32_t position : _positions) ids.push_back(sales[position].id);
        return ids;
    }

private:
    std::vector<std::uint32_t> _positions;
};

template <class Entry>
struct Pending {
    Entry entry;
    ReceiptPositions receipts;
    double unitCost = 0;  // products only: the catalogue's cost price
};

// Entries of one breakdown in the order first met, found by a kind of key (id, name, ...) and the key itself.
template <class Entry, std::size_t Kinds>
class Groups {
public:
    // The entry of the key, made by create(stored key) when the key is new.
    template <class Create>
    Entry& at(std::size_t kind, std::string key, Create&& create) {
        const auto [it, inserted] = _index[kind].try_emplace(std::move(key), _entries.size());
        if (inserted) _entries.push_back(create(it->first));
        return _entries[it->second];
    }
    std::vector<Entry> take() { return std::move(_entries); }

private:
    std::array<std::unordered_map<std::string, std::size_t>, Kinds> _index;
    std::vector<Entry> _entries;
};

// Sorted by `before(a, a's lower-cased name, b, b's lower-cased name)`; each name is folded once, not per comparison.
template <class Entry, class Before>
std::vector<Entry> sortedWithFoldedNames(std::vector<Entry> entries, std::string Entry::*name, Before before) {
    std::vector<std::pair<std::string, Entry>> keyed;
    keyed.reserve(entries.size());
    for (Entry& entry : entries) keyed.emplace_back(text::asciiLower(entry.*name), std::move(entry));
    std::sort(keyed.begin(), keyed.end(),
              [&](const auto& a, const auto& b) { return before(a.second, a.first, b.second, b.first); });
    entries.clear();
    for (auto& [folded, entry] : keyed) entries.push_back(std::move(entry));
    return entries;
}

// Adds up the receipts given in report order, each with its line totals. With product groups from the store the
// receipts come without their lines and the product figures are taken from the groups; otherwise from each
// receipt's own lines.
class SummaryBuilder {
public:
    SummaryBuilder(const std::vector<Sale>& sales, const std::vector<Sale::LineTotals>& lines,
                   std::span<const Product> products, std::span<const Customer> customers,
                   const std::vector<SaleLineGroup>* lineGroups)
        : _sales(sales),
          _lines(lines),
          _lineGroups(lineGroups),
          _products(sales_report::indexByTrimmedId(products)),
          _customers(sales_report::indexByTrimmedId(customers)) {
        // One entry a receipt, freed together: a heap node each cost more than the lookups.
        std::pmr::monotonic_buffer_resource arena;
        std::pmr::unordered_map<std::string_view, std::uint32_t> firstById(&arena);
        firstById.reserve(sales.size());
        _firstWithId.reserve(sales.size());
        for (std::uint32_t i = 0; i < sales.size(); ++i) {
            _firstWithId.push_back(firstById.try_emplace(sales[i].id, i).first->second);
        }
    }

    SalesReportSummary build() {
        for (std::uint32_t i = 0; i < _sales.size(); ++i) {
            add(_sales[i], _lines.at(i), _firstWithId[i]);
        }
        if (_lineGroups) {
            for (const SaleLineGroup& group : *_lineGroups) addLineGroup(group);
        }
        _summary.netSales = _summary.grossSales - _summary.refunds;
        _summary.profit = _summary.netSales - _summary.costOfGoodsSold;
        for (auto& pending : _payments) {  // declaration order; sorted by name below
            if (!pending) continue;
            pending->entry.saleIds = pending->receipts.ids(_sales);
            _summary.paymentBreakdown.push_back(std::move(pending->entry));
        }
        std::sort(_summary.paymentBreakdown.begin(), _summary.paymentBreakdown.end(),
                  [](const PaymentBreakdown& a, const PaymentBreakdown& b) { return name(a.method) < name(b.method); });
        for (auto& [key, pending] : _taxes) {  // the key order is code, label, rate
            pending.entry.saleIds = pending.receipts.ids(_sales);
            _summary.taxBreakdown.push_back(std::move(pending.entry));
        }
        std::vector<CustomerReportTotal> customers;
        for (auto& pending : _customerGroups.take()) {
            pending.entry.saleIds = pending.receipts.ids(_sales);
            customers.push_back(std::move(pending.entry));
        }
        _summary.customerTotals = sortedCustomers(std::move(customers));
        std::vector<ProductPerformance> products;
        for (auto& pending : _productGroups.take()) products.push_back(std::move(pending.entry));
        _summary.productPerformance = sortedProducts(std::move(products));
        return std::move(_summary);
    }

private:
    void add(const Sale& sale, const Sale::LineTotals& lines, std::uint32_t position) {
        const double sign = sale.totalAmount < 0 ? -1.0 : 1.0;
        const double magnitude = std::fabs(sale.totalAmount);
        (sign > 0 ? _summary.grossSales : _summary.refunds) += magnitude;
        _summary.subtotalSales += sale.effectiveSubtotalAmount(lines);
        _summary.discounts += sale.discountAmount;
        _summary.tax += sale.effectiveTaxAmount(lines);
        _summary.itemCount += lines.netItems;
        const double taxable = sale.taxableAmount(lines);

        forEachReportTaxLine(
            sale, lines, [&](std::string_view code, std::string_view label, double rate, double amount) {
                auto [it, inserted] = _taxes.try_emplace({code, label, rate});
                if (inserted) {
                    it->second.entry =
                        TaxBreakdown{.code = std::string(code), .label = std::string(label), .ratePercent = rate};
                }
                it->second.entry.taxableSales += taxable;
                it->second.entry.taxAmount += amount;
                it->second.receipts.add(position);
            });
        for (const Payment& payment : sale.payments) {
            auto& pending = _payments[static_cast<std::size_t>(payment.method)];
            if (!pending) pending = Pending<PaymentBreakdown>{.entry = {.method = payment.method}};
            pending->entry.amount += payment.amount;
            pending->receipts.add(position);
        }
        addCustomer(sale, position);
        if (!_lineGroups) {
            for (const SaleLine& line : sale.lines) {
                addLines(line.productId, line.productName, line.id, sign, std::abs(std::int64_t{line.quantity}),
                         std::fabs(line.quantity * line.unitPrice));
            }
        }
    }

    // Grouped by id; without one by the folded name; with neither, the walk-in group.
    void addCustomer(const Sale& sale, std::uint32_t position) {
        enum Kind { byId, byName, walkIn };
        std::string id = trimmedOrEmpty(sale.customerId);
        Pending<CustomerReportTotal>* pending = nullptr;
        if (!id.empty()) {
            pending = &_customerGroups.at(byId, std::move(id), [&](const std::string& customerId) {
                const Customer* record = sales_report::findById(_customers, customerId);
                const std::string stored = trimmedOrEmpty(sale.customerName);
                const std::string& name = record ? record->name : stored.empty() ? customerId : stored;
                return Pending<CustomerReportTotal>{.entry = {.customerId = customerId, .customerName = name}};
            });
        } else if (std::string folded = text::nameKey(sale.customerName.value_or("")); !folded.empty()) {
            pending = &_customerGroups.at(byName, std::move(folded), [](const std::string& name) {
                return Pending<CustomerReportTotal>{.entry = {.customerName = name}};
            });
        } else {
            pending = &_customerGroups.at(walkIn, std::string(), [](const std::string&) {
                return Pending<CustomerReportTotal>{.entry = {.customerName = "Walk-in"}};
            });
        }
        pending->entry.netSales += sale.totalAmount;
        pending->receipts.add(position);
    }

    void addLineGroup(const SaleLineGroup& group) {
        addLines(group.productId, group.productName, group.lineId, group.ofRefundReceipts ? -1.0 : 1.0, group.quantity,
                 group.amount);
    }

    // Lines of one product (or one line) under receipts of one sign: their quantity and |quantity x price| summed.
    // Grouped by product id; without one by the folded line name; with neither, each line alone.
    void addLines(const std::string& lineProductId, const std::string& lineProductName, const std::string& lineId,
                  double sign, std::int64_t quantity, double amount) {
        enum Kind { byId, byName, byLine };
        // A product found by id gives the group its name, SKU and cost; other groups keep the line's name.
        const auto create = [&](const std::string& productId) {
            const Product* product = productId.empty() ? nullptr : sales_report::findById(_products, productId);
            return Pending<ProductPerformance>{.entry = {.productId = productId,
                                                         .productName = product ? product->name : lineProductName,
                                                         .sku = product ? std::optional(product->sku) : std::nullopt},
                                               .unitCost = product ? product->costPrice : 0.0};
        };
        const auto withoutId = [&](const std::string&) { return create(std::string()); };
        Pending<ProductPerformance>* pending = nullptr;
        if (std::string productId = text::trim(lineProductId); !productId.empty()) {
            pending = &_productGroups.at(byId, std::move(productId), create);
        } else if (std::string folded = text::nameKey(lineProductName); !folded.empty()) {
            pending = &_productGroups.at(byName, std::move(folded), withoutId);
        } else {
            pending = &_productGroups.at(byLine, lineId, withoutId);
        }
        const double cost = pending->unitCost * static_cast<double>(quantity);
        ProductPerformance& entry = pending->entry;
        entry.quantity += sign < 0 ? -quantity : quantity;
        entry.revenue += sign * amount;
        entry.cost += sign * cost;
        _summary.costOfGoodsSold += sign * cost;
    }

    static std::vector<ProductPerformance> sortedProducts(std::vector<ProductPerformance> entries) {
        return sortedWithFoldedNames(std::move(entries), &ProductPerformance::productName,
                                     [](const auto& x, const auto& xName, const auto& y, const auto& yName) {
                                         if (x.revenue != y.revenue) return x.revenue > y.revenue;
                                         if (x.quantity != y.quantity) return x.quantity > y.quantity;
                                         return std::tie(xName, x.productId) < std::tie(yName, y.productId);
                                     });
    }

    static std::vector<CustomerReportTotal> sortedCustomers(std::vector<CustomerReportTotal> entries) {
        return sortedWithFoldedNames(std::move(entries), &CustomerReportTotal::customerName,
                                     [](const auto& x, const auto& xName, const auto& y, const auto& yName) {
                                         if (x.netSales != y.netSales) return x.netSales > y.netSales;
                                         if (xName != yName) return xName < yName;
                                         return x.customerId.value_or("") < y.customerId.value_or("");
                                     });
    }

    const std::vector<Sale>& _sales;
    const std::vector<Sale::LineTotals>& _lines;
    const std::vector<SaleLineGroup>* _lineGroups;
    std::vector<std::uint32_t> _firstWithId;
    std::unordered_map<std::string_view, const Product*> _products;  // views into the input's records
    std::unordered_map<std::string_view, const Customer*> _customers;
    SalesReportSummary _summary;
    std::array<std::optional<Pending<PaymentBreakdown>>, kAllPaymentMethods.size()> _payments;
    // Keys point into the receipts' own tax lines (or literals), which outlive the build.
    std::map<std::tuple<std::string_view, std::string_view, double>, Pending<TaxBreakdown>> _taxes;
    Groups<Pending<ProductPerformance>, 3> _productGroups;
    Groups<Pending<CustomerReportTotal>, 3> _customerGroups;
};

// The receipts that pass the filters, newest first; each is moved once.
std::vector<Sale> reportReceipts(std::vector<Sale> sales, const ReportScope& scope, const SalesReportFilters& filters) {
    const std::string customerId = trimmedOrEmpty(filters.customerId);
    std::vector<std::uint32_t> order;
    order.reserve(sales.size());
    for (std::uint32_t i = 0; i < sales.size(); ++i) {
        if (passesFilters(sales[i], scope, filters, customerId)) order.push_back(i);
    }
    // The ledger hands its receipts already in report order: they stay in place, closing the gaps of any left out.
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return newerFirst(sales[a], sales[b]); };
    if (std::is_sorted(order.begin(), order.end(), before)) {
        std::size_t next = 0;
        for (std::uint32_t i : order) {
            if (i != next) sales[next] = std::move(sales[i]);
            ++next;
        }
        sales.erase(sales.begin() + static_cast<std::ptrdiff_t>(next), sales.end());
        return sales;
    }
    std::sort(order.begin(), order.end(), before);
    std::vector<Sale> kept;
    kept.reserve(order.size());
    for (std::uint32_t i : order) kept.push_back(std::move(sales[i]));
    return kept;
}

}  // namespace

namespace {

ReportScope scopeOf(const SalesReportFilters& filters) {
    return {.start = filters.start, .end = filters.end, .sessionId = trimmedOrEmpty(filters.sessionId)};
}

// Both ways of building a report meet here: the receipts kept, the totals of each one's lines, and the product
// groups of those lines when the store summed them (null: each receipt's own lines).
SalesReportSummary summarise(std::vector<Sale> sales, std::vector<Sale::LineTotals> lines,
                             const SalesReportInput& input, const ReportScope& scope,
                             const std::vector<SaleLineGroup>* lineGroups) {
    SalesReportSummary summary = SummaryBuilder(sales, lines, input.products, input.customers, lineGroups).build();
    summary.shiftTotals = sales_report::buildShiftTotals(sales, input.sessions, input.cashMovements, scope);
    summary.sales = std::move(sales);
    summary.saleLines = std::move(lines);
    return summary;
}

}  // namespace

SalesReportSummary SalesReportService::buildSalesReport(SalesReportInput input, const SalesReportFilters& filters) {
    const ReportScope scope = scopeOf(filters);
    std::vector<Sale> sales = reportReceipts(std::move(input.sales), scope, filters);
    std::vector<Sale::LineTotals> lines;
    lines.reserve(sales.size());
    for (const Sale& sale : sales) lines.push_back(sale.lineTotals());
    return summarise(std::move(sales), std::move(lines), input, scope, nullptr);
}

SalesReportSummary SalesReportService::buildSalesReport(SalesReportInput input, const SaleLinesSummer& sumLines,
                                                        const SalesReportFilters& filters) {
    const ReportScope scope = scopeOf(filters);
    std::vector<Sale> sales = reportReceipts(std::move(input.sales), scope, filters);
    SaleLineSums lineSums = sumLines(sales);
    if (lineSums.receipts.size() != sales.size()) throw StateError("The line sums do not match the report's receipts");
    return summarise(std::move(sales), std::move(lineSums.receipts), input, scope, &lineSums.groups);
}

std::vector<SaleTaxLine> SalesReportService::reportTaxLines(const Sale& sale) {
    return reportTaxLines(sale, sale.lineTotals());
}

std::vector<SaleTaxLine> SalesReportService::reportTaxLines(const Sale& sale, const Sale::LineTotals& saleLines) {
    std::vector<SaleTaxLine> lines;
    forEachReportTaxLine(
        sale, saleLines, [&](std::string_view code, std::string_view label, double rate, double amount) {
            lines.push_back(SaleTaxLine{
                .code = std::string(code), .label = std::string(label), .ratePercent = rate, .amount = amount});
        });
    return lines;
}

double SalesReportSummary::averageSaleValue() const {
    return sales.empty() ? 0.0 : netSales / static_cast<double>(sales.size());
}

}  // namespace pos
