// The General tab's business information editor and the focused business-profile dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "core_domain/enums/cloud_provisioning_status.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/setup/settings/business_profile_dialog.h"
#include "features/setup/settings/store_preferences_panel.h"
#include "features/setup/settings/store_profile_form.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/receipts/receipt_text.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

using test::SettingsPageFixture;

// Another editor saves the profile behind the page's back.
void saveElsewhere(SettingsPageFixture& f, const std::string& name) {
    // The fingerprint is read just before the save, so this save counts as up to date. A form
    // opened earlier still holds the older one, and its next save is refused as stale.
    StoreProfileInput input{.expectedFingerprint = f.controller().backOffice().storeProfileEditFingerprint(), .name = name};
    // The input starts with only a name, so the stored email is copied over to keep it from going
    // in blank.
    input.email = f.controller().storeProfile().email.value_or("");
    // A failed ASSERT in a helper leaves only the helper. The calling test carries on, but it is
    // still marked as failed.
    ASSERT_TRUE(test::ControllerFixture::run(f.controller().backOffice().saveStoreProfile(input)))
        << f.controller().statusMessage();
}

// The save button follows edits, not validity. Faulty values leave it enabled, and it is the press
// that gets refused.
TEST(StorePreferences, SaveWaitsForAnEditAndFieldsStopAtTheirLimits) {
    SettingsPageFixture f;
    f.openPage();
    StorePreferencesPanel& panel = *f.page().storePreferences();
    EXPECT_FALSE(panel.saveButton()->isEnabled());
    QLineEdit* name = panel.fields().name;
    // The name is refused whole rather than cut; the other fields stop at their limits.
    test::retype(name, QString(121, QLatin1Char('k')));
    EXPECT_EQ(name->text().size(), 121);
    EXPECT_TRUE(panel.fields().nameError->isShown());
    EXPECT_EQ(panel.fields().nameError->text(), "Business name cannot exceed 120 characters.");
    // The name is too long at this point, yet the button is enabled, because the form only has to
    // differ from the stored profile.
    EXPECT_TRUE(panel.saveButton()->isEnabled());
    EXPECT_TRUE(panel.unsavedText()->isVisible());
    test::retype(panel.fields().taxLabel, QString(81, QLatin1Char('t')));
    // The 81st character is dropped. The limit in this tab is 80, while the dialog stops the same
    // field at 60.
    EXPECT_EQ(panel.fields().taxLabel->text().size(), 80);

    test::retype(panel.fields().email, "a@b");
    EXPECT_TRUE(panel.fields().emailError->isShown());
    EXPECT_EQ(panel.fields().emailError->text(), "Enter a valid email address.");
    test::click(panel.saveButton());
    // The name and the email are both wrong here, and the stored name has to stay as it was.
    EXPECT_NE(f.controller().storeProfile().name, name->text().toStdString()) << "a failing check saves nothing";

    test::retype(panel.fields().email, "owner@akwaaba.test");
    test::retype(name, "Akwaaba Provisions");
    EXPECT_FALSE(panel.fields().nameError->isShown());
    test::click(panel.saveButton());
    // Saving runs on after the click, so the test waits for it to end before it reads the profile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isSaving(); }));
    EXPECT_EQ(f.controller().storeProfile().name, "Akwaaba Provisions");
    EXPECT_FALSE(panel.isDirty());
    EXPECT_EQ(test::visibleSnack(&f.page()), "Business information saved.");
}

// This test builds the page over a shop made by onboarding instead of the usual page fixture, so
// the stored values are those that onboarding wrote.
TEST(StorePreferences, AnOnboardedShopHoldsOnlyWhatTheOwnerTypedAndTheRegisterFollowsARename) {
    test::RealShop shop;
    // The updater is declared before the page that refers to it. Locals are destroyed in reverse
    // order, so it outlives the page.
    AppUpdaterService updater(shop.config());
    SettingsPage page(shop.controller(), updater);
    page.resize(1366, 768);
    page.show();
    test::settleEvents();
    StorePreferencesPanel& panel = *page.storePreferences();
    EXPECT_EQ(panel.fields().phone->text().toStdString(), test::RealShop::ownerInput().phone);
    EXPECT_TRUE(panel.fields().mobileMoney->text().isEmpty());
    // A mobile money number the owner never gave is stored as missing, not as an empty or made-up
    // value.
    EXPECT_FALSE(shop.controller().storeProfile().mobileMoneyNumber.has_value());

    const std::string first = test::RealShop::ownerInput().storeName;
    // The register's first label is made from the shop name followed by " POS Terminal". The
    // rename below has to change it in the same way.
    EXPECT_EQ(shop.controller().receiptText().terminalLabel(), first + " POS Terminal");
    test::retype(panel.fields().name, QStringLiteral("Sankofa Corner Shop"));
    test::click(panel.saveButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isSaving(); }));
    ASSERT_EQ(shop.controller().storeProfile().name, "Sankofa Corner Shop") << shop.controller().statusMessage();
    EXPECT_EQ(shop.controller().receiptText().terminalLabel(), "Sankofa Corner Shop POS Terminal");
    // The label is read from the repository as well as from the controller, which proves that it
    // was saved and not only changed in memory.
    EXPECT_EQ(shop.internals().repository->getTerminalProfile()->deviceLabel, "Sankofa Corner Shop POS Terminal");

    // A label someone chose is theirs: a rename leaves it.
    ControllerContext& ctx = shop.internals();
    // "Front till" does not follow the pattern of shop name and " POS Terminal". It is set in the
    // context and in the repository, so that both agree before the next rename.
    ctx.terminalProfile = ctx.terminalProfile.copyWith({.deviceLabel = "Front till"});
    ctx.repository->saveTerminalProfile(ctx.terminalProfile);
    test::retype(panel.fields().name, QStringLiteral("Sankofa Provisions"));
    test::click(panel.saveButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isSaving(); }));
    EXPECT_EQ(shop.controller().receiptText().terminalLabel(), "Front till");
    // Removes the messages left by the saves while the page they belong to still exists.
    SnackBar::clearAll(&page);
}

