// The append-only column against a box column of the same items: after each change, every item stands where the
// box column puts it, however few items the column placed again.
#include "design_system/foundation/append_column_layout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "widget_test_support.h"

namespace pos {
namespace {

// Shared by both columns; with different gaps no geometry below could match.
constexpr int kSpacing = 6;

// The same items in two hosts: the column under test and a QVBoxLayout (no margins, the same spacing).
struct Columns {
    // The hosts come before the layouts because members are initialised in this order and each
    // layout is built on its host. The hosts own layouts and items; the plain pointers own
    // nothing.
    std::unique_ptr<QWidget> column = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> reference = std::make_unique<QWidget>();
    AppendColumnLayout* layout = new AppendColumnLayout(kSpacing, column.get());
    QVBoxLayout* box = new QVBoxLayout(reference.get());
    // Parallel lists: index i names the same item in both columns, so append and remove have to
    // change both.
    std::vector<QWidget*> items, references;

    Columns() {
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(kSpacing);
        box->addStretch(1);  // the reference keeps its items at their own heights
    }
    // A block of `height`, or with none a wrapped paragraph, whose height follows the width.
    void append(int height) {
        // Called twice for one item, since a widget can stand in only one layout.
        const auto make = [height] {
            if (height > 0) {
                auto* block = new QWidget;
                block->setFixedHeight(height);
                return block;
            }
            auto* text =
                new QLabel(QStringLiteral("Ama Asare ordered twelve crates of tinned tomatoes and a sack of "
                                          "gari for the Makola stall, to come on Thursday morning."));
            text->setWordWrap(true);
            return static_cast<QWidget*>(text);
        };
        items.push_back(make());
        layout->addWidget(items.back());
        // A child added to a host already on screen is not visible at once, and a hidden item
        // takes no room.
        items.back()->show();
        references.push_back(make());
        // The stretch has to stay last. With two items in place count() is 3, so the new one goes
        // in at index 2, just before the stretch.
        box->insertWidget(box->count() - 1, references.back());
        references.back()->show();
    }
    void each(const std::function<void(QWidget*)>& change, std::size_t index) {
        change(items[index]);
        change(references[index]);
    }
    void remove(std::size_t index) {
        // The layout is told before the delete, so the step tests removeWidget and not the loss of
        // a destroyed item.
        layout->removeWidget(items[index]);
        delete items[index];
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        box->removeWidget(references[index]);
        delete references[index];
        references.erase(references.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void showAt(int width) {
        test::showAtWidth(*column, width);
        const int height = column->heightForWidth(width);
        // The extra 400 px go to the stretch, so the reference items keep their own heights even
        // if the column's answer is somewhat too small.
        test::showAt(*reference, QSize(width, height + 400));
        test::settle();
    }
};

TEST(AppendColumnLayout, EveryItemStandsWhereABoxColumnPutsIt) {
    struct Step {
        const char* what;
        std::function<void(Columns&)> change;
        int width;
    };
    // One set of columns goes through all the steps, so each change meets the placements left by
    // the one before. After the second step the items are 40, text, 25, 30, text, 50; then item 0
    // hides, item 2 grows from 25 to 90 and the 30 px block goes. Five items remain through to the
    // end.
    const std::vector<Step> steps{
        {"first items",
         [](Columns& c) {
             for (int h : {40, 0, 25}) c.append(h);
         },
         320},
        {"appended to a placed column",
         [](Columns& c) {
             for (int h : {30, 0, 50}) c.append(h);
         },
         320},
        {"the top item hidden takes no room", [](Columns& c) { c.each([](QWidget* w) { w->hide(); }, 0); }, 320},
        {"an item grown pushes those under it",
         [](Columns& c) { c.each([](QWidget* w) { w->setFixedHeight(90); }, 2); }, 320},
        {"an item in the middle removed", [](Columns& c) { c.remove(3); }, 320},
        {"the hidden item shown again", [](Columns& c) { c.each([](QWidget* w) { w->show(); }, 0); }, 320},
        {"narrower: the paragraphs wrap taller", [](Columns&) {}, 180},
        {"the last item removed and one appended",
         [](Columns& c) {
             c.remove(c.items.size() - 1);
             c.append(0);
         },
         180},
    };
    Columns c;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(c);
        c.showAt(step.width);
        int bottom = 0;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.items[i]->isVisible(), c.references[i]->isVisible());
            // The geometry of a hidden item is left over from earlier, so it is not compared and
            // does not count towards `bottom`.
            if (!c.references[i]->isVisible()) continue;
            EXPECT_EQ(c.items[i]->geometry(), c.references[i]->geometry());
            // QRect::bottom() is y + height - 1: an item at y 46 that is 25 high reports 70 and
            // ends at 71.
            bottom = c.items[i]->geometry().bottom() + 1;
        }
        // The column's height must end with the last visible item, without a gap after it.
        EXPECT_EQ(c.column->heightForWidth(step.width), bottom);
    }
}

}  // namespace
}  // namespace pos
