/*
 * Times the building of a sales report PDF from one synthetic month of receipts, and two simpler
 * jobs over the same data for comparison. The month is generated on first use, kept in a static
 * and only read afterwards, so every benchmark sees identical rows. The two that draw PDFs create
 * the Qt application first, because Qt needs it for fonts and painting; the SQL one does without.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <array>
#include <vector>

#include "core_domain/value_objects/money.h"
#include "features/reports/report_document_service.h"
#include "reports/sales_report_service.h"

// The PDF of one month of a busy register (1,000 receipts a day, 30 days), beside two floors: the same month's
// receipts summed by plain SQL from an in-memory table, and the same rows' cells written as plain lines of text on
// A4 pages (no measuring, wrapping or rules). The report itself is built once, outside the timing.
namespace {

using namespace pos;

constexpr int kPerDay = 1'000;
constexpr int kDays = 30;
constexpr int kProducts = 2'000;

// QGuiApplication keeps referring to argc and argv, so both are static and outlive the call. The
// platform variable has to be set before the instance is constructed; offscreen lets it run
// without a display.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_report_pdf";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    return instance;
}

// Prices climb in steps of 0.25 and repeat every 200 products: product 0 costs 1.00, product 199
// costs 50.75 and product 200 costs 1.00 again.
double price(int product) { return 1.0 + (product % 200) * 0.25; }

const ReportDocumentInput& monthInput() {
    static const ReportDocumentInput input = [] {
        std::vector<Product> products;
        for (int p = 0; p < kProducts; ++p) {
            // Stock runs from 0 to 39 against a reorder level of 5, so 300 of the 2,000 products
            // stand at or below it.
            products.push_back(Product{.id = "p" + std::to_string(p),
                                       .sku = "SKU-" + std::to_string(p),
                                       .name = "Product " + std::to_string(p),
                                       .unitPrice = price(p),
                                       .stockOnHand = p % 40,
                                       .costPrice = price(p) * 0.6,
                                       .reorderLevel = 5});
        }
        std::vector<Sale> sales;
        const DateTime first = DateTime::utc(2025, 6, 1, 8);
        for (int n = 0; n < kPerDay * kDays; ++n) {
            Sale sale{.id = "sale_" + std::to_string(n), .storeId = "s1", .operatorId = "op-" + std::to_string(n % 4)};
            // 7 shares no factor with 2,000, so the sales visit every product once before
            // repeating, 15 times each over the month. Sale 5 takes product 35 at 9.75, quantity
            // 3, which totals 29.25.
            const int product = (n * 7) % kProducts;
            sale.lines.push_back({.id = sale.id + "_l", .productId = "p" + std::to_string(product),
                                  .productName = "Product " + std::to_string(product), .quantity = 1 + n % 3,
                                  .unitPrice = price(product)});
            sale.subtotalAmount = sale.lines[0].quantity * price(product);
            sale.totalAmount = sale.subtotalAmount;
            // One payment covers the whole total, and its method cycles through the enum values 0
            // to 4.
            sale.payments.push_back({.method = static_cast<PaymentMethod>(n % 5), .amount = sale.totalAmount});
            // Whole days come from n / kPerDay, and sales within a day lie 36 seconds apart, from
            // 08:00:00 to 17:59:24. Sale 1,500 falls on day 1 at 500 * 36 = 18,000 seconds past
            // eight, which is 2 June, 13:00.
            sale.createdAt = first.addSeconds(std::int64_t{86'400} * (n / kPerDay) + (n % kPerDay) * 36);
            sales.push_back(std::move(sale));
        }
        // The products are copied here because the same list is moved into the returned input
        // below.
        SalesReportInput source{.sales = std::move(sales), .products = products};
        return ReportDocumentInput{.storeName = "Bench Mart",
                                   .branchLabel = "Main branch",
                                   .periodLabel = "This month",
                                   .filterSummary = "All sales",
                                   .summary = SalesReportService::buildSalesReport(std::move(source)),
                                   .products = std::move(products),
                                   .generatedAt = DateTime::local(2025, 6, 30, 18)};
    }();
    return input;
}

void BM_MonthPdf(benchmark::State& state) {
    app();
    const auto& input = monthInput();
    for (auto _ : state) {
        const QByteArray bytes = ReportDocumentService::buildPdf(input);
        benchmark::DoNotOptimize(bytes.size());
    }
    // Counted from the built summary, not from the constants, so it shows how many sales the
    // report holds.
    state.counters["receipts"] = static_cast<double>(input.summary.sales.size());
}
// Three repetitions of three builds each; only the statistics across the repetitions are printed.
BENCHMARK(BM_MonthPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FloorSqlMonthTotals(benchmark::State& state) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE sales (id TEXT PRIMARY KEY, method INTEGER, total REAL, created_at TEXT)");
    {
        // A Transaction that is not committed rolls back when destroyed, so the commit belongs
        // inside this scope. One transaction for all rows also spares a commit per insert.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, "INSERT INTO sales VALUES (?, ?, ?, ?)");
        for (const auto& sale : monthInput().summary.sales) {
            // SQLite refuses new bindings on a statement that has run and was not reset.
            insert.reset();
            insert.bind(1, sale.id);
            insert.bind(2, static_cast<int>(sale.payments[0].method));
            insert.bind(3, sale.totalAmount);
            insert.bind(4, sale.createdAt.toIso8601());
            insert.exec();
        }
        transaction.commit();
    }
    for (auto _ : state) {
        // Prepared anew in each iteration, so the time includes compiling the SQL.
        SQLite::Statement query(db, "SELECT method, COUNT(*), SUM(total) FROM sales GROUP BY method");
        // Adding up the groups makes the loop read each result row; column 2, counted from zero,
        // is SUM(total).
        double sum = 0;
        while (query.executeStep()) sum += query.getColumn(2).getDouble();
        benchmark::DoNotOptimize(sum);
    }
}
// Six cells a row, one row every 16 points, each cell one drawText at a fixed place.
void BM_FloorPlainTextPdf(benchmark::State& state) {
    app();
    const auto& input = monthInput();
    // Text conversion and money formatting happen here, before the loop, so only drawing and PDF
    // writing are timed. After the sales, each product adds two rows, 4,000 in all.
    std::vector<std::array<QString, 6>> rows;
    for (const auto& sale : input.summary.sales) {
        rows.push_back({QString::fromStdString(sale.createdAt.toIso8601().substr(0, 16)),
                        QString::fromStdString(sale.id), QString::fromStdString(sale.operatorId),
                        QStringLiteral("Walk-in"), QStringLiteral("Completed"),
                        QString::fromStdString(money::formatGhs(sale.totalAmount))});
    }
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& product : input.products) {
            rows.push_back({QString::fromStdString(product.sku), QString::fromStdString(product.name),
                            QString::number(product.stockOnHand), QString::number(product.reorderLevel),
                            QString::fromStdString(money::formatGhs(product.unitPrice)),
                            QStringLiteral("Ready")});
        }
    }
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope ends the painter first and then the writer. The PDF is finished only
            // when painting ends, so the size of bytes is read after it.
            QPdfWriter writer(&buffer);
            // At 72 dots per inch one unit is one point, so the margins, font size and positions
            // below share a scale. Resolution and layout are set before the painter starts, so the
            // first page has them too.
            writer.setResolution(72);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(32, 32, 32, 32),
                                             QPageLayout::Point));
            QPainter painter(&writer);
            QFont font;
            font.setPixelSize(8);
            painter.setFont(font);
            double y = 0;
            for (const auto& row : rows) {
                // A page takes 46 rows: the last starts at y = 720 and ends exactly at 736, and
                // the next one opens a new page.
                if (y + 16 > 736) {
                    writer.newPage();
                    y = 0;
                }
                // The point gives the text's baseline, hence 12 units down in a row of 16. Columns
                // are 88 apart, so the sixth cell starts at 5 * 88 + 4 = 444.
                for (std::size_t c = 0; c < row.size(); ++c) painter.drawText(QPointF(c * 88.0 + 4, y + 12), row[c]);
                y += 16;
            }
        }
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_FloorPlainTextPdf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// With no fixed iteration count, the library repeats this short query until it has run long enough
// to measure.
BENCHMARK(BM_FloorSqlMonthTotals)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
