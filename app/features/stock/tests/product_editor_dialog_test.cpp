/*
 * Opens the item editor as its callers do, through showProductEditorDialog, and checks its field
 * rules, layout, photo handling and closing. The fixture's open() starts the task and waits for
 * the dialog, the test edits through the dialog pointer, and result() collects the draft, or none
 * if it was closed without saving. A task can be collected once, so each result() needs an open()
 * before it. Tests that leave the dialog open are closed by TearDown. The screenshot test at the
 * end stands apart and builds its dialogs directly over a page.
 */
#include "features/stock/product_editor_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/field_error_line.h"
#include "design_system/foundation/elided_label.h"
#include "features/stock/category_management_page.h"
#include "test_support/run_task.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

Category category(const std::string& id, const std::string& name) {
    Category c;
    c.id = id;
    c.name = name;
    return c;
}

// The flag is the unit's default for stock counting; the unit choice test watches it being applied
// to the switch.
UnitType unit(const std::string& id, const std::string& name, bool tracked = true) {
    UnitType u;
    u.id = id;
    u.name = name;
    u.isStockTrackedByDefault = tracked;
    return u;
}

// "general" comes first, and tests that choose no category expect it in the draft.
std::vector<Category> shopCategories() { return {category("general", "General"), category("drinks", "Drinks")}; }

// "service" and "labour" do not count stock by default and the rest do, so choosing among them can
// turn the switch both ways.
std::vector<UnitType> shopUnits() {
    return {unit("unit", "unit"), unit("kg", "kg"), unit("service", "service", false), unit("crate", "Crate"),
            unit("labour", "Labour", false)};
}

// The host outlives the task because it is declared first. The dialog pointer is good just while
// that dialog is open, and an engaged task means an outcome nobody has collected yet.
class ProductEditorTest : public ::testing::Test {
protected:
    QWidget host;
    ProductEditorDialog* dialog = nullptr;
    std::optional<QCoro::Task<std::optional<ProductEditorDraft>>> task;

    ProductEditorTest() { host.resize(1366, 768); }

    void open(bool canUpdateStock, std::optional<Product> product = std::nullopt,
              std::vector<Category> categories = shopCategories(), std::vector<UnitType> units = shopUnits(),
              QString dataFolder = {}) {
        host.show();
        // A QCoro task starts running when it is created, so the dialog opens without anything
        // awaiting it. It is kept so that result() or TearDown can finish it later.
        task.emplace(showProductEditorDialog(&host, canUpdateStock, std::move(categories), std::move(product),
                                             std::move(units), std::move(dataFolder)));
        dialog = test::waitForDialog<ProductEditorDialog>();
        ASSERT_NE(dialog, nullptr);
    }

    // Call it when the dialog should have closed, by a save or by Escape. A refused save leaves it
    // open: that is reported with the summary lines, which say what was refused, and the dialog is
    // rejected so that waiting for the task can end.
    std::optional<ProductEditorDraft> result() {
        if (auto* still = test::visibleDialog<ProductEditorDialog>()) {
            ADD_FAILURE() << "still open: " << still->summaryLines().join(" | ").toStdString();
            still->reject();
        }
        // Moved out and cleared before it runs, so TearDown finds nothing left to collect.
        auto running = std::move(*task);
        task.reset();
        return test::runTask(std::move(running));
    }

    // Replaces the whole text at once. QLineEdit reports this through textChanged but not
    // textEdited, so whatever the form updates here hangs on the former.
    void set(const QString& key, const QString& text) { dialog->field(key)->setText(text); }

    // The fields a new item cannot be saved without when the user may set stock; a form filled
    // like this has no errors of its own.
    void fillValid() {
        set("name", "Kelewele spice");
        set("unitPrice", "12.50");
        set("stock", "4");
    }

