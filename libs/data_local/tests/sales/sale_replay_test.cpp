/*
 * Saves single receipts through saveSaleWithPaymentReferenceGuard and checks what a second save
 * under the same id may change, what it must leave alone and what is refused. A test builds a
 * sale, saves it, alters a copy and saves again, then reads the result through the store or
 * straight from the tables. Raw SQL plants values in stored rows, such as a padded reference,
 * broken tax JSON or an unknown status, to check how reads and replays cope with them. The lookups
 * by id and payment reference, the list of receipts and the behaviour inside an open transaction
 * are covered too.
 */
#include <functional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/sale_builders.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::cashSale;
using test::receiptWithLines;
using test::withPayment;

// Adds no shop, shift or receipt of its own; each test saves the receipts it needs.
class SaleReplay : public ::testing::Test {
protected:
    SqliteLocalStore& store() { return _fixture.store(); }
    SQLite::Database& db() { return store().connection(); }
    // A table name cannot be bound as a parameter, so it is joined into the text. Pass only fixed
    // names.
    int count(const std::string& table) { return db().execAndGet("SELECT COUNT(*) FROM " + table).getInt(); }
    // Runs a statement with exactly one placeholder; SQLite numbers bound parameters from 1.
    void execute(const std::string& sql, const std::string& value) {
        SQLite::Statement statement(db(), sql);
        statement.bind(1, value);
        statement.exec();
    }
    std::string refusal(const Sale& sale) {
        return test::stateErrorOf([&] { store().saveSaleWithPaymentReferenceGuard(sale); });
    }

    test::TempStore _fixture;
};

// 2 x 1.10 + 0.80 makes a total of 3.00, paid by a single cash tender.
Sale sampleSale(const std::string& id = "sale_1") { return cashSale(id, {{"p1", 2, 1.10}, {"p2", 1, 0.80}}); }

// The second save must add no row: one receipt, its two lines and its one payment remain.
TEST_F(SaleReplay, AnIdenticalReplayChangesNothingAndReadsBackExactly) {
    const Sale sale = sampleSale();
    store().saveSaleWithPaymentReferenceGuard(sale);
    store().saveSaleWithPaymentReferenceGuard(sale);
    EXPECT_EQ(count("sales"), 1);
    EXPECT_EQ(count("sale_lines"), 2);
    EXPECT_EQ(count("payments"), 1);
    EXPECT_EQ(store().getSaleById("sale_1", std::nullopt, std::nullopt), sale);
    EXPECT_EQ(store().transactionDepth(), 0);
}

TEST_F(SaleReplay, StatusAndSyncTimeOnlyMoveForward) {
    const Sale sale = sampleSale();
    store().saveSaleWithPaymentReferenceGuard(sale);
    const DateTime later = DateTime::utc(2024, 3, 1, 12);
    // copyWith changes only the fields named here, so the rest of the receipt still matches the
    // stored one and the replay is accepted.
    store().saveSaleWithPaymentReferenceGuard(sale.copyWith({.status = SaleStatus::refunded, .syncedAt = later}));
    Sale stored = *store().getSaleById(sale.id, std::nullopt, std::nullopt);
    EXPECT_EQ(stored.status, SaleStatus::refunded);
    EXPECT_EQ(stored.syncedAt, later);

    EXPECT_EQ(refusal(sale.copyWith({.status = SaleStatus::completed, .syncedAt = later})),
              "Replayed receipt status cannot move backward or change terminal state");
    // One second earlier than the stored sync time is enough to be refused.
    EXPECT_EQ(refusal(sale.copyWith({.status = SaleStatus::refunded, .syncedAt = later.addSeconds(-1)})),
              "Replayed receipt sync timestamp cannot regress");
    // No sync time on the replay keeps the stored one.
    store().saveSaleWithPaymentReferenceGuard(sale.copyWith({.status = SaleStatus::refunded}));
    EXPECT_EQ(store().getSaleById(sale.id, std::nullopt, std::nullopt)->syncedAt, later);
}

