// The hotel action form and its confirmation, driven from the keyboard as the front desk does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "providers/hotel/hotel_catalogue.h"
#include "features/hotel/dialogs/hotel_action_dialog.h"
#include "test_support/run_task.h"
#include "test_support/scoped_time_zone.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Drives the hotel form and its confirmation with real key presses and checks the request body
// each one yields. A form test begins with open(), which shows the host window, starts the
// question and stores the dialog it waits for. Keys then go to whichever widget of that dialog has
// the focus, so the focus moves of the form are tested along with its values. finish() takes the
// pending task to its end and returns the body, or nothing when the form was cancelled. The time
// zone and the moment are fixed, which makes dates and keys predictable.
class HotelActionDialogTest : public ::testing::Test {
protected:
    // The sign follows POSIX, so UTC-1 lies one hour east of UTC and 14:00 here is 13:00Z. It
    // stands before now because members are initialised in order of declaration and the local time
    // needs the zone in place.
    const test::ScopedTimeZone zone{"UTC-1"};
    const DateTime now = DateTime::local(2026, 7, 21, 9, 30);
    QWidget host;
    // Points at the form opened last. A test that opens a second form has to fetch its editors
    // again, since those of the first belong to a closed dialog.
    HotelActionDialog* dialog = nullptr;

    // A plain function that hands the task on, not a coroutine, so the form is already on screen
    // when it returns and the caller can press keys at once.
    QCoro::Task<std::optional<JsonMap>> open(const std::string& id) {
        host.resize(1366, 768);
        host.show();
        auto task = askHotelAction(&host, hotelWorkspaceAction(id), now);
        dialog = test::waitForDialog<HotelActionDialog>();
        // An ASSERT can't be used here because it returns without a value, so tests check the
        // dialog for null themselves before they use it.
        EXPECT_NE(dialog, nullptr);
        return task;
    }
    void type(const QString& text) { QTest::keyClicks(test::focused(dialog), text); }
    void ctrlEnter() { QTest::keyClick(test::focused(dialog), Qt::Key_Return, Qt::ControlModifier); }
    QLineEdit* line(const std::string& key) { return qobject_cast<QLineEdit*>(dialog->editor(key)); }
    // Takes the task by reference and moves it out, so a test calls this once for each open().
    static std::optional<JsonMap> finish(QCoro::Task<std::optional<JsonMap>>& task) {
        if (auto* still = test::visibleDialog<HotelActionDialog>()) {
            ADD_FAILURE() << "the form is still open";
            // Rejecting the form gives the waiting task an answer, so a failed test can still run
            // to its end.
            still->reject();
        }
        return test::runTask(std::move(task));
    }
};

TEST_F(HotelActionDialogTest, CreateGuestChecksItsNamesAndKeepsOneKeyOverEveryAttempt) {
    auto task = open("guests.create");
    ASSERT_NE(dialog, nullptr);
    // The key has no editor on the form, yet it turns up in the body below.
    EXPECT_EQ(dialog->editor("idempotencyKey"), nullptr);
    EXPECT_EQ(dialog->editor("guestId"), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), dialog->editor("firstName"));
    EXPECT_EQ(dialog->submitButton()->text(), "Create guest");
    EXPECT_EQ(dialog->hintLine(), "Ctrl+Enter saves · Esc cancels");

    ctrlEnter();
    EXPECT_EQ(dialog->errorFor("firstName"), "First name is required.");
    EXPECT_EQ(dialog->errorFor("lastName"), "Last name is required.");
    EXPECT_TRUE(dialog->isVisible());
    // No field is clicked first: the text reaches the first name only if the focus is there after
    // the failed attempt.
    type("Ama");
    ctrlEnter();  // second failed attempt
    EXPECT_EQ(dialog->errorFor("firstName"), "");
    EXPECT_EQ(dialog->errorFor("lastName"), "Last name is required.");
    // With the first name filled, the failed attempt has to lead to the last name, where the next
    // typed text lands.
    EXPECT_EQ(QApplication::focusWidget(), dialog->editor("lastName"));
    type("Boateng");
    ctrlEnter();
    const std::optional<JsonMap> body = finish(task);
    ASSERT_TRUE(body);
    // The key comes from the moment passed in when the form was opened, so two failed attempts
    // leave it as it was. The comparison is exact: watchlisted is sent as false though untouched,
    // and no other field may appear.
    EXPECT_EQ(*body, (JsonMap{{"idempotencyKey", "desktop-hotel-" + std::to_string(now.microsecondsSinceEpoch())},
                              {"firstName", "Ama"},
                              {"lastName", "Boateng"},
                              {"watchlisted", false}}));
}

TEST_F(HotelActionDialogTest, OperationalSettingsGoIntoOneNestedObject) {
    auto task = open("module.settings.update");
    ASSERT_NE(dialog, nullptr);
    // Nothing is typed, so the body consists of the initial values alone.
    ctrlEnter();
    const std::optional<JsonMap> body = finish(task);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (JsonMap{{"settings",
                               {{"defaultCheckInTime", "14:00"},
                                {"defaultCheckOutTime", "10:00"},
                                {"checkoutRoomStatus", "DIRTY"},
                                {"nightAuditTime", "02:00"},
                                {"businessDatePolicy", "SEQUENTIAL_PROPERTY_LOCAL"},
                                {"folioNumberPrefix", "FOL"},
                                {"housekeepingWorkflowPolicy", "REQUIRED_TURNOVER_TASK"}}}}));
}

