// The result panel, ledger, record summary and record dialog over answers of every shape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "design_system/components/desktop_ledger_row.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "providers/hotel/hotel_catalogue.h"
#include "features/hotel/records/hotel_record_views.h"
#include "features/hotel/results/hotel_result_panel.h"
#include "features/hotel/views/hotel_access_state.h"
#include "test_support/scoped_time_zone.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Gives answers of many shapes to the result panel and its views and reads back what they show.
// The fixture keeps one panel in a visible host window; a test sets a state and then asks for the
// body as the type it expects, where null means that another view was chosen. The ledger, single
// record and dashboard tests build their own widgets, because they depend on exact widths or rows.
// The room rows made here serve most of the tests and carry a tenantId, a key the views are
// expected to hide.
JsonMap roomRows(int count) {
    JsonMap rows = JsonMap::array();
    for (int i = 0; i < count; ++i) {
        // Numbers start at 101, and only the first row has a status. The others hold null, so one
        // list covers both a badge and an empty cell.
        rows.push_back(JsonMap{{"id", "room-" + std::to_string(i)},
                               {"roomNumber", std::to_string(101 + i)},
                               {"status", i == 0 ? JsonMap("CHECKED_IN") : JsonMap(nullptr)},
                               {"tenantId", "tenant-1"}});
    }
    return rows;
}

class HotelResultViewsTest : public ::testing::Test {
protected:
    QWidget host;
    // Created as a child of host, which deletes it, so host has to be declared first.
    HotelResultPanel* panel = new HotelResultPanel(&host);

    HotelResultViewsTest() {
        host.resize(1200, 700);
        panel->resize(1200, 700);
        host.show();
    }
    // Gives null when the body is of another type, which is how the tests tell the views apart.
    // Ask again after each setState, since the body may have changed.
    template <typename T>
    T* shown() {
        return qobject_cast<T*>(panel->body());
    }
    OperationalStateView* notice() { return qobject_cast<OperationalStateView*>(panel->body()); }
};

TEST_F(HotelResultViewsTest, NoticesComeFirstInTheirOrder) {
    const HotelWorkspaceAction& rooms = hotelWorkspaceAction("rooms.list");
    struct Case {
        HotelResultState state;
        QString title;
    };
    // The first case sets everything and busy wins. The second drops busy and the error wins over
    // the answer. With nothing set, the invitation is left.
    const std::vector<Case> cases = {
        {{.busy = true, .error = "down", .response = JsonMap::object(), .lastAction = &rooms},
         "Loading live Hotel data"},
        {{.error = "Hotel Management is disabled for this tenant.", .response = JsonMap::object(), .lastAction = &rooms},
         "Hotel request failed"},
        {{}, "Ready for Hotel operations"}};
    for (const Case& c : cases) {
        panel->setState(c.state);
        ASSERT_NE(notice(), nullptr) << c.title.toStdString();
        EXPECT_EQ(notice()->titleLabel()->text(), c.title);
        // The header stays empty under a notice even though the first two states hold an answer
        // and an action.
        EXPECT_EQ(panel->headerText(), "");
    }
    EXPECT_EQ(notice()->titleLabel()->text(), "Ready for Hotel operations");
}

TEST_F(HotelResultViewsTest, CountsAndShapesOfAnswers) {
    const HotelWorkspaceAction& rooms = hotelWorkspaceAction("rooms.list");
    panel->setState({.response = JsonMap{{"rows", JsonMap::array()}}, .lastAction = &rooms});
    EXPECT_EQ(panel->headerText(), "List rooms · 0 records");
    // An empty list still gets the ledger, which shows its own notice inside, rather than a notice
    // of the panel.
    auto* empty = shown<HotelRowsLedger>();
    ASSERT_NE(empty, nullptr);
    auto* notice = empty->findChild<HotelAccessState*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->titleLabel()->text(), "No matching records");

    // The total is preferred to the length of the list: 1 against 25 rows, and with it the
    // singular.
    panel->setState({.response = JsonMap{{"total", 1}, {"rows", roomRows(25)}}, .lastAction = &rooms});
    EXPECT_EQ(panel->headerText(), "List rooms · 1 record");
    // A total that isn't an integer is passed over, so the 25 rows are counted.
    panel->setState({.response = JsonMap{{"total", "many"}, {"rows", roomRows(25)}}, .lastAction = &rooms});
    EXPECT_EQ(panel->headerText(), "List rooms · 25 records");

    // One entry that isn't an object, here 7, is enough to rule out the ledger. The list then
    // appears as a single field holding its JSON text, although both entries are counted. Without
    // an action the title falls back to a general one.
    panel->setState({.response = JsonMap{{"rows", JsonMap::array({JsonMap{{"id", 1}}, 7})}}});
    EXPECT_EQ(panel->headerText(), "Hotel data · 2 records");
    auto* summary = shown<HotelRecordSummary>();
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->fields().size(), 1U);
    EXPECT_EQ(summary->fields()[0], (std::pair<QString, QString>("Rows", R"([{"id":1},7])")));

    // The dashboard follows the action id alone.
    const JsonMap overview = JsonMap{{"todayArrivals", 3}};
    panel->setState({.response = overview, .lastAction = &hotelWorkspaceAction("overview.list")});
    EXPECT_NE(shown<HotelOverviewDashboard>(), nullptr);
    panel->setState({.response = overview, .lastAction = &rooms});
    EXPECT_NE(shown<HotelRecordSummary>(), nullptr);

    // Both keys are hidden ones, so no field remains and the summary reports completion instead of
    // an empty record.
    panel->setState({.response = JsonMap{{"tenantId", "t"}, {"idempotencyKey", "k"}}, .lastAction = &rooms});
    summary = shown<HotelRecordSummary>();
    ASSERT_NE(summary, nullptr);
    auto* done = summary->findChild<HotelAccessState*>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->titleLabel()->text(), "Operation completed");
}

