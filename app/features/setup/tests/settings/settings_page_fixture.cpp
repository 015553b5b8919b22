/*
 * Puts a real SettingsPage on screen over the shop of SellFixture and drives it as a person would,
 * with mouse clicks and key presses. There is no page until openPage() has run, so page(),
 * resize() and card() need that call first. The steps that change something let events settle
 * before they return, so a test can check the result at once.
 */
#include "features/setup/tests/settings/settings_page_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"

namespace pos::test {

SettingsPageFixture::SettingsPageFixture() : _updater(config()) {
    clock().tickOnEveryRead(1000);  // saves one after another are told apart, as on a real clock
    signInAs(UserRole::owner);
}

// Closed here rather than by the member's own destructor, so that events left over from closing
// run while the updater and the shop still exist.
SettingsPageFixture::~SettingsPageFixture() {
    if (_page) SnackBar::clearAll(_page.get());
    _page.reset();
    settleEvents();
}

void SettingsPageFixture::openPage(QSize size, int initialTab) {
    if (_page) SnackBar::clearAll(_page.get());
    // The new page is built before the assignment destroys the old one, so for a moment both exist
    // on the same controller.
    _page = std::make_unique<SettingsPage>(controller(), _updater, initialTab);
    _page->resize(size);
    _page->show();
    settleEvents();
}

void SettingsPageFixture::resize(int width) {
    _page->resize(width, _page->height());
    settleEvents();
}

void SettingsPageFixture::notify() {
    internals().notify();
    settleEvents();
}

void SettingsPageFixture::setBusy(bool busy) {
    internals().setBusy(busy);
    notify();
}

// Sections not named here fall to the Setup files tab. Ask again after openPage(), which replaces
// the page.
SystemSettingsCard& SettingsPageFixture::card(SystemSettingsSection section) {
    const int tab = section == SystemSettingsSection::payments          ? SettingsPage::payments
                    : section == SystemSettingsSection::discountsTax    ? SettingsPage::discountsTax
                    : section == SystemSettingsSection::devicesPrinters ? SettingsPage::devicesPrinters
                    : section == SystemSettingsSection::languageTheme   ? SettingsPage::display
                    : section == SystemSettingsSection::lan             ? SettingsPage::network
                                                                        : SettingsPage::setupFiles;
    if (_page->currentTab() != tab) {
        _page->setCurrentTab(tab);
        settleEvents();
    }
    return *_page->card(section);
}

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    settleEvents();
}

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    EXPECT_GE(index, 0) << text.toStdString();
    box->setFocus();
    box->showPopup();
    settleEvents();
    QAbstractItemView* view = box->view();
    // Going through the popup makes the box emit activated(), which setCurrentIndex() on the box
    // would not.
    view->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    settleEvents();
}

void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Typing emits textEdited(), which setText() does not.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    settleEvents();
}

}  // namespace pos::test