    // Closes a dialog that a test left open on purpose or after a failed assertion. Unlike
    // result() it reports nothing, as staying open is a proper end for several tests. The task is
    // still run to its end before the host goes.
    void TearDown() override {
        if (task) {
            if (auto* open = test::visibleDialog<ProductEditorDialog>()) open->reject();
            auto running = std::move(*task);
            (void)test::runTask(std::move(running));
        }
    }
};

// The summary has its own order, price, stock, then name, and the focus goes to the field of its
// first line, even though the name field has the focus when the form opens.
TEST_F(ProductEditorTest, NewItemSavedAtOnceListsWhatIsMissing) {
    open(true);
    EXPECT_EQ(QApplication::focusWidget(), dialog->field("name"));
    EXPECT_EQ(dialog->field("stock")->text(), "");
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->summaryLines(),
              (QStringList{"Unit price is required and cannot be blank.",
                           "Opening stock is required and cannot be blank.", "Item name is required before saving."}));
    EXPECT_EQ(QApplication::focusWidget(), dialog->field("unitPrice"));
    // Typing clears that field's error alone.
    QTest::keyClicks(dialog->field("unitPrice"), "5");
    // Three lines less the price. The other two stay without another save, so typing in one field
    // does not check the whole form again.
    EXPECT_EQ(dialog->summaryLines().size(), 2);
}

// A refused save shows the summary below the form; fixing the fields one by one leaves the form as tall as it was,
// so nothing moves under the pointer of a window too short for the whole form.
TEST_F(ProductEditorTest, FixingRefusedFieldsMovesNothing) {
    // Short enough that the form has to scroll; the height assertion below makes sure of it, since
    // a form that fits would prove nothing.
    host.resize(1024, 600);
    open(true);
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    test::settleEvents();
    ASSERT_EQ(dialog->summaryLines().size(), 3);
    // Measured after the refusal, with the summary and the error lines already in place. The loop
    // then empties them one by one and expects the room they took to stay.
    const int tall = scroll->widget()->height();
    ASSERT_GT(tall, scroll->viewport()->height());
    // Taken relative to the scrolled content and not the viewport, so scrolling to a focused field
    // does not count as movement.
    const QPoint name = dialog->field("name")->mapTo(scroll->widget(), QPoint());
    for (const auto& [key, text] : {std::pair{"unitPrice", "5"}, std::pair{"stock", "2"}, std::pair{"name", "Shito"}}) {
        QTest::keyClicks(dialog->field(key), text);
        test::settleEvents();
        EXPECT_EQ(scroll->widget()->height(), tall) << key;
        EXPECT_EQ(dialog->field("name")->mapTo(scroll->widget(), QPoint()), name) << key;
    }
    EXPECT_TRUE(dialog->summaryLines().isEmpty());
}

TEST_F(ProductEditorTest, WithoutStockRightTheOpeningStockIsZero) {
    // The user cannot type an opening stock here, so the form supplies "0" and the item can be
    // saved without it.
    open(false);
    EXPECT_EQ(dialog->field("stock")->text(), "0");
    EXPECT_FALSE(dialog->field("stock")->isEnabled());
    ASSERT_NE(dialog->stockHint(), nullptr);
    EXPECT_EQ(dialog->stockHint()->text(), "Stock update permission required.");
    EXPECT_FALSE(dialog->stockTrackedPanel()->isEnabled());
    set("name", "Shito jar");
    set("unitPrice", "20");
    // Return in a text field saves, the same as the save button.
    QTest::keyClick(dialog->field("name"), Qt::Key_Return);
    const auto draft = result();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->openingStock, 0);
    // No category was chosen, so the first one offered is used.
    EXPECT_EQ(draft->categoryId, "general");
}

