// A basket charged to a guest's room from the sell screen: two scans, "Post to room", the stay found by search,
// the confirmation that waits for a deliberate press, one posting to the hotel and the receipt preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <nlohmann/json.hpp>

#include "design_system/foundation/elided_label.h"
#include "features/post_to_room/post_to_room_dialogs.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/sell/sell_page.h"
#include "providers/controller_context.h"
#include "providers/hotel/post_to_room.h"
#include "providers/hotel/tests/hotel_fixture.h"
#include "providers/sell/sell_flow.h"
#include "test_support/fake_receipt_print_backend.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Requests to this route are counted to tell whether a charge went out: none after a cancelled
// confirmation, one after a confirmed press.
const QString kPostingRoute = QStringLiteral("/api/domain/hotel/folios/pos/post");

// Drives a real SellPage with key and mouse events against the fake cloud and a fake printer, so a
// test passes through the same widgets as a cashier.
class PostToRoomScreenTest : public ::testing::Test {
protected:
    // The products and the second stay are put in place before goOnline and refresh, and the page
    // is built last, so it opens on a till that already has both.
    void SetUp() override {
        h.till().signInAs(UserRole::manager);
        // With tax off and no default discount the total is the plain sum of the prices: 5.00 +
        // 7.50 = 12.50, the amount the dialogs are checked for.
        h.till().changeSettings([](SystemSettings& s) {
            s.taxMode = TaxMode::off;
            s.defaultDiscountRate = 0;
        });
        ControllerContext& ctx = h.till().internals();
        ctx.storeProfile = ctx.storeProfile.copyWith({.name = "Adom Lodge"});
        h.till().addProduct("tea", 5.0, 10, "7001");
        h.till().addProduct("bread", 7.5, 10, "7002");
        // The second stay differs from the fixture's folio-101 in room, folio and guest, so
        // searching for "smith" has exactly one row to keep.
        JsonMap second = test::FakeCloud::hotelTarget("folio-202", "202", "stay-202");
        second["reservation"]["primaryGuest"]["lastName"] = "Smith";
        h.cloud().hotel().targets.push_back(second);
        h.goOnline();
        h.refresh();
        page = std::make_unique<SellPage>(h.controller());
        page->resize(1920, 1080);
        page->show();
        // QApplication::focusWidget() reports focus only within the active window, and the tests
        // check which field or button holds it.
        QApplication::setActiveWindow(page.get());
        h.till().internals().notify();
        test::settleEvents();
    }
    // The page and its dialogs go first, while the fake printing is still installed; then the
    // former factory is put back, so that later tests in the same process do not reach a printer
    // that died with this fixture.
    void TearDown() override {
        test::closePageAndDialogs(page);
        setReceiptPrintBackendFactory(systemPrinting);
    }
    // Works like a keyboard scanner: the digits are typed into the scan field and Return ends the
    // code. Events are settled before returning, so the next line of a test sees the updated
    // basket.
    void scan(const QString& code) {
        QLineEdit* field = page->scanField();
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
        test::settleEvents();
    }
    // An absent line and a hidden one both give an empty string.
    QString postReason() {
        auto* line = page->findChild<ElidedLabel*>("payment-action-post-to-room-reason");
        return line && line->isVisible() ? line->text() : QString();
    }
    QPushButton* postButton() { return page->findChild<QPushButton*>("payment-action-post-to-room-button"); }
    // Needs an enabled button, because a disabled one ignores the click and no lookup appears;
    // scan an item first. Callers check the result for null.
    HotelPostToRoomLookupDialog* openLookup() {
        QTest::mouseClick(postButton(), Qt::LeftButton);
        return test::waitForDialog<HotelPostToRoomLookupDialog>();
    }
    // Selecting all and pressing Backspace clears the previous query first; an empty text
    // therefore leaves the field empty and brings the full list back.
    void search(HotelPostToRoomLookupDialog* lookup, const QString& text) {
        lookup->searchField()->selectAll();
        QTest::keyClick(lookup->searchField(), Qt::Key_Backspace);
        QTest::keyClicks(lookup->searchField(), text);
    }

    test::HotelFixture h;
    test::FakeReceiptPrintBackend printer;
    // The call installs the fake factory and returns the one it replaces, which is kept for
    // TearDown. Being a member initializer, it runs before SetUp builds the page. Each backend
    // handed out forwards to the one printer the fixture owns.
    ReceiptPrintBackendFactory systemPrinting = setReceiptPrintBackendFactory([this](QWidget*) {
        return std::unique_ptr<ReceiptPrintBackend>(std::make_unique<test::ForwardingPrintBackend>(printer));
    });
    // Declared after h so that it is destroyed before it: the page works on h's controller.
    std::unique_ptr<SellPage> page;
};