TEST_F(HotelActionDialogTest, NumbersAndDatesAreCheckedAsTyped) {
    auto task = open("rates.periods.upsert");
    ASSERT_NE(dialog, nullptr);
    QLineEdit* mask = line("weekdayMask");
    // Clearing the text doesn't move the focus, and type() writes to the focused widget, so the
    // field needs both steps.
    mask->clear();
    mask->setFocus();
    // The letter is refused as it is typed: 12a leaves 12.
    type("12a");
    EXPECT_EQ(mask->text(), "12");
    struct Case {
        std::string key;
        QString text;
        QString message;
    };
    const std::vector<Case> cases = {{"weekdayMask", "1-2", "Enter a whole number."},
                                     {"nightlyRateMinor", "", "Nightly rate (minor units) is required."},
                                     {"startDate", "2026-7-1", "Use YYYY-MM-DD."},
                                     {"ratePlanId", "", "Rate plan ID is required."}};
    // setText puts in text that typing might have stopped, so the check at submit has to catch it.
    for (const Case& c : cases) line(c.key)->setText(c.text);
    ctrlEnter();
    // One attempt marks all four fields, so checking doesn't stop at the first mistake.
    for (const Case& c : cases) EXPECT_EQ(dialog->errorFor(c.key), c.message) << c.key;
    // From 21 July, ten days reach 31 July and twenty more reach 20 August.
    EXPECT_EQ(line("endDate")->text(), "2026-08-20");  // @plus30days
    dialog->reject();
    EXPECT_FALSE(finish(task));
}

TEST_F(HotelActionDialogTest, ReadFormsRunAndSendOnlyWhatIsSet) {
    auto task = open("rooms.list");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->submitButton()->text(), "Run");
    EXPECT_EQ(dialog->hintLine(), "Ctrl+Enter runs · Esc cancels");
    auto* status = qobject_cast<QComboBox*>(dialog->editor("status"));
    ASSERT_NE(status, nullptr);
    // The first entry stands for no choice. Left there, status is absent from the body below,
    // while the page values and includeArchived go out with their initial values.
    EXPECT_EQ(status->itemText(0), "Any / not set");
    EXPECT_NE(status->findText("Out Of Service"), -1);
    ctrlEnter();
    std::optional<JsonMap> body = finish(task);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (JsonMap{{"page", 1}, {"pageSize", 100}, {"includeArchived", false}}));

    task = open("rooms.list");
    status = qobject_cast<QComboBox*>(dialog->editor("status"));
    status->setCurrentIndex(status->findText("Out Of Service"));
    ctrlEnter();
    body = finish(task);
    ASSERT_TRUE(body);
    // The list shows the readable label, but the request carries the code.
    EXPECT_EQ((*body)["status"], "OUT_OF_SERVICE");

    task = open("reservations.availability");
    // The field holds local time without a zone, and the conversion happens on sending: 14:00 on
    // the 21st becomes 13:00Z, and 10:00 on the 22nd becomes 09:00Z.
    EXPECT_EQ(line("checkInAt")->text(), "2026-07-21T14:00:00.000");
    ctrlEnter();
    body = finish(task);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["checkInAt"], "2026-07-21T13:00:00.000Z");
    EXPECT_EQ((*body)["checkOutAt"], "2026-07-22T09:00:00.000Z");

    task = open("rooms.create");
    status = qobject_cast<QComboBox*>(dialog->editor("status"));
    EXPECT_EQ(status->currentText(), "Vacant");
    // A status that starts with a real choice offers no unset entry.
    EXPECT_EQ(status->findText("Any / not set"), -1);
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);  // unchanged: closes without a question
    EXPECT_FALSE(finish(task));
}

TEST_F(HotelActionDialogTest, EscapeAfterAnEditAsksBeforeDiscarding) {
    auto task = open("guests.create");
    ASSERT_NE(dialog, nullptr);
    type("Kwesi");
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    auto* question = test::waitForDialog<AppConfirmationDialog>("hotel-discard-confirmation");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->cancelButton()->text(), "Keep editing");
    EXPECT_EQ(question->confirmButton()->text(), "Discard changes");
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    // Lets the answer of the question reach the form before its state is read.
    test::settleEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(line("firstName")->text(), "Kwesi");

    // The closed question may have taken the active window with it, so the form gets window and
    // focus back before the second Escape.
    QApplication::setActiveWindow(dialog);
    line("firstName")->setFocus();
    QTest::keyClick(line("firstName"), Qt::Key_Escape);
    question = test::waitForDialog<AppConfirmationDialog>("hotel-discard-confirmation");
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    // Discarding gives the same empty result as a plain cancel.
    EXPECT_FALSE(finish(task));
}

TEST_F(HotelActionDialogTest, ConfirmationCancelsOnItsFocusedCancel) {
    host.resize(1366, 768);
    host.show();
    auto answer = confirmHotelAction(&host, hotelWorkspaceAction("reservations.cancel"));
    auto* confirm = test::waitForDialog<HotelConfirmationDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->banner()->messageLabel()->text(), "Cancel this reservation?");
    EXPECT_EQ(confirm->confirmButton()->text(), "Cancel reservation");
    EXPECT_EQ(QApplication::focusWidget(), confirm->cancelButton());
    // Enter presses the focused button, which is Cancel, so a hasty Enter after the question
    // appears changes nothing.
    QTest::keyClick(confirm->cancelButton(), Qt::Key_Return);
    EXPECT_FALSE(test::runTask(std::move(answer)));

    answer = confirmHotelAction(&host, hotelWorkspaceAction("night-audit.commit"));
    confirm = test::waitForDialog<HotelConfirmationDialog>();
    ASSERT_NE(confirm, nullptr);
    // Going ahead takes a deliberate click on the other button, and only then is the answer true.
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(test::runTask(std::move(answer)));
}

}  // namespace
}  // namespace pos