TEST_F(ProductEditorTest, FieldRules) {
    // The key names the field to fill and errorKey the field where the message is expected. They
    // are separate so that a rule may report on another field, though they agree in the rows
    // below.
    struct Case {
        QString key, text, errorKey, message;
    };
    // "1e400" is too large for a double, so it is answered like "Infinity" and not as out of
    // range. 1000000000 is just 0.01 above the limit. 2024-02-30 has the right shape but is no
    // date, while 2024-2-5 is a date without the zero padding the form asks for.
    const std::vector<Case> cases{
        {"unitPrice", "Infinity", "unitPrice", "Unit price must be a finite number."},
        {"unitPrice", "1e400", "unitPrice", "Unit price must be a finite number."},
        {"unitPrice", "12.345", "unitPrice", "Unit price must use at most two decimal places."},
        {"unitPrice", "99999999999999", "unitPrice",
         "Unit price is outside the supported range: at most GHS 999,999,999.99."},
        {"costPrice", "1000000000", "costPrice",
         "Cost price is outside the supported range: at most GHS 999,999,999.99."},
        {"costPrice", "-1", "costPrice", "Cost price cannot be negative."},
        {"reorder", "x", "reorder", "Restock alert level must be a whole number."},
        {"expiryDate", "2024-02-30", "expiryDate", "Expiry date must use YYYY-MM-DD or be blank."},
        {"expiryDate", "2024-2-5", "expiryDate", "Expiry date must use YYYY-MM-DD or be blank."},
        {"posColor", "green", "posColor", "Use a safe hex color like #E8F5E9 or leave blank."},
    };
    open(true);
    // All rows share one open dialog. Each starts from valid required fields and puts its own
    // field back afterwards, so the summary holds the one message under test and nothing left over
    // from the row before.
    for (const Case& c : cases) {
        fillValid();
        set(c.key, c.text);
        // A refused save returns with the dialog still open, which lets the next row use it.
        dialog->save();
        EXPECT_EQ(dialog->errorText(c.errorKey), c.message) << c.text.toStdString();
        EXPECT_EQ(dialog->summaryLines(), QStringList{c.message}) << c.text.toStdString();
        // The error line needs its laid-out width before it can be asked whether the message is
        // cut.
        test::settleEvents();
        const auto* line = dialog->findChild<ElidedLabel*>("product-editor-error-" + c.errorKey);
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(line->isElidedAt(line->width())) << c.text.toStdString();
        set(c.key, "");
        set("reorder", "0");
        set("costPrice", "0");
    }
    // Chips follow the typed colour exactly after upper-casing.
    set("posColor", "#e3f2fd");
    // Lower case still finds its chip, as the text is upper-cased for the comparison. Without the
    // leading # the text below matches no chip.
    EXPECT_TRUE(dialog->colorChip("#E3F2FD")->isChecked());
    set("posColor", "E3F2FD");
    EXPECT_FALSE(dialog->colorChip("#E3F2FD")->isChecked());
    set("posColor", "e8f5e9");
    set("expiryDate", "2024-02-29");
    fillValid();
    dialog->save();
    // The colour was typed as "e8f5e9": saving adds the # and upper-cases it, although no chip
    // follows that spelling while typing. The 29th of February passes because 2024 is a leap year.
    const auto draft = result();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->posColor, "#E8F5E9");
    EXPECT_EQ(draft->unitPrice, 12.5);
    EXPECT_EQ(draft->expiryDate, DateTime::local(2024, 2, 29));
}

