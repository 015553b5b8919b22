/*
 * Shows product categories as a scrolling row of chips, with the overflow in a menu.
 * setCategories() is the single entry point for data: it asks visibleCategoryKeys() which keys
 * become chips, rebuilds the row and puts the remaining keys in the menu. Clicks only report a key
 * through onSelected; the highlight moves when the owner calls setCategories() again with the new
 * selection.
 */
#include "features/sell/catalogue/category_filter_bar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/sell_text.h"
#include "providers/sell_catalogue/product_search.h"

namespace pos {

std::vector<std::string> visibleCategoryKeys(const std::vector<std::string>& keys, const std::string& selected) {
    if (keys.size() < 8) return keys;
    std::vector<std::string> picked;
    auto has = [&](const std::string& key) { return std::find(picked.begin(), picked.end(), key) != picked.end(); };
    auto present = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (present(kAllCategories)) picked.push_back(kAllCategories);
    if (present(selected) && !has(selected)) picked.push_back(selected);
    for (const auto& key : keys) {
        if (picked.size() >= 7) break;
        if (!has(key)) picked.push_back(key);
    }
    return picked;
}

CategoryFilterBar::CategoryFilterBar(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto* scroll = new QScrollArea(this);
    _strip = new QWidget(scroll->viewport());
    _row = new QHBoxLayout(_strip);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(6);
    // The strip already has its layout here, as QScrollArea expects before setWidget(). The scroll
    // area then owns the strip.
    scroll->setWidget(_strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll->setFixedHeight(40);
    outer->addWidget(scroll, 1);
    _more = new QPushButton("More", this);
    _more->setToolTip("More product categories");
    _more->setAccessibleName("More product categories");
    _menu = new QMenu(_more);
    _more->setMenu(_menu);
    outer->addWidget(_more);
    // Stays hidden until setCategories() finds keys that did not fit.
    _more->hide();
}

// Falls back to the key itself when the label is missing or empty, so a chip is not left blank for
// want of a label.
QString CategoryFilterBar::labelFor(const std::string& key) const {
    if (key == kAllCategories) return kAllCategories;
    const auto found = _labels.find(key);
    return qs(found != _labels.end() && !found->second.empty() ? found->second : key);
}

void CategoryFilterBar::setCategories(const std::vector<std::string>& keys,
                                      const std::map<std::string, std::string>& labels, const std::string& selected) {
    // Unchanged data keeps the existing chips. The chip test lets the first call through even if
    // its arguments equal the empty initial members.
    if (keys == _keys && labels == _labels && selected == _selected && !_chips.isEmpty()) return;
    _keys = keys;
    _labels = labels;
    _selected = selected;
    while (QLayoutItem* item = _row->takeAt(0)) delete item;
    // Removing the layout items does not delete the widgets they held, so the chips are deleted
    // separately.
    qDeleteAll(_chips);
    _chips.clear();
    const auto visible = visibleCategoryKeys(keys, selected);
    for (const auto& key : visible) {
        auto* chip = new QPushButton(labelFor(key), _strip);
        chip->setObjectName(qs("category-filter-chip-" + key));
        chip->setCheckable(true);
        chip->setChecked(key == selected);
        chip->setAccessibleName("Category " + labelFor(key));
        setButtonVariant(chip, key == selected ? ButtonVariant::filled : ButtonVariant::outlined);
        if (key == kAllCategories) {
            if (key == selected) {
                setThemedIcon(chip, AppIcon::checkCircle, 16, onPrimary);
            } else {
                setThemedIcon(chip, AppIcon::dashboard, 16, &AppSemanticColors::inkSoft);
            }
        }
        connect(chip, &QPushButton::clicked, this, [this, key, chip] {
            // A checkable button has already toggled itself when clicked arrives. This puts the
            // mark back: with A selected, clicking B leaves B unchecked, and clicking A leaves A
            // checked.
            chip->setChecked(key == _selected);
            if (onSelected) onSelected(key);
        });
        _row->addWidget(chip);
        _chips.append(chip);
    }
    // Takes up the spare width so that the chips stay together at the start of the row.
    _row->addStretch(0);
    _menu->clear();
    // Keeps the given order for whatever did not become a chip. With fewer than eight keys nothing
    // is left, and the button below hides.
    for (const auto& key : keys) {
        if (std::find(visible.begin(), visible.end(), key) != visible.end()) continue;
        _menu->addAction(labelFor(key), this, [this, key] {
            if (onSelected) onSelected(key);
        });
    }
    _more->setVisible(!_menu->isEmpty());
    setAccessibleName("Product categories. " + labelFor(selected) + " selected.");
}

}  // namespace pos
