// The Setup files tab's "Link register" panel: saving a setup file, and joining from one behind the replace
// question and the local login prompt.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include <qcoro/qcorotask.h>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/sync_banner.h"
#include "features/setup/compact_panels.h"
#include "features/setup/settings/link_register_panel.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/tests/onboarding_shop.h"

namespace pos {
namespace {

// Every test gets its own shop, page and panel, so nothing carries over between tests. The panel's
// file chooser is replaced by one that opens no window: it records what the panel asked for in
// `requests` and hands back `answer` as the picked path. A test steers the panel by setting
// `answer` before the click.
class LinkRegister : public ::testing::Test {
protected:
    // The order matters: the shop is set up before the page opens, and the chooser goes in last
    // because the panel is reached through the open page.
    void SetUp() override {
        test::completeOnboarding(f.controller());  // only a set-up shop writes setup files
        f.openPage({1366, 768}, SettingsPage::setupFiles);
        panel().setFileChooser([this](const CsvFileRequest& request) -> QCoro::Task<QString> {
            requests.push_back(request);
            QString chosen = answer;  // a copy: returning the member itself would move it away
            co_return chosen;
        });
    }
    LinkRegisterPanel& panel() { return *f.page().linkRegisterPanel(); }
    // The label is the lookup key and the found row is dereferenced unchecked, so it must match a
    // row's label exactly.
    QString value(const char* label) { return panel().row(QString::fromLatin1(label))->data().value; }