TEST(StorePreferences, AStaleInlineSaveReloadsTheLatestValues) {
    SettingsPageFixture f;
    f.openPage();
    StorePreferencesPanel& panel = *f.page().storePreferences();
    // The edit has to come before the save elsewhere. It makes the form dirty, and that keeps the
    // other editor's change from replacing the typed phone number.
    test::retype(panel.fields().phone, "0244000111");
    saveElsewhere(f, "Osu Corner Shop");
    test::settleEvents();
    EXPECT_EQ(panel.fields().phone->text(), "0244000111") << "a dirty form keeps its edits";
    // The form was filled before the other save, so this one is refused. The stored values then
    // replace the edits and the form counts as unedited again.
    test::click(panel.saveButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isSaving(); }));
    EXPECT_EQ(panel.saveError(),
              "The business profile changed elsewhere. Latest values were reloaded; review them before saving.");
    EXPECT_TRUE(panel.errorBanner()->isVisible());
    EXPECT_EQ(panel.fields().name->text(), "Osu Corner Shop");
    EXPECT_FALSE(panel.isDirty());
}

// The steps share one open dialog. Its first save is refused as stale, and the reload that follows
// gives a known state from which the discard question is tested.
TEST(StorePreferences, TheDialogLimitsReloadsAndAsksBeforeDiscarding) {
    SettingsPageFixture f;
    f.openPage();
    QMenu* menu = f.page().storePreferences()->moreButton()->menu();
    ASSERT_NE(menu, nullptr);
    // Triggers the first menu entry directly, without opening the menu on screen.
    menu->actions().at(0)->trigger();
    auto* dialog = test::waitForDialog<BusinessProfileDialog>(QStringLiteral("business-profile-dialog"));
    ASSERT_NE(dialog, nullptr);
    test::retype(dialog->fields().taxLabel, QString(61, QLatin1Char('t')));
    EXPECT_EQ(dialog->fields().taxLabel->text().size(), 60);
    // The footer is a QPlainTextEdit, which has no maximum length of its own as a QLineEdit has.
    // The keys are typed one by one to show that the limit of 180 holds while typing.
    dialog->fields().footer->setFocus();
    QTest::keyClicks(dialog->fields().footer, QString(181, QLatin1Char('f')));
    EXPECT_EQ(dialog->fields().footer->toPlainText().size(), 180);

    // The dialog is already open here, so its copy of the profile becomes out of date.
    saveElsewhere(f, "Makola Traders");
    test::click(dialog->saveButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isSaving(); }));
    EXPECT_EQ(dialog->errorText(), "Store profile changed while this editor was open. Latest values were reloaded; "
                                   "review them before saving.");
    EXPECT_EQ(dialog->fields().name->text(), "Makola Traders");

    // After an edit, Escape asks first; "Keep editing" leaves it open.
    test::retype(dialog->fields().phone, "0302123456");
    QTest::keyClick(dialog->fields().phone, Qt::Key_Escape);
    auto* ask = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("discard-business-profile"));
    ASSERT_NE(ask, nullptr);
    test::click(ask->cancelButton());
    EXPECT_TRUE(dialog->isVisible());
    // The question took over as the active window. The dialog has to become active again, or
    // setFocus would not give the phone field the keyboard focus that the second Escape needs.
    QApplication::setActiveWindow(dialog);
    dialog->fields().phone->setFocus();
    test::settleEvents();
    QTest::keyClick(dialog->fields().phone, Qt::Key_Escape);
    ask = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("discard-business-profile"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->confirmButton()->text(), "Discard changes");
    test::click(ask->confirmButton());
    // The dialog may close a little after the click, so the test waits until no such dialog is
    // visible.
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<BusinessProfileDialog>() == nullptr; }));
}

