#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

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

// Ids arrive receipt by receipt, so a receipt with two payments of one method repeats only at the end.
void addSaleId(ReportSaleIds& ids, const std::string& id) {
    if (ids.empty() || ids.back() != id) ids.push_back(id);
}

void finishSaleIds(ReportSaleIds& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Entries of one breakdown in the order first met, found by a grouping key.
template <class Entry>
class Groups {
public:
    // The entry of the key, made by `create` when the key is new.
    template <class Create>
    Entry& at(std::string key, Create&& create) {
        const auto [it, inserted] = _index.try_emplace(std::move(key), _entries.size());
        if (inserted) _entries.push_back(create());
        return _entries[it->second];
    }
    std::vector<Entry> take() { return std::move(_entries); }

private:
    std::unordered_map<std::string, std::size_t> _index;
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

class SummaryBuilder {
public:
    SummaryBuilder(std::span<const Product> products, std::span<const Customer> customers)
        : _products(sales_report::indexByTrimmedId(products)), _customers(sales_report::indexByTrimmedId(customers)) {}

    void add(const Sale& sale) {
        const double sign = sale.totalAmount < 0 ? -1.0 : 1.0;
        const double magnitude = std::fabs(sale.totalAmount);
        (sign > 0 ? _summary.grossSales : _summary.refunds) += magnitude;
        const double subtotal = sale.effectiveSubtotalAmount();
        _summary.subtotalSales += subtotal;
        _summary.discounts += sale.discountAmount;
        _summary.tax += sale.effectiveTaxAmount();
        for (const SaleLine& line : sale.lines) _summary.itemCount += line.quantity;

        for (const SaleTaxLine& line : SalesReportService::reportTaxLines(sale)) {
            TaxBreakdown& entry = _taxes[{line.code, line.label, line.ratePercent}];
            entry.taxableSales += subtotal - sale.discountAmount;
            entry.taxAmount += line.amount;
            addSaleId(entry.saleIds, sale.id);
        }
        for (const Payment& payment : sale.payments) {
            auto& entry = _payments[static_cast<std::size_t>(payment.method)];
            if (!entry) entry = PaymentBreakdown{.method = payment.method};
            entry->amount += payment.amount;
            addSaleId(entry->saleIds, sale.id);
        }
        addCustomer(sale);
        for (const SaleLine& line : sale.lines) addLine(line, sign);
    }

    SalesReportSummary finish() {
        _summary.netSales = _summary.grossSales - _summary.refunds;
        _summary.profit = _summary.netSales - _summary.costOfGoodsSold;
        for (auto& entry : _payments) {
            if (entry) _summary.paymentBreakdown.push_back(std::move(*entry));
        }
        std::sort(_summary.paymentBreakdown.begin(), _summary.paymentBreakdown.end(),
                  [](const PaymentBreakdown& a, const PaymentBreakdown& b) { return name(a.method) < name(b.method); });
        for (auto& [key, entry] : _taxes) {  // the key order is code, label, rate
            std::tie(entry.code, entry.label, entry.ratePercent) = key;
            _summary.taxBreakdown.push_back(std::move(entry));
        }
        _summary.productPerformance = sortedProducts(_productGroups.take());
        _summary.customerTotals = sortedCustomers(_customerGroups.take());
        for (auto& entry : _summary.paymentBreakdown) finishSaleIds(entry.saleIds);
        for (auto& entry : _summary.taxBreakdown) finishSaleIds(entry.saleIds);
        for (auto& entry : _summary.customerTotals) finishSaleIds(entry.saleIds);
        return std::move(_summary);
    }

private:
    // Grouped by id; without one by the folded name; with neither, the walk-in group.
    void addCustomer(const Sale& sale) {
        const std::string id = trimmedOrEmpty(sale.customerId);
        const std::string storedName = trimmedOrEmpty(sale.customerName);
        std::string folded = id.empty() ? text::nameKey(storedName) : std::string();
        std::string key = !id.empty() ? "i" + id : !folded.empty() ? "n" + folded : "w";
        CustomerReportTotal& entry = _customerGroups.at(std::move(key), [&] {
            if (id.empty()) return CustomerReportTotal{.customerName = folded.empty() ? "Walk-in" : folded};
            const Customer* record = sales_report::findById(_customers, id);
            return CustomerReportTotal{.customerId = id,
                                       .customerName = record               ? record->name
                                                       : storedName.empty() ? id
                                                                            : storedName};
        });
        entry.netSales += sale.totalAmount;
        addSaleId(entry.saleIds, sale.id);
    }

    // Grouped by product id; without one by the folded line name; with neither, each line alone.
    void addLine(const SaleLine& line, double sign) {
        const std::string productId = text::trim(line.productId);
        const Product* product = productId.empty() ? nullptr : sales_report::findById(_products, productId);
        const std::int64_t quantity = std::abs(std::int64_t{line.quantity});
        const double amount = std::fabs(line.quantity * line.unitPrice);
        const double cost = (product ? product->costPrice : 0.0) * static_cast<double>(quantity);
        std::string key;
        if (!productId.empty()) {
            key = "i" + productId;
        } else if (std::string folded = text::nameKey(line.productName); !folded.empty()) {
            key = "n" + folded;
        } else {
            key = "l" + line.id;
        }
        ProductPerformance& entry = _productGroups.at(std::move(key), [&] {
            return ProductPerformance{.productId = productId,
                                      .productName = product ? product->name : line.productName,
                                      .sku = product ? std::optional(product->sku) : std::nullopt};
        });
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

    std::unordered_map<std::string, const Product*> _products;
    std::unordered_map<std::string, const Customer*> _customers;
    SalesReportSummary _summary;
    std::array<std::optional<PaymentBreakdown>, kAllPaymentMethods.size()> _payments;
    std::map<std::tuple<std::string, std::string, double>, TaxBreakdown> _taxes;
    Groups<ProductPerformance> _productGroups;
    Groups<CustomerReportTotal> _customerGroups;
};

}  // namespace

SalesReportSummary SalesReportService::buildSalesReport(SalesReportInput input, const SalesReportFilters& filters) {
    const ReportScope scope{.start = filters.start, .end = filters.end, .sessionId = trimmedOrEmpty(filters.sessionId)};
    const std::string customerId = trimmedOrEmpty(filters.customerId);
    std::vector<Sale> sales = std::move(input.sales);
    std::erase_if(sales, [&](const Sale& sale) { return !passesFilters(sale, scope, filters, customerId); });
    std::sort(sales.begin(), sales.end(), newerFirst);

    SummaryBuilder builder(input.products, input.customers);
    for (const Sale& sale : sales) builder.add(sale);
    SalesReportSummary summary = builder.finish();
    summary.shiftTotals = sales_report::buildShiftTotals(sales, input.sessions, input.cashMovements, scope);
    summary.sales = std::move(sales);
    return summary;
}

std::vector<SaleTaxLine> SalesReportService::reportTaxLines(const Sale& sale) {
    std::vector<SaleTaxLine> lines;
    for (const SaleTaxLine& line : sale.taxLines) {
        if (std::fabs(line.amount) >= kSmallestTaxLine) lines.push_back(line);
    }
    if (!lines.empty()) return lines;
    const double tax = sale.effectiveTaxAmount();
    if (std::fabs(tax) >= kSmallestTaxLine) {
        lines.push_back(SaleTaxLine{.code = "TAX", .label = "Tax", .ratePercent = 0, .amount = tax});
    }
    return lines;
}

double SalesReportSummary::averageSaleValue() const {
    return sales.empty() ? 0.0 : netSales / static_cast<double>(sales.size());
}

}  // namespace pos