    test::SettingsPageFixture f;
    // One entry for each chooser call, oldest first, so `back()` is the latest request.
    std::vector<CsvFileRequest> requests;
    // Starts empty, which the panel takes as a cancelled dialog. Once set it stays, so later
    // clicks pick the same path.
    QString answer;
};

TEST_F(LinkRegister, SaveFileWritesTheSetupFileAndPausesWhileBusy) {
    EXPECT_EQ(value("Last export"), "-");
    EXPECT_EQ(value("Last import"), "-");

    // A cancelled save dialog writes nothing and says nothing.
    test::click(panel().saveButton());
    // Asserted rather than expected, because the lines below index `requests[0]`.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save setup file");
    EXPECT_TRUE(requests[0].save);
    EXPECT_TRUE(requests[0].filter.contains("*.json"));
    EXPECT_TRUE(requests[0].suggestedName.contains("-device-setup-") && requests[0].suggestedName.endsWith(".json")) << requests[0].suggestedName.toStdString();
    EXPECT_EQ(test::visibleSnack(&f.page()), "");

    const std::filesystem::path path = f.dataFolder() / "second-till.json";
    answer = QString::fromStdString(path.string());
    test::click(panel().saveButton());
    // The save runs in a coroutine and may finish after the click returns, so the test waits for
    // the snack before it looks at the file and the row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleSnack(&f.page()).isEmpty(); }));
    EXPECT_EQ(test::visibleSnack(&f.page()), "Setup file saved. Copy it to the second register.")
        << test::visibleSnack(&f.page()).toStdString();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(value("Last export"), "Saved");
    EXPECT_EQ(panel().row("Last export")->data().tone, StatusTone::success);

    // Being busy disables both buttons, but only the save button changes its text. Clearing it
    // must bring back the old label and both buttons.
    f.setBusy(true);
    EXPECT_EQ(panel().saveButton()->text(), "Save paused");
    EXPECT_FALSE(panel().saveButton()->isEnabled());
    EXPECT_EQ(panel().importButton()->text(), "Import file");
    EXPECT_FALSE(panel().importButton()->isEnabled());
    f.setBusy(false);
    EXPECT_EQ(panel().saveButton()->text(), "Save file");
    EXPECT_TRUE(panel().importButton()->isEnabled());
}

// The prompt is a coroutine that opens its dialog and then waits for the person. The test keeps
// the unfinished task in `prompt`, drives the dialog, and collects the result at the end.
TEST_F(LinkRegister, TheLoginPromptChecksNameAndPinInOrder) {
    auto prompt = panel().promptLinkedRegisterOperator();
    auto* dialog = test::waitForDialog<LinkedRegisterLoginDialog>(QStringLiteral("linked-login-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accessibleName(), "Create local login for linked register");
    EXPECT_EQ(test::focused(dialog), dialog->nameField());

    struct Case {
        const char* name;
        const char* pin;
        const char* confirmation;
        const char* error;
    };
    // Each row breaks a single rule. Three spaces count as no name, and "123" is confirmed
    // correctly so that only its length is wrong. In the last row both PINs have four digits and
    // differ only in the final one.
    const Case cases[] = {{"   ", "1234", "1234", "Operator name is required."},
                          {"Ama Mensah", "123", "123", "PIN must be exactly 4 digits."},
                          {"Ama Mensah", "", "", "PIN must be exactly 4 digits."},
                          {"Ama Mensah", "1234", "1235", "PIN and confirmation do not match."}};
    for (const Case& c : cases) {
        // All three fields are typed anew because the dialog stays open and keeps the previous
        // row's text. Without this the blank name of the first row would spoil the second.
        test::retype(dialog->nameField(), QString::fromLatin1(c.name));
        test::retype(dialog->pinField(), QString::fromLatin1(c.pin));
        test::retype(dialog->confirmField(), QString::fromLatin1(c.confirmation));
        QTest::keyClick(dialog->confirmField(), Qt::Key_Return);  // Enter in the confirmation submits
        test::settleEvents();
        EXPECT_EQ(dialog->errorText(), c.error) << c.name << "/" << c.pin << "/" << c.confirmation;
        EXPECT_TRUE(dialog->errorBanner()->isVisible());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->pinField()->text(), c.pin);  // what was typed stays
    }

    // Letters and a fifth digit do not go in; the name loses its outer spaces.
    test::retype(dialog->pinField(), QStringLiteral("12a345"));
    // Of "12a345" the letter is refused and 1, 2, 3, 4 fill the field, so the 5 finds no room.
    EXPECT_EQ(dialog->pinField()->text(), "1234");
    EXPECT_EQ(dialog->pinField()->echoMode(), QLineEdit::Password);
    test::retype(dialog->confirmField(), QStringLiteral("1234"));
    test::retype(dialog->nameField(), QStringLiteral("  Ama Mensah  "));
    // Enter submits from the confirmation field only; here it must leave the prompt open, or the
    // click on Continue below would have nothing to press.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);  // Next moves to the PIN
    EXPECT_EQ(test::focused(dialog), dialog->pinField());
    test::click(dialog->continueButton());
    // Runs the event loop until the task ends, so the dialog must already have been answered. The
    // task can only be moved, not copied.
    const std::optional<LinkedRegisterOperatorInput> input = QCoro::waitFor(std::move(prompt));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->operatorName, "Ama Mensah");
    EXPECT_EQ(input->pin, "1234");

    // Escape gives nothing.
    auto cancelled = panel().promptLinkedRegisterOperator();
    // The first dialog is finished with, so the pointer is reused for the second prompt's dialog.
    dialog = test::waitForDialog<LinkedRegisterLoginDialog>(QStringLiteral("linked-login-dialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(cancelled)).has_value());
}

// Three passes over the same import, each getting one step further: stopped at the question,
// stopped at the login, then carried through. The file comes from this register's own save, and
// `answer` still names it when the import asks for a path.
TEST_F(LinkRegister, ImportOnARegisterWithDataAsksBeforeReplacing) {
    const std::filesystem::path path = f.dataFolder() / "shop-setup.json";
    answer = QString::fromStdString(path.string());
    test::click(panel().saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(path); }));
    // Drops the message of the save. Otherwise the check for an empty snack would fail, and the
    // wait for the join's message would end at once on the old text.
    SnackBar::clearAll(&f.page());
    // The replace question depends on this, so the test stops here if the shop holds no data.
    ASSERT_TRUE(f.controller().shopJoining().hasActiveLocalDataBeforeImport());

    // Cancel at the question: no login prompt, no import.
    test::click(panel().importButton());
    // The save above made the first request, so the import's is the last one and not
    // `requests[0]`.
    EXPECT_EQ(requests.back().title, "Import setup file");
    EXPECT_FALSE(requests.back().save);
    auto* question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("replace-register-setup"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->accessibleName(), "Replace this register setup?");
    EXPECT_EQ(question->confirmButton()->text(), "Import and replace");
    test::click(question->cancelButton());
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<AppConfirmationDialog>() == nullptr; }));
    // Gives a login prompt that was wrongly queued the chance to open before its absence is
    // checked.
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<LinkedRegisterLoginDialog>(), nullptr);
    EXPECT_EQ(value("Last import"), "-");

    // Confirmed, then the login prompt cancelled: still nothing imported.
    test::click(panel().importButton());
    question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("replace-register-setup"));
    ASSERT_NE(question, nullptr);
    test::click(question->confirmButton());
    auto* login = test::waitForDialog<LinkedRegisterLoginDialog>(QStringLiteral("linked-login-dialog"));
    ASSERT_NE(login, nullptr);
    test::click(login->cancelButton());
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<LinkedRegisterLoginDialog>() == nullptr; }));
    test::settleEvents();
    EXPECT_EQ(value("Last import"), "-");
    EXPECT_EQ(test::visibleSnack(&f.page()), "");

    // All the way: the join runs and its outcome shows.
    test::click(panel().importButton());
    question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("replace-register-setup"));
    ASSERT_NE(question, nullptr);
    test::click(question->confirmButton());
    login = test::waitForDialog<LinkedRegisterLoginDialog>(QStringLiteral("linked-login-dialog"));
    ASSERT_NE(login, nullptr);
    test::retype(login->nameField(), QStringLiteral("Efua Owusu"));
    test::retype(login->pinField(), QStringLiteral("2468"));
    test::retype(login->confirmField(), QStringLiteral("2468"));
    // Ctrl+Enter submits as well; the plain Enter is covered by the login prompt test.
    QTest::keyClick(login->confirmField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleSnack(&f.page()).isEmpty(); }));
    // Compared with the controller's own message rather than a fixed text, so the check holds for
    // whatever outcome is reported. The row below tells whether the join succeeded.
    EXPECT_EQ(test::visibleSnack(&f.page()).toStdString(), f.controller().statusMessage());
    EXPECT_EQ(value("Last import"), "Imported") << f.controller().statusMessage();
}

}  // namespace
}  // namespace pos
