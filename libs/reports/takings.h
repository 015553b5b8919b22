#pragma once

#include <cstdint>
#include <span>

#include "core_domain/entities/sale.h"

// What receipts took per payment method and what they left on customers' accounts, read one way for the shift
// report, the reports page's payment mix, the receipts history summary and the dashboard.
namespace pos {

// Signed as stored: refund tenders and returns that cancel credit count negative. Summed as stored, never rounded.
struct Takings {
    double cash = 0;
    double mobileMoney = 0;
    double card = 0;
    double other = 0;  // bank transfers, other tenders, and what a receipt without payments leaves beyond its credit
    // Credit given less credit cancelled by returns: sold, but not money taken, so it never joins a method.
    double onAccount = 0;

    void add(const Sale& sale);
    static Takings of(std::span<const Sale> sales);

    // Money taken, every method together.
    double taken() const { return cash + mobileMoney + card + other; }
    // What was sold: money taken and credit given.
    double sold() const { return taken() + onAccount; }
    bool operator==(const Takings&) const = default;
};

// The takings, units and receipts not yet synced of a list of receipts, as the pages show them beside it.
struct SalesHistorySummary {
    Takings takings{};
    std::int64_t itemCount = 0;          // signed line quantities: returns subtract
    std::int64_t localReceiptCount = 0;  // not yet acknowledged by the cloud or the Main register

    static SalesHistorySummary fromSales(std::span<const Sale> sales);
    // The same with each receipt's line totals given (one per receipt, in order) rather than read from its lines.
    static SalesHistorySummary fromSales(std::span<const Sale> sales, std::span<const Sale::LineTotals> lines);
};

}  // namespace pos