TEST_F(HotelResultViewsTest, LedgerSwitchesToCompactRowsBelowItsWidth) {
    HotelRowsLedger ledger({roomRows(2)[0], roomRows(2)[1]}, "rooms.list");
    ledger.resize(760, 500);
    ledger.show();
    // The layout follows the resize, so events have to be handled before it is read.
    test::settleEvents();
    // 760 pixels is the narrowest wide layout; one pixel less turns it compact.
    EXPECT_TRUE(ledger.isWide());
    // tenantId is left out, and id comes last though it is the first key of each row.
    EXPECT_EQ(ledger.columns(), (std::vector<std::string>{"roomNumber", "status", "id"}));
    ledger.resize(759, 500);
    test::settleEvents();
    EXPECT_FALSE(ledger.isWide());
    ledger.resize(900, 500);
    test::settleEvents();
    ASSERT_EQ(ledger.rows().size(), 2);
    DesktopLedgerRow* first = ledger.rows()[0];
    // The spoken name starts with the record title and then gives each column with its raw value.
    // Only the badge below turns the code into words.
    EXPECT_EQ(first->accessibleName(), "Room 101, Room Number 101, Status CHECKED_IN, Id room-0");
    auto* badge = first->findChild<StatusBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), "Status Checked In");
    EXPECT_EQ(ledger.rows()[1]->findChild<StatusBadge*>(), nullptr);  // a null status is plain "-"

    // Enter on a row opens its record; Enter at once closes it again.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    auto* record = test::waitForDialog<HotelRecordDialog>();
    ASSERT_NE(record, nullptr);
    // The focus starts on the close button, which is what lets the next Enter close the dialog.
    EXPECT_EQ(QApplication::focusWidget(), record->closeButton());
    EXPECT_TRUE(std::any_of(record->summary()->fields().begin(), record->summary()->fields().end(),
                            [](const auto& field) { return field.first == "Room Number"; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<HotelRecordDialog>(), nullptr);
}

TEST_F(HotelResultViewsTest, ALateKeyIsNoColumnButStaysInTheRecord) {
    JsonMap rows = roomRows(40);
    // Index 30 is the 31st row, the first one past the thirty that decide the columns.
    rows[30]["notes"] = "Late checkout agreed";
    HotelRowsLedger ledger(std::vector<JsonMap>(rows.begin(), rows.end()), "rooms.list");
    EXPECT_EQ(std::count(ledger.columns().begin(), ledger.columns().end(), "notes"), 0);
    HotelRecordSummary summary(rows[30], "Hotel record", false);
    EXPECT_TRUE(std::any_of(summary.fields().begin(), summary.fields().end(), [](const auto& field) {
        return field == std::pair<QString, QString>("Notes", "Late checkout agreed");
    }));
}

TEST_F(HotelResultViewsTest, DashboardColumnsAndBalances) {
    // Each pair of widths lies on both sides of a limit, so a limit moved by one pixel fails.
    for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{1160, 4}, {1159, 2}, {720, 2}, {719, 1}}) {
        EXPECT_EQ(HotelOverviewDashboard::columnsFor(width), columns) << width;
    }
    // Keeps the printed update time equal to the 08:05Z given in the answer.
    const test::ScopedTimeZone zone("UTC");
    // The answer is sparse on purpose. The second balance is a bare 4 and must not spoil the
    // first, whose 250050 minor units read 2500.50 under an upper-case currency. Missing counts
    // show as 0.
    HotelOverviewDashboard dashboard(JsonMap{
        {"openFolioBalances", JsonMap::array({JsonMap{{"currencyCode", "ghs"}, {"balanceMinor", 250050}}, 4})},
        {"generatedAt", "2026-07-21T08:05:00Z"}});
    QStringList texts;
    for (auto* label : dashboard.findChildren<ElidedLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("GHS 2500.50"));
    EXPECT_TRUE(texts.contains("0 open folios · GHS"));
    EXPECT_TRUE(texts.contains("Balances remain separated by currency · Updated 2026-07-21 08:05"));
    EXPECT_TRUE(texts.contains("0 rooms in inventory"));
}

TEST_F(HotelResultViewsTest, CopyPutsIndentedJsonOnTheClipboard) {
    const HotelWorkspaceAction& rooms = hotelWorkspaceAction("rooms.list");
    panel->setState({.response = JsonMap{{"rows", roomRows(1)}}, .lastAction = &rooms});
    QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
    // The copy holds the whole answer with an indent of two, including the tenantId that the views
    // hide.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), (JsonMap{{"rows", roomRows(1)}}.dump(2)));
    EXPECT_EQ(test::visibleSnack(&host), "Hotel data copied.");
}

}  // namespace
}  // namespace pos