// Goes through the dialogs twice with one basket: the first pass ends at Cancel and must change
// nothing, the second is confirmed and must post.
TEST_F(PostToRoomScreenTest, TheCashierFindsTheRoomConfirmsAndPostsOnce) {
    ASSERT_NE(postButton(), nullptr);
    EXPECT_FALSE(postButton()->isEnabled());
    EXPECT_EQ(postReason(), "Add an item before posting to a room.");
    scan("7001");
    scan("7002");
    ASSERT_TRUE(postButton()->isEnabled());

    HotelPostToRoomLookupDialog* lookup = openLookup();
    ASSERT_NE(lookup, nullptr);
    auto* frameSubtitle = lookup->findChild<ElidedLabel*>();
    ASSERT_NE(frameSubtitle, nullptr);
    QStringList texts;
    // The subtitle is looked for among all labels of the dialog, and one of them must match the
    // whole text, property label and total included.
    for (auto* label : lookup->findChildren<ElidedLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString(h.controller().activeHotelPropertyLabel()) + " · GHS 12.50"));
    EXPECT_TRUE(QString::fromStdString(h.controller().activeHotelPropertyLabel()).startsWith("Adom Lodge · "));
    EXPECT_EQ(QApplication::focusWidget(), lookup->searchField());
    EXPECT_EQ(lookup->countText(), "2 active rooms");
    // Typed in lower case although the guest is "Smith", so the match must ignore case.
    search(lookup, "smith");
    EXPECT_EQ(lookup->countText(), "1 active room");
    search(lookup, "xyz");
    EXPECT_EQ(lookup->countText(), "0 active rooms");
    EXPECT_TRUE(lookup->emptyState()->isVisible());
    search(lookup, "");
    ASSERT_EQ(lookup->shownRows().size(), 2);
    QWidget* row = lookup->findChild<QWidget*>("hotel-post-to-room-target-folio-101");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName(), "Room 101, folio FOL-101, stay RSV-101");
    QTest::mouseClick(row, Qt::LeftButton);

    auto* confirm = test::waitForDialog<HotelPostToRoomConfirmationDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->question(), "Post GHS 12.50 to Room 101?");
    EXPECT_EQ(QApplication::focusWidget(), confirm->cancelButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Enter at once sends nothing
    test::settleEvents();
    // Cancelling leaves both sides as they were: nothing posted, and the two lines still in the
    // basket.
    EXPECT_TRUE(h.cloud().requestsTo(kPostingRoute).empty());
    EXPECT_EQ(h.till().sell().cart().lines().size(), 2U);

    // The basket survived the cancelled pass, so the button is still enabled and a new lookup can
    // be opened without scanning again.
    lookup = openLookup();
    ASSERT_NE(lookup, nullptr);
    QTest::mouseClick(lookup->findChild<QWidget*>("hotel-post-to-room-target-folio-101"), Qt::LeftButton);
    confirm = test::waitForDialog<HotelPostToRoomConfirmationDialog>();
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    auto* receipt = test::waitForDialog<ReceiptPreviewDialog>();
    ASSERT_NE(receipt, nullptr) << h.controller().statusMessage();
    // The count covers both passes, so one request means that the cancelled pass added none and
    // the confirmed press was not sent twice.
    EXPECT_EQ(h.cloud().requestsTo(kPostingRoute).size(), 1U);
    EXPECT_TRUE(receipt->summaryTexts().join("\n").contains("Post to room")) << receipt->summaryTexts().join("|").toStdString();
    QTest::keyClick(receipt, Qt::Key_Escape);
    test::settleEvents();
    // A posted basket is finished: the cart is empty and the button is back to its first state,
    // with the same reason, so the same sale cannot be charged again.
    EXPECT_TRUE(h.till().sell().cart().isEmpty());
    EXPECT_FALSE(postButton()->isEnabled());
    EXPECT_EQ(postReason(), "Add an item before posting to a room.");
}

TEST_F(PostToRoomScreenTest, EscapeInTheLookupOpensNoConfirmation) {
    scan("7001");
    HotelPostToRoomLookupDialog* lookup = openLookup();
    ASSERT_NE(lookup, nullptr);
    QTest::keyClick(lookup->searchField(), Qt::Key_Escape);
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<HotelPostToRoomLookupDialog>(), nullptr);
    EXPECT_EQ(test::visibleDialog<HotelPostToRoomConfirmationDialog>(), nullptr);
    EXPECT_EQ(h.till().sell().cart().lines().size(), 1U);
}

// A till window smaller than its screen: the lookup takes its height from the window it opens over, so Cancel is
// whole on the dialog rather than cut off below it.
TEST_F(PostToRoomScreenTest, TheLookupFitsAWindowSmallerThanTheScreen) {
    QWidget till;
    // On a lower screen the screen itself could limit the dialog's height, and the test would no
    // longer show that the 600-pixel window does.
    ASSERT_GT(till.screen()->availableGeometry().height(), 700) << "the screen must be taller than the window";
    till.resize(1024, 600);
    till.show();
    // Built directly over the small window, since the fixture's own page is 1920 by 1080.
    auto* lookup = new HotelPostToRoomLookupDialog("Adom Lodge", h.controller().postToRoom().hotelPostToRoomTargets(),
                                                   12.5, &till);
    lookup->setAttribute(Qt::WA_DeleteOnClose);
    lookup->open();
    ASSERT_EQ(test::waitForDialog<HotelPostToRoomLookupDialog>(), lookup);
    auto* cancel = lookup->findChild<QPushButton*>("hotel-post-to-room-lookup-cancel");
    ASSERT_NE(cancel, nullptr);
    // The button's rectangle is moved into the body's coordinates, whatever widgets lie between
    // them; contains() then fails if even its lowest row of pixels is outside.
    const QRect shown(cancel->mapTo(lookup->body(), QPoint()), cancel->size());
    EXPECT_TRUE(lookup->body()->rect().contains(shown)) << shown.bottom() << " below " << lookup->body()->height();
    QTest::mouseClick(cancel, Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<HotelPostToRoomLookupDialog>(), nullptr);
}

}  // namespace
}  // namespace pos
