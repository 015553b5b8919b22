/*
 * Sends wheel events at fields in a scrolling form and reads back field values, scroll position
 * and focus. The form struct builds the widgets and sends the events, and the test moves the focus
 * between them, because focus decides whether a notch of the wheel scrolls the form or changes a
 * value.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include "design_system/foundation/plain_scroll_area.h"
#include "widget_test_support.h"

namespace pos {
namespace {

// A tall form in a scroll area: a text field to type in, then a choice and a number the wheel passes over.
struct ScrollingForm {
    QScrollArea* scroll = plainScrollArea();
    QLineEdit* name = new QLineEdit;
    QComboBox* unit = new QComboBox;
    QSpinBox* count = new QSpinBox;

    ScrollingForm() {
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        unit->addItems({"Crate", "Sachet", "Bottle"});
        count->setValue(5);
        column->addWidget(name);
        column->addWidget(unit);
        column->addWidget(count);
        // Makes the form far taller than the 240 pixel window, so the scroll bar has a range to
        // move in.
        column->addSpacing(2000);
        scroll->setWidget(form);
    }
    // Takes the form and its fields along: setWidget gave the form to the scroll area, and the
    // layout made the fields its children.
    ~ScrollingForm() { delete scroll; }

    void wheelDownOver(QWidget* target) {
        const QPointF at = QRectF(target->rect()).center();
        // An angle delta of 120 is one notch of an ordinary wheel; negative y turns it towards the
        // user, which scrolls down.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
};

TEST(ScrollWheelGuardTest, TheWheelOverAnUnfocusedValueScrollsTheFormAndChangesNothing) {
    ScrollingForm form;
    test::showAt(*form.scroll, QSize(320, 240));
    form.scroll->activateWindow();
    // hasFocus is true only inside the active window, so the focus checks below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.scroll));
    form.name->setFocus();
    // Unlike Qt::WheelFocus, this policy does not let the wheel itself give the box focus.
    EXPECT_EQ(form.unit->focusPolicy(), Qt::StrongFocus);

    form.wheelDownOver(form.unit);
    EXPECT_EQ(form.unit->currentIndex(), 0);
    const int scrolled = form.scroll->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    form.wheelDownOver(form.count);
    EXPECT_EQ(form.count->value(), 5);
    EXPECT_GT(form.scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(form.name->hasFocus());

    // A control the person chose keeps the wheel for its value.
    form.unit->setFocus();
    form.wheelDownOver(form.unit);
    EXPECT_NE(form.unit->currentIndex(), 0);
}

}  // namespace
}  // namespace pos
