/*
 * Supplies the small widgets and factory functions that settings screens are put together from:
 * wrapping rows of badges or other widgets, chips, a collapsible group, and buttons, fields and
 * choice boxes with their accessible names set. The rows delete their layout items at once but
 * leave the widgets to deleteLater(), so a row may be emptied from a signal of one of its own
 * widgets. Choice boxes come in two steps: choiceBox() stores a key with each text, and
 * showChoice() later selects by that key.
 */
#include "features/setup/settings_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/expandable_section.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"

namespace pos {

BadgeRow::BadgeRow(QWidget* parent) : QWidget(parent) {
    _flow = new EndFlowLayout(6, this);
    _flow->setContentsMargins(0, 0, 0, 0);
    _flow->setStartAligned(true);
    a11y::setRole(this, QAccessible::Grouping);
}

// Does as little as the change allows: an equal list returns at once, a list of the same length
// updates the badges in place, and another length rebuilds the row. Going from three badges to
// three others keeps the widgets; going from three to two replaces them all.
void BadgeRow::setBadges(const std::vector<BadgeSpec>& badges) {
    if (badges == _specs) return;
    if (badges.size() == _specs.size()) {
        for (std::size_t i = 0; i < badges.size(); ++i) {
            _badges[i]->setLabel(badges[i].label);
            _badges[i]->setTone(badges[i].tone);
            _badges[i]->setIcon(badges[i].icon);
            _badges[i]->setAccessibleName(badges[i].label);
            _badges[i]->setToolTip(badges[i].label);
        }
    } else {
        // Deleting a layout item does not delete its widget, so the badges are released here and
        // the items in the loop that follows.
        for (StatusBadge* badge : _badges) badge->deleteLater();
        while (QLayoutItem* item = _flow->takeAt(0)) delete item;
        _badges.clear();
        for (const BadgeSpec& spec : badges) {
            auto* badge = new StatusBadge(spec.label, spec.tone, spec.icon, this);
            badge->setAccessibleName(spec.label);
            badge->setToolTip(spec.label);
            _flow->addWidget(badge);
            _badges.push_back(badge);
        }
    }
    // Kept for the next call's comparison. The new labels may need another size, so the parent
    // layout is told to ask again.
    _specs = badges;
    updateGeometry();
}

FlowBox::FlowBox(QWidget* parent, int spacing) : QWidget(parent) {
    _flow = new EndFlowLayout(spacing, this);
    _flow->setContentsMargins(0, 0, 0, 0);
    _flow->setStartAligned(true);
}

void FlowBox::add(QWidget* widget) { _flow->addWidget(widget); }

void FlowBox::clear() {
    // takeAt(0) passes ownership of the item to the caller and moves the rest up, so the loop ends
    // when the layout is empty.
    while (QLayoutItem* item = _flow->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop; hiding now keeps the old widget from staying
            // on screen until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QList<QWidget*> FlowBox::items() const {
    QList<QWidget*> out;
    for (int i = 0; i < _flow->count(); ++i) {
        // Items that hold no widget are left out, so the list can be shorter than the layout's
        // count.
        if (QWidget* widget = _flow->itemAt(i)->widget()) out << widget;
    }
    return out;
}

// A checkable button flips its own state on a click, so a caller that refuses the change has to
// set the state back.
QPushButton* switchChip(const QString& text, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setAccessibleName(text);
    chip->setMinimumHeight(34);
    return chip;
}

ActionChip::ActionChip(const QString& text, AppIcon trailingIcon, const QString& trailingName, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    _chip = switchChip(text, this);
    _trailing = new QToolButton(this);
    _trailing->setAccessibleName(trailingName);
    _trailing->setToolTip(trailingName);
    _trailing->setFixedSize(30, 30);
    if (trailingIcon == AppIcon::none) {
        _trailing->setArrowType(Qt::DownArrow);  // the style draws it in the theme's text colour
    } else {
        setThemedIcon(_trailing, trailingIcon, 16, &AppSemanticColors::inkSoft);
    }
    row->addWidget(_chip);
    row->addWidget(_trailing);
}

// The two halves are enabled separately, so the trailing button can stay usable while the chip is
// locked, or the reverse.
void ActionChip::setInteractive(bool chipEnabled, bool trailingEnabled) {
    _chip->setEnabled(chipEnabled);
    _trailing->setEnabled(trailingEnabled);
}

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _section = new ExpandableSection(title, nullptr, this);
    _subtitle = new ElidedLabel(TextRole::bodySmall, this);
    _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    _subtitle->setContentsMargins(30, 0, 0, 4);
    // Index 1 places the subtitle right after the first item of the section's own layout, which
    // needs that layout to be a QVBoxLayout.
    if (auto* inner = qobject_cast<QVBoxLayout*>(_section->layout())) inner->insertWidget(1, _subtitle);
    column->addWidget(_section);
}

void SettingsGroup::setBody(QWidget* body) { _section->setBody(body); }

// The text is repeated as the header's description, so a screen reader gives it when the header
// has focus.
void SettingsGroup::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _section->headerButton()->setAccessibleDescription(subtitle);
}

QString SettingsGroup::subtitle() const { return _subtitle->text(); }
QToolButton* SettingsGroup::header() const { return _section->headerButton(); }
void SettingsGroup::setExpanded(bool expanded) { _section->setExpanded(expanded); }
bool SettingsGroup::isExpanded() const { return _section->isExpanded(); }

// The set width is a lower bound: with _width 400 and a minimum of 460 the hint is 460 wide, with
// a minimum of 300 it is 400. The height is left to the base class.
QSize DialogContent::sizeHint() const { return {std::max(_width, minimumSizeHint().width()), QWidget::sizeHint().height()}; }

QPushButton* compactTextButton(const QString& text, AppIcon icon, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    setButtonVariant(button, ButtonVariant::text);
    button->setStyleSheet(QStringLiteral("QPushButton { min-height: 30px; padding: 0 8px; }"));
    setThemedIcon(button, icon, 16, &AppSemanticColors::primary);
    return button;
}

QLineEdit* limitedField(const QString& name, int maxLength, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(name);
    filterTextEntry(field, maxLength);
    return field;
}

ElidedLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* label = new ElidedLabel(text, TextRole::titleSmall, parent);
    label->setRole(TextRole::titleSmall, 800);
    a11y::setRole(label, QAccessible::Heading);
    return label;
}

// The first of each pair is the text shown, the second the key kept as item data, so a text can
// change without affecting the lookup.
QComboBox* choiceBox(const QString& name, const std::vector<std::pair<QString, QString>>& choices, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(name);
    box->setToolTip(name);
    for (const auto& [text, key] : choices) box->addItem(text, key);
    return box;
}

// Signals are blocked until the function returns, so showing a stored value is not taken for a
// choice by the user. An unknown key gives index -1, which leaves the box with nothing selected.
void showChoice(QComboBox* box, const QString& key) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(key));
}

}  // namespace pos