// Whoever opens the form, the review note comes first; the tile colours are squares named by their shade.
TEST_F(ProductEditorTest, ReviewNoteFirstAndColourSwatches) {
    // The first round is closed again, since open() needs the earlier task collected. The second
    // stays open for the colour checks below, and TearDown closes it.
    for (const bool canUpdateStock : {true, false}) {
        open(canUpdateStock);
        auto* guard = dialog->findChild<QWidget*>("product-editor-permission-guard");
        ASSERT_NE(guard, nullptr);
        EXPECT_TRUE(guard->isVisible());
        EXPECT_EQ(guard->accessibleName(), "Manager review is required before the item is saved.");
        // Index 0 in the parent's layout: nothing is laid out before the note.
        EXPECT_EQ(guard->parentWidget()->layout()->indexOf(guard), 0);
        if (canUpdateStock) {
            dialog->reject();
            EXPECT_FALSE(result());
        }
    }
    QPushButton* green = dialog->colorChip("#E8F5E9");
    EXPECT_TRUE(green->text().isEmpty());
    EXPECT_EQ(green->accessibleName(), "Tile color Pale green");
    EXPECT_EQ(green->toolTip(), "Pale green");
    EXPECT_EQ(dialog->colorChip("#EDE7F6")->accessibleName(), "Tile color Pale lavender");
    // Taken before the click, to compare with the chosen state afterwards.
    const QImage plain = green->icon().pixmap(24, 24).toImage();
    QTest::mouseClick(green, Qt::LeftButton);
    EXPECT_EQ(dialog->field("posColor")->text(), "#E8F5E9");
    EXPECT_TRUE(green->isChecked());
    // The chosen square shows a tick, so the choice is seen without reading the field.
    EXPECT_NE(green->icon().pixmap(24, 24).toImage(), plain);
    // (12, 12) is the middle of the 24 by 24 icon, so the unchosen square shows the very colour
    // that is stored.
    EXPECT_EQ(plain.pixelColor(12, 12), QColor("#E8F5E9"));
}

// A drop-down opens as a list of several rows, not one row at a time over the field.
TEST_F(ProductEditorTest, CategoryDropDownShowsSeveralRows) {
    std::vector<Category> many;
    for (int i = 0; i < 8; ++i) many.push_back(category("c" + std::to_string(i), "Shelf " + std::to_string(i)));
    open(true, std::nullopt, many);
    QComboBox* choice = dialog->categoryChoice();
    ASSERT_NE(choice, nullptr);
    choice->showPopup();
    test::settleEvents();
    const QAbstractItemView* list = choice->view();
    ASSERT_TRUE(list->isVisible());
    // The visible part must hold all eight rows: with rows of 30 pixels, at least 240. A list that
    // opened one row high would fail here.
    EXPECT_GE(list->viewport()->height(), 8 * list->sizeHintForRow(0)) << list->viewport()->height();
    choice->hidePopup();
}

TEST_F(ProductEditorTest, UnitChoicesSetStockCounting) {
    open(true);
    // Picks a unit as a user would. setCurrentIndex alone does not send activated, which QComboBox
    // keeps for choices made by the user, so it is emitted by hand. The item data is a list whose
    // first entry is the unit's id.
    const auto choose = [this](const QString& id) {
        QComboBox* units = dialog->unitChoice();
        for (int i = 0; i < units->count(); ++i) {
            if (units->itemData(i).toList().at(0).toString() == id) {
                units->setCurrentIndex(i);
                emit units->activated(i);
                return;
            }
        }
        ADD_FAILURE() << "no unit " << id.toStdString();
    };
    choose("labour");
    EXPECT_FALSE(dialog->stockTrackedPanel()->toggle()->isChecked());
    // Turns the switch on between two units that turn it off, so the check after "service" sees a
    // real change and not the state left by "labour".
    choose("crate");
    EXPECT_TRUE(dialog->stockTrackedPanel()->toggle()->isChecked());
    choose("service");
    EXPECT_FALSE(dialog->stockTrackedPanel()->toggle()->isChecked());
    // For "service" the switch is also locked, so the user cannot turn counting back on.
    EXPECT_FALSE(dialog->stockTrackedPanel()->isEnabled());
    fillValid();
    dialog->save();
    const auto draft = result();
    ASSERT_TRUE(draft);
    EXPECT_FALSE(draft->isStockTracked);
    EXPECT_EQ(draft->unitType, ProductUnitType::service);
}

