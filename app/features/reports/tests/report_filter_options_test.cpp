// The report filters' options in a shop made by onboarding (customer ids over 100 characters, shift ids over 300):
// built from the newest receipt of each customer and shift, they are those the shop's whole history gives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "features/reports/report_filters.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/reports/report_exports.h"
#include "providers/shifts/shifts.h"
#include "providers/snapshot_worker.h"
#include "tests/real_shop.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

std::vector<std::tuple<std::string, std::string, std::string>> shown(const std::vector<ReportFilterOption>& options) {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    for (const ReportFilterOption& option : options) out.emplace_back(option.value, option.label, option.detail);
    return out;
}

TEST(ReportFilterOptionsInARealShop, TheNewestReceiptOfEachCustomerAndShiftGiveTheWholeHistorysOptions) {
    test::RealShop shop;
    shop.addProduct("Gari 1kg", 15.0, 40, std::string("700100"));
    CustomerBook& book = shop.controller().customerBook();
    const CustomerSaveOutcome saved = book.upsertCustomer({.name = "Efua Asantewaa"});
    ASSERT_TRUE(saved.customer.has_value()) << saved.failure;
    ASSERT_GT(saved.customer->id.size(), 100u);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));
    shop.sell().selectCustomer(*saved.customer);
    const std::optional<Sale> named = shop.sellScannedForCash("700100");
    ASSERT_TRUE(named && named->customerId == saved.customer->id);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));

    const SalesLedger& ledger = shop.controller().salesLedger();
    const std::vector<Sale> whole = ledger.sales();
    const std::vector<Sale> newest = ledger.filterReceipts();
    EXPECT_LT(newest.size(), whole.size());
    // Known only from receipts (no customer book, no shift records), each option names its id by its receipts.
    const auto staffName = [](const std::string& id) { return "Staff " + id.substr(0, 4); };
    const std::vector<ReportFilterOption> customers = report_filters::customerOptions({}, newest);
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].value, saved.customer->id);
    EXPECT_EQ(shown(customers), shown(report_filters::customerOptions({}, whole)));
    const std::vector<ReportFilterOption> shifts = report_filters::shiftOptions({}, newest, staffName);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_GT(shifts[0].value.size(), 100u);
    EXPECT_EQ(shown(shifts), shown(report_filters::shiftOptions({}, whole, staffName)));
    EXPECT_EQ(report_filters::activeCustomer(saved.customer->id, {}, newest),
              report_filters::activeCustomer(saved.customer->id, {}, whole));
    EXPECT_EQ(report_filters::activeShift(shifts[0].value, {}, newest), shifts[0].value);
}

// The filters' read on a page reader, in the same shop: the customers, the shifts and the newest receipts naming
// them are those the controller lists on the UI thread, and those the read on the store's connection gives.
TEST(ReportFilterOptionsInARealShop, TheReadersListsAreTheControllersOwn) {
    test::RealShop shop;
    shop.addProduct("Gari 1kg", 15.0, 40, std::string("700100"));
    const CustomerSaveOutcome saved = shop.controller().customerBook().upsertCustomer({.name = "Efua Asantewaa"});
    ASSERT_TRUE(saved.customer.has_value()) << saved.failure;
    ASSERT_TRUE(shop.sellScannedForCash("700100"));
    shop.sell().selectCustomer(*saved.customer);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));

    DemoPosController& controller = shop.controller();
    ReportExports& reports = controller.reports();
    QObject context;
    std::optional<ReportFilterRead> beside;
    const int before = SnapshotWorker::queuedAnswers();
    const auto worker = reports.startFilterRead(
        &context,
        [&beside](ReportFilterRead read) -> std::function<void()> {
            return [&beside, read = std::move(read)]() mutable { beside = std::move(read); };
        },
        [] { ADD_FAILURE() << "the read failed"; });
    ASSERT_NE(worker, nullptr);
    test::awaitQueuedAnswer(before);
    QCoreApplication::processEvents();
    ASSERT_TRUE(beside.has_value());

    const ReportFilterRead onTheStore = reports.filterRead();
    ASSERT_FALSE(controller.salesLedger().filterReceipts().empty());
    ASSERT_FALSE(controller.shifts().sessions().empty());
    for (const ReportFilterRead* read : {static_cast<const ReportFilterRead*>(&*beside), &onTheStore}) {
        EXPECT_EQ(read->customers, controller.customerBook().customers());
        EXPECT_EQ(read->sessions, controller.shifts().sessions());
        EXPECT_EQ(read->receipts, controller.salesLedger().filterReceipts());
    }
}

}  // namespace
}  // namespace pos