TEST_F(SaleReplay, HeaderMoneyMatchesWithinToleranceButLinesCompareExactly) {
    Sale sale = receiptWithLines("sale_1", {{"p1", 1, 0.1}, {"p2", 1, 0.2}});
    // The header gets the literal 0.3, because adding 0.1 and 0.2 as doubles gives
    // 0.30000000000000004.
    sale.subtotalAmount = 0.3;
    sale.totalAmount = 0.3;
    sale = withPayment(sale, PaymentMethod::cash, 0.3);
    store().saveSaleWithPaymentReferenceGuard(sale);

    Sale drifted = sale;
    drifted.subtotalAmount = 0.1 + 0.2;
    drifted.totalAmount = 0.1 + 0.2;
    store().saveSaleWithPaymentReferenceGuard(drifted);
    // The drifted replay is accepted but not written: the exact comparison with 0.3 would fail if
    // its total had replaced the stored one.
    EXPECT_EQ(store().getSaleById(sale.id, std::nullopt, std::nullopt)->totalAmount, 0.3);

    Sale repriced = sale;
    // A tenth of a cent on a line price is already a conflict, since lines get no tolerance.
    repriced.lines[0].unitPrice = 0.101;
    EXPECT_EQ(refusal(repriced), "Replayed receipt conflicts with immutable durable history");

    Sale reordered = withPayment(receiptWithLines("sale_2", {{"p1", 1, 10}}), PaymentMethod::cash, 4);
    reordered = withPayment(reordered, PaymentMethod::card, 6, "APPROVAL-77");
    store().saveSaleWithPaymentReferenceGuard(reordered);
    // The order of the tenders is not part of the comparison: the same two payments, swapped,
    // still count as the same receipt.
    std::swap(reordered.payments[0], reordered.payments[1]);
    store().saveSaleWithPaymentReferenceGuard(reordered);
}

// No receipt is stored beforehand, so these checks apply to a first save as much as to a repeated
// one.
TEST_F(SaleReplay, ReplayIdentityRefusals) {
    struct ReplayCase {
        const char* name;
        std::function<void(Sale&)> change;
        const char* message;
    };
    const std::vector<ReplayCase> cases = {
        {"blank id", [](Sale& s) { s.id = " "; }, "Replayed sale ID must be a canonical non-empty identity"},
        {"draft", [](Sale& s) { s.status = SaleStatus::draft; }, "Replayed receipt cannot use draft status"},
        {"padded store", [](Sale& s) { s.storeId = " store_1"; },
         "Replayed sale store ID must be a canonical non-empty identity"},
        {"operator control", [](Sale& s) { s.operatorId = "op\x01"; },
         "Replayed sale operator ID contains unsupported characters"},
        {"self refund", [](Sale& s) { s.originalSaleId = s.id; }, "Replayed refund cannot reference itself"},
        {"local created", [](Sale& s) { s.createdAt = s.createdAt.toLocal(); },
         "Replayed sale created timestamp must use UTC"},
        {"sync before creation", [](Sale& s) { s.syncedAt = s.createdAt.addSeconds(-1); },
         "Replayed sale sync timestamp cannot precede receipt creation"},
        {"no lines", [](Sale& s) { s.lines.clear(); }, "Replayed receipt requires a complete line ledger"},
        {"repeated line", [](Sale& s) { s.lines[1].id = s.lines[0].id; }, "Replayed sale line ID is repeated"},
        {"foreign line", [](Sale& s) { s.lines[0].saleId = "other"; }, "Replayed sale line belongs to another receipt"},
        {"blank product name", [](Sale& s) { s.lines[0].productName = "  "; },
         "Replayed sale product name must not be empty"},
        {"repeated payment",
         [](Sale& s) {
             // An extra tender of 0 leaves the paid sum at 3.00, so the repeated id is what the
             // refusal is about.
             s = withPayment(s, PaymentMethod::cash, 0);
             s.payments[1].id = s.payments[0].id;
         },
         "Replayed payment ID is repeated"},
        {"foreign payment", [](Sale& s) { s.payments[0].saleId = "other"; },
         "Replayed payment belongs to another receipt"},
        {"local payment time", [](Sale& s) { s.payments[0].receivedAt = s.createdAt.toLocal(); },
         "Replayed payment timestamp must use UTC"},
        {"customer name control", [](Sale& s) { s.customerName = "Ama\x07"; },
         "Replayed sale customer name contains unsupported text"},
    };
    for (const ReplayCase& c : cases) {
        // A new sale for each case keeps one change from leaking into the next.
        Sale sale = sampleSale();
        c.change(sale);
        EXPECT_EQ(refusal(sale), c.message) << c.name;
    }
    // Not one of the cases may have written its receipt before it was refused.
    EXPECT_EQ(count("sales"), 0);
}