TEST_F(ProductEditorTest, MissingUnitAndCategoryAreOffered) {
    // A product whose category and unit are in neither list passed to the dialog. Both must still
    // be offered, or opening and saving the item would quietly move it elsewhere.
    Product product;
    product.id = "p1";
    product.name = "Sobolo";
    product.categoryId = "juices";
    product.unitPrice = 10;
    product.customUnitTypeName = "Bottle";
    product.stockOnHand = 3;
    open(true, product);
    // There is no name to show for this category, so its id serves as both value and text.
    EXPECT_EQ(dialog->categoryChoice()->itemData(0).toString(), "juices");
    EXPECT_EQ(dialog->categoryChoice()->currentText(), "juices");
    EXPECT_EQ(dialog->unitChoice()->currentText(), "Bottle");
    // Sorted by plain character codes: upper case first.
    EXPECT_EQ(dialog->unitChoice()->itemText(0), "Bottle");
    EXPECT_EQ(dialog->field("unitPrice")->text(), "10.0");
    // Saved without an edit: the draft has to carry the product's own unit and category back
    // unchanged.
    dialog->save();
    const auto draft = result();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->unitTypeName, "Bottle");
    EXPECT_EQ(draft->categoryId, "juices");
}

TEST_F(ProductEditorTest, NoCategories) {
    open(true, std::nullopt, {});
    ASSERT_NE(dialog->emptyCategoryNote(), nullptr);
    EXPECT_EQ(dialog->emptyCategoryNote()->accessibleName(),
              "Add a category in Categories & units before creating items.");
    // The required fields are valid, so the missing category alone is what stops the save. The
    // dialog stays open and TearDown closes it.
    fillValid();
    dialog->save();
    EXPECT_EQ(dialog->errorText("category"), "No categories are available. Add one in Categories & units first.");
}

TEST_F(ProductEditorTest, RefusedPhotoKeepsTheOldPath) {
    test::TempDir dir;
    const std::string notAPicture = (dir / "notes.png").string();
    // Named as a picture but holding text, so a check of the extension alone would accept it. The
    // stream is a temporary and closes at the end of this statement, which puts the text on disk
    // before the dialog reads it.
    std::ofstream(notAPicture) << "plain text";
    Product product;
    product.id = "p1";
    product.name = "Sobolo";
    product.unitPrice = 10;
    product.imageUrl = "/elsewhere/photo.png";
    open(true, product);
    // takePickedImage is a coroutine, so a small one awaits it and runTask drives that to its end.
    // The lambda and its captures live until this whole statement is done, which covers the run.
    test::runTask([&]() -> QCoro::Task<bool> {
        co_await dialog->takePickedImage(QString::fromStdString(notAPicture));
        co_return true;
    }());
    EXPECT_EQ(dialog->field("image")->text(), "/elsewhere/photo.png");
    EXPECT_FALSE(dialog->errorText("image").isEmpty());
    const auto* imageError = dialog->findChild<FieldErrorLine*>("product-editor-error-image");
    ASSERT_NE(imageError, nullptr);
    EXPECT_TRUE(imageError->isShown());
}