// On a short screen the form scrolls; no field is squeezed under its own height, and the last one can be reached whole.
TEST(StorePreferences, TheDialogScrollsOnAShortScreenWithEveryFieldWhole) {
    SettingsPageFixture f;
    f.openPage({1024, 600});
    f.page().storePreferences()->moreButton()->menu()->actions().at(0)->trigger();
    auto* dialog = test::waitForDialog<BusinessProfileDialog>(QStringLiteral("business-profile-dialog"));
    ASSERT_NE(dialog, nullptr);
    StoreProfileFields& fields = dialog->fields();
    for (QWidget* field : std::initializer_list<QWidget*>{fields.name, fields.phone, fields.email, fields.address,
                                                          fields.mobileMoney, fields.taxLabel, fields.taxNumber}) {
        // The size hint is the height the widget asks for. A layout that squeezed the form into
        // the short window, instead of letting it scroll, would go below it.
        EXPECT_GE(field->height(), field->sizeHint().height()) << field->accessibleName().toStdString();
    }
    EXPECT_EQ(fields.name->width(), fields.address->width());
    EXPECT_EQ(fields.phone->y(), fields.email->y()) << "the pairs stand side by side at this width";
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The form must really be taller than its viewport. If it fitted, the scroll check below would
    // pass without proving anything.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The footer's position is converted to viewport coordinates after scrolling, so it can be
    // compared directly with the visible rectangle.
    const QRect footer(fields.footer->mapTo(scroll->viewport(), QPoint()), fields.footer->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(footer)) << "the footer is whole at the end of the scroll";
}

// Stored details longer than their fields open at their start, in the tab and in the focused dialog.
TEST(StorePreferences, LongStoredDetailsShowFromTheirStart) {
    SettingsPageFixture f;
    // The long values are saved before the page opens, so the fields receive them on loading and
    // not through typing, which would leave the cursor at the end.
    StoreProfileInput input{.expectedFingerprint = f.controller().backOffice().storeProfileEditFingerprint(),
                            .name = "Auntie Akosua Mensah-Bonsu Provisions, Cosmetics and General Merchandise Limited"};
    input.email = "akosua.mensah-bonsu.provisions.and.cosmetics@example-merchandise.com.gh";
    input.address = "Shop 14, Third Ridge Link, behind the Methodist Church, Kwabenya, Greater Accra";
    ASSERT_TRUE(test::ControllerFixture::run(f.controller().backOffice().saveStoreProfile(input)))
        << f.controller().statusMessage();
    f.openPage();
    StoreProfileFields& tab = f.page().storePreferences()->fields();
    // Setting a long text can leave a line edit scrolled to its end, which would hide the start of
    // the name. Only fields with long stored values are listed.
    test::expectFieldsShowTextFromStart({tab.name, tab.email});
    f.page().storePreferences()->moreButton()->menu()->actions().at(0)->trigger();
    auto* dialog = test::waitForDialog<BusinessProfileDialog>(QStringLiteral("business-profile-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The name has the focus, its text selected whole to be typed over.
    test::expectFieldsShowTextFromStart({dialog->fields().email, dialog->fields().address});
}

TEST(StorePreferences, ACloudLinkedShopOpensNoEditor) {
    SettingsPageFixture f;
    f.openPage();
    // No notify follows, so the page has not been told of the link. The refusal must therefore
    // come from a check made when the menu entry is used.
    f.internals().terminalProfile.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    f.page().storePreferences()->moreButton()->menu()->actions().at(0)->trigger();
    // Events are settled first, so that a dialog opened by mistake would already be visible to the
    // next check.
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<BusinessProfileDialog>(), nullptr);
    EXPECT_EQ(test::visibleSnack(&f.page()),
              "Business profile, receipt and tax details for this cloud-linked shop are managed in Tenant Admin.");
}

// One banner serves both reasons, and its accessible description tells which one applies.
TEST(StorePreferences, EditingPausesWhileBusyOrWithoutPermission) {
    SettingsPageFixture f;
    f.openPage();
    StorePreferencesPanel& panel = *f.page().storePreferences();
    EXPECT_FALSE(panel.unavailableBanner()->isVisible());
    f.setBusy(true);
    EXPECT_TRUE(panel.unavailableBanner()->isVisible());
    EXPECT_FALSE(panel.fields().name->isEnabled());
    EXPECT_EQ(panel.unavailableBanner()->accessibleDescription(), "Finish the current action before editing.");
    // The busy state is ended before the cashier signs in, so that the missing permission is the
    // only reason left for the banner.
    f.setBusy(false);
    f.signInAs(UserRole::cashier);
    f.notify();
    EXPECT_EQ(panel.unavailableBanner()->accessibleDescription(), "Manager permission is required to edit store settings.");
}

}  // namespace
}  // namespace pos