TEST_F(SaleReplay, NotesMayHoldLineBreaksButNoOtherControls) {
    Sale sale = sampleSale();
    // Tab, line feed and carriage return are accepted here, and the trailing line break must come
    // back untrimmed.
    sale.notes = "Line one\n\tLine two\r\n";
    store().saveSaleWithPaymentReferenceGuard(sale);
    EXPECT_EQ(store().getSaleById(sale.id, std::nullopt, std::nullopt)->notes, sale.notes);
}

TEST_F(SaleReplay, PaymentReferencesAreUniquePerStoreAndMethodButCashEvidenceRepeats) {
    // Two cash receipts may carry the same text, so for cash it does not identify a payment.
    const std::string evidence = "nelbar-cash-v1:500:50";
    store().saveSaleWithPaymentReferenceGuard(
        withPayment(receiptWithLines("cash_a", {{"p1", 1, 4.50}}), PaymentMethod::cash, 4.50, evidence));
    store().saveSaleWithPaymentReferenceGuard(
        withPayment(receiptWithLines("cash_b", {{"p1", 1, 4.50}}), PaymentMethod::cash, 4.50, evidence));

    store().saveSaleWithPaymentReferenceGuard(
        withPayment(receiptWithLines("momo_a", {{"p1", 1, 10}}), PaymentMethod::mobileMoney, 10, "AB12"));
    // Written before references were checked for canonical whitespace.
    execute("UPDATE payments SET reference = '  AB12  ' WHERE sale_id = ?", "momo_a");

    // Matches although the stored text is padded and in capitals: spaces around it and case are
    // ignored on the stored side too.
    EXPECT_EQ(refusal(withPayment(receiptWithLines("momo_b", {{"p1", 1, 10}}), PaymentMethod::mobileMoney, 10, "ab12")),
              "Payment reference is already recorded on sale momo_a");
    // The same text is free for another payment method, here card.
    store().saveSaleWithPaymentReferenceGuard(
        withPayment(receiptWithLines("card_b", {{"p1", 1, 10}}), PaymentMethod::card, 10, "ab12"));
    // Another store may use the same text.
    Sale elsewhere = withPayment(receiptWithLines("momo_c", {{"p1", 1, 10}}), PaymentMethod::mobileMoney, 10, "AB12");
    elsewhere.storeId = "store_2";
    store().saveSaleWithPaymentReferenceGuard(elsewhere);
}

TEST_F(SaleReplay, FindsTheNewestReceiptByPaymentReference) {
    // A blank reference finds nothing; it is not an error.
    EXPECT_EQ(store().findSaleByPaymentReference(PaymentMethod::mobileMoney, "   ", std::nullopt, std::nullopt),
              std::nullopt);
    // A voided receipt must still be found by its reference.
    Sale voided = withPayment(receiptWithLines("momo_v", {{"p1", 1, 10}}), PaymentMethod::mobileMoney, 10, "TX-9");
    voided.status = SaleStatus::voided;
    store().saveSaleWithPaymentReferenceGuard(voided);
    // Padded and in lower case, the search text must still match the stored TX-9.
    const auto found =
        store().findSaleByPaymentReference(PaymentMethod::mobileMoney, " tx-9 ", test::kStore, test::kTenant);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "momo_v");
    EXPECT_EQ(store().findSaleByPaymentReference(PaymentMethod::card, "TX-9", std::nullopt, std::nullopt),
              std::nullopt);
    EXPECT_EQ(store().findSaleByPaymentReference(PaymentMethod::mobileMoney, "TX-9", "store_2", std::nullopt),
              std::nullopt);
}

// The two receipts lie 0.9 milliseconds apart, at .678 and .678900 of the same second. Sorting the
// stored text would put them the wrong way round.
TEST_F(SaleReplay, FiltersAndNewestFirstOrderByInstant) {
    // As text ".678Z" sorts after ".678900Z" although it is the earlier instant.
    store().saveSaleWithPaymentReferenceGuard(
        cashSale("early", {{"p1", 1, 1}}, DateTime::utc(2024, 3, 1, 10, 0, 0, 678)));
    store().saveSaleWithPaymentReferenceGuard(
        cashSale("late", {{"p1", 1, 1}}, DateTime::utc(2024, 3, 1, 10, 0, 0, 678, 900)));
    Sale otherBranch = cashSale("other_branch", {{"p1", 1, 1}}, DateTime::utc(2024, 3, 1, 9));
    // Without a branch, this receipt is left out once a branch filter is given, but is found by
    // store and tenant alone.
    otherBranch.branchId = std::nullopt;
    store().saveSaleWithPaymentReferenceGuard(otherBranch);

    std::vector<std::string> ids;
    for (const Sale& sale : store().getAllSales()) ids.push_back(sale.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"late", "early", "other_branch"}));
    // A given filter never matches NULL.
    EXPECT_EQ(store().getAllSales(test::kTenant, test::kStore, test::kBranch).size(), 2u);
    EXPECT_EQ(store().getSaleById("other_branch", std::nullopt, std::nullopt, test::kBranch), std::nullopt);
    EXPECT_TRUE(store().getSaleById("other_branch", test::kStore, test::kTenant));
}