// A stored photo is previewed only through the photo store's rule: the same picture outside the store, or reached
// by "..", is never read, whatever the synced path says.
TEST_F(ProductEditorTest, StoredPhotoPreviewsOnlyInsideThePhotoStore) {
    test::TempDir dir;
    // The same file name is used in both folders, so the folder alone decides whether the picture
    // may be shown.
    const std::string name = std::string(64, 'c') + ".png";
    // A plain red picture, so that one pixel of the preview tells whether this file was read.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const auto& folder : {dir / "product_images", dir / "elsewhere"}) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(red.save(QString::fromStdString((folder / name).string()), "PNG"));
    }
    const std::string inside = (dir / "product_images" / name).string();
    // A full path inside the store and a bare file name are both previewed. The last path begins
    // with the store's own folder, but ".." leads it out to "elsewhere", so comparing the start of
    // the text would not be enough.
    const struct {
        std::string imageUrl;
        bool previewed;
    } cases[] = {
        {inside, true},
        {name, true},
        {(dir / "elsewhere" / name).string(), false},
        {(dir / "product_images" / ".." / "elsewhere" / name).string(), false},
    };
    for (const auto& c : cases) {
        Product product;
        product.id = "p1";
        product.name = "Sobolo";
        product.categoryId = "general";
        product.unitPrice = 10;
        product.imageUrl = c.imageUrl;
        // The data folder is the one above product_images; the dialog finds the photo store from
        // it.
        open(true, product, shopCategories(), shopUnits(), QString::fromStdString(dir.path().string()));
        EXPECT_EQ(dialog->field("image")->text().toStdString(), c.imageUrl);
        // The stored file name is kept, never shown: a person sees the picture and a plain sentence.
        EXPECT_FALSE(dialog->field("image")->isVisible());
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisible()) EXPECT_FALSE(label->text().contains(QString(64, 'c')));
        }
        EXPECT_EQ(dialog->findChild<QLabel*>("product-editor-photo-state")->text(), "Photo kept.");
        // There is a picture in either case, so a null check could not tell them apart; the middle
        // pixel is red just when the photo itself was loaded.
        const QImage shown = dialog->photoPreview()->pixmap().toImage();
        ASSERT_FALSE(shown.isNull()) << c.imageUrl;
        const bool isPhoto = shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
        EXPECT_EQ(isPhoto, c.previewed) << c.imageUrl;
        dialog->save();
        const auto draft = result();
        ASSERT_TRUE(draft);
        // Kept as it was: the preview never rewrites the product's own reference.
        EXPECT_EQ(draft->imageUrl, c.imageUrl);
    }
}

TEST_F(ProductEditorTest, PairsStackBelow560) {
    open(true);
    // Two levels up from the field is the row that holds the pair. It is resized directly, so the
    // limit is tested to the pixel whatever margins the dialog has.
    QWidget* pair = dialog->field("sku")->parentWidget()->parentWidget();
    // Checked at once: the form's own layout gives the pair its width back on the next turn of the loop.
    pair->resize(559, pair->height());
    EXPECT_FALSE(dialog->isFirstPairSideBySide());
    pair->resize(560, pair->height());
    EXPECT_TRUE(dialog->isFirstPairSideBySide());
}

// A shop with a long category name opens the editor on a small till: the category box does not widen the form past
// its view, so every field and the photo button stand whole beside the scroll bar.
TEST_F(ProductEditorTest, ALongCategoryNameKeepsTheFormInsideItsView) {
    host.resize(1024, 600);
    open(true, std::nullopt,
         {category("general", "General"),
          category("grains",
                   "Imported Rice, Grains, Cereals, Flours and Dried Legumes for Wholesale and Retail Buyers")});
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Found by object name, since these two are not reached through field(). They are checked for
    // null in the loop below with the rest.
    std::vector<std::pair<std::string, QWidget*>> shown{
        {"category", dialog->findChild<QComboBox*>("product-editor-category-field")},
        {"photo", dialog->findChild<QPushButton*>("product-editor-pick-image-button")}};
    for (const QString key : {"sku", "name", "barcode", "unitPrice", "costPrice", "stock", "reorder"})
        shown.emplace_back(key.toStdString(), dialog->field(key));
    for (const auto& [what, widget] : shown) {
        ASSERT_NE(widget, nullptr) << what;
        // Mapped to the viewport, so the right edge is measured in what the user sees. Just that
        // edge is compared, because fields further down may rightly be scrolled out of view.
        // QRect::right() is left + width - 1 on both sides: a field 300 wide at 0 ends at 299 and
        // fits a view 300 wide.
        const QRect at(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
        EXPECT_LE(at.right(), scroll->viewport()->rect().right())
            << what << " ends at " << at.right() << " in a view " << scroll->viewport()->width() << " wide";
    }
}

// A letter typed and deleted leaves the form as it opened, so Escape closes it. Had a question
// come up, the editor would still be open and result() would report it.
TEST_F(ProductEditorTest, ClosingAsksOnlyAboutRealChanges) {
    open(true);
    QTest::keyClick(dialog->field("name"), Qt::Key_A);
    QTest::keyClick(dialog->field("name"), Qt::Key_Backspace);
    QTest::keyClick(dialog->field("name"), Qt::Key_Escape);
    EXPECT_FALSE(result());

    open(true);
    // Changes a switch and a text field, to see that both kinds of input survive "Keep editing"
    // below.
    QTest::mouseClick(dialog->favoritePanel()->toggle(), Qt::LeftButton);
    set("sku", "KEL-1");
    // Sent to whatever holds the focus after the click on the switch, so Escape has to work away
    // from the text fields too.
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    auto* question = test::waitForDialog<AppConfirmationDialog>("product-editor-discard");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Discard unsaved item changes?");
    EXPECT_EQ(question->confirmButton()->text(), "Discard changes");
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    // Lets the question close before the editor behind it is checked.
    test::settleEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->favoritePanel()->toggle()->isChecked());
    EXPECT_EQ(dialog->field("sku")->text(), "KEL-1");
}

TEST_F(ProductEditorTest, KeyboardFillAndEnter) {
    open(true);
    // Goes to the focused widget without choosing one, so it also checks that the form opens with
    // the name field ready for typing.
    QTest::keyClicks(test::focused(dialog), "Waakye leaves");
    dialog->field("unitPrice")->setFocus();
    QTest::keyClicks(test::focused(dialog), "3.5");
    dialog->field("stock")->setFocus();
    QTest::keyClicks(test::focused(dialog), "12");
    dialog->field("barcode")->setFocus();
    QTest::keyClicks(test::focused(dialog), "6001234567890");
    // Return in the barcode field saves the form at once, as it does in the name field.
    QTest::keyClick(test::focused(dialog), Qt::Key_Return);
    const auto draft = result();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->name, "Waakye leaves");
    EXPECT_EQ(draft->unitPrice, 3.5);
    EXPECT_EQ(draft->openingStock, 12);
    EXPECT_EQ(draft->barcode, "6001234567890");
    // A field left alone comes back as an empty text, and a new item is available unless the user
    // says otherwise.
    EXPECT_EQ(draft->sku, "");
    EXPECT_TRUE(draft->isAvailable);
}

// Uses no ProductEditorTest fixture: the dialogs are built directly and shot over a page, so there
// is no task and no draft to collect.
TEST(ProductEditorScreenshots, ThreeSizesTwoThemes) {
    test::SellFixture shop;
    shop.signInAs(UserRole::owner);
    CategoryManagementPage page(shop.controller());
    test::shootDialogsOverPage(
        page, {{"product_editor_empty",
                [](QWidget* host) -> QDialog* {
                    return new ProductEditorDialog(host, true, shopCategories(), std::nullopt, shopUnits());
                }},
               {"product_editor_errors", [](QWidget* host) -> QDialog* {
                    // Opened without the stock right, so the opening stock is already "0" and is
                    // not among the errors; the missing name and price and the bad colour are.
                    auto* d = new ProductEditorDialog(host, false, shopCategories(), std::nullopt, shopUnits());
                    d->field("posColor")->setText("green");
                    // Saved before the picture is taken, because the errors appear on a refused
                    // save.
                    d->save();
                    return d;
                }},
               {"product_editor_price_range", [](QWidget* host) -> QDialog* {
                    auto* d = new ProductEditorDialog(host, true, shopCategories(), std::nullopt, shopUnits());
                    // The name and stock are filled in so that the price is refused for its range
                    // and not hidden among missing fields.
                    d->field("name")->setText("Kenkey pack");
                    d->field("unitPrice")->setText("99999999999999");
                    d->field("stock")->setText("3");
                    d->field("posColor")->setText("#FFF8E1");
                    d->save();
                    return d;
                }}});
}

}  // namespace
}  // namespace pos