TEST_F(SaleReplay, TaxLinesColumnReadsTolerantly) {
    store().saveSaleWithPaymentReferenceGuard(sampleSale());
    // Overwrites the column in every row, which is fine while sale_1 is the only receipt, and
    // returns the tax lines as read back.
    const auto taxLinesAfter = [&](const std::string& json) {
        execute("UPDATE sales SET tax_lines_json = ?", json);
        return store().getSaleById("sale_1", std::nullopt, std::nullopt)->taxLines;
    };
    EXPECT_TRUE(taxLinesAfter("not json").empty());
    // The number 1 is not a tax line and is skipped, without losing the valid entry after it.
    const auto one = taxLinesAfter(R"([1, {"code": "VAT", "label": "VAT 15%", "ratePercent": 15, "amount": 1.5}])");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (SaleTaxLine{.code = "VAT", .label = "VAT 15%", .ratePercent = 15, .amount = 1.5}));
    // An entry without its amount is dropped rather than read with a default.
    EXPECT_TRUE(taxLinesAfter(R"([{"code": "VAT", "label": "VAT", "ratePercent": 15}])").empty());
}

TEST_F(SaleReplay, UnreadableTaxLinesDoNotBlockReplayAndAreNeverRewritten) {
    Sale sale = sampleSale();
    sale.taxLines = {SaleTaxLine{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 0}};
    store().saveSaleWithPaymentReferenceGuard(sale);
    // Cuts the JSON short, so the stored tax lines can no longer be compared with those of the
    // replay.
    execute("UPDATE sales SET tax_lines_json = ?", "[{\"code\": \"VAT\"");

    store().saveSaleWithPaymentReferenceGuard(sale.copyWith({.status = SaleStatus::voided}));
    EXPECT_EQ(store().getSaleById(sale.id, std::nullopt, std::nullopt)->status, SaleStatus::voided);
    // The status moved on, but the broken text stays as it was, although the replay carried a
    // readable tax line.
    EXPECT_EQ(db().execAndGet("SELECT tax_lines_json FROM sales").getString(), "[{\"code\": \"VAT\"");
}

TEST_F(SaleReplay, AReceiptWithAnUnknownStatusHidesNoOtherReceiptAndIsNotOverwritten) {
    store().saveSaleWithPaymentReferenceGuard(sampleSale("sale_1"));
    store().saveSaleWithPaymentReferenceGuard(sampleSale("sale_2"));
    execute("UPDATE sales SET status = 'archived' WHERE id = ?", "sale_1");

    // The list leaves out the receipt it cannot interpret, while a lookup by id reports it as an
    // error, so the problem is not hidden.
    const std::vector<Sale> listed = store().getAllSales();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "sale_2");
    EXPECT_EQ(test::stateErrorOf([&] { store().getSaleById("sale_1", std::nullopt, std::nullopt); }),
              "Stored sale sale_1 has an unsupported status: archived");
    // A replay is refused too, which keeps the unknown status from being replaced by a known one.
    EXPECT_EQ(refusal(sampleSale("sale_1")), "Stored sale sale_1 has an unsupported status: archived");
    EXPECT_EQ(db().execAndGet("SELECT status FROM sales WHERE id = 'sale_1'").getString(), "archived");
}

// Unlike a batch commit, this save takes part in a transaction that is already open. When a later
// step throws, the receipt and its lines are rolled back with everything else.
TEST_F(SaleReplay, JoinsAnOpenTransaction) {
    EXPECT_EQ(test::stateErrorOf([&] {
                  store().runInImmediateTransaction([&] {
                      store().saveSaleWithPaymentReferenceGuard(sampleSale());
                      throw StateError("later step failed");
                  });
              }),
              "later step failed");
    EXPECT_EQ(count("sales"), 0);
    EXPECT_EQ(count("sale_lines"), 0);
}

}  // namespace
}  // namespace pos
