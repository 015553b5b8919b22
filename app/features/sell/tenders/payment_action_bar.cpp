/*
 * Draws the payment choices and keeps their controls in step with the inputs. New inputs, a
 * palette change or a resize into another width class lead to rebuild, which derives a fresh
 * model, sets the header and helper texts directly, and calls buildControls when the string list
 * from lookOf differs from the one kept in _look. A click carries just the entry's key to press,
 * which finds the callback in the current _model, so a button that survived a rebuild still runs
 * the latest action.
 */
#include "features/sell/tenders/payment_action_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// An enabled entry shows its tooltip, or its label when it has none. A disabled entry leads with
// the label and adds the cause: a cash button labelled "Add item first" with no tooltip gives "Add
// item first — unavailable now".
QString hoverText(const PaymentActionEntry& entry) {
    if (entry.enabled) return entry.tooltip.isEmpty() ? entry.label : entry.tooltip;
    return entry.label + QString::fromUtf8(" — ") +
           (entry.tooltip.isEmpty() ? QString("unavailable now") : entry.tooltip);
}

AppIcon iconFor(const PaymentActionEntry& entry) {
    // Tested first because the last receipt has no method and would otherwise get the list icon.
    if (entry.showsHistoryMark) return AppIcon::receipt;
    // Entries without a method are told apart by key: the post-to-room key contains "room", while
    // split and credit sale get the list icon.
    if (!entry.method) return entry.key.contains("room") ? AppIcon::hotel : AppIcon::list;
    switch (*entry.method) {
        case PaymentMethod::cash:
            return AppIcon::cart;
        case PaymentMethod::mobileMoney:
            return AppIcon::sync;
        case PaymentMethod::card:
            return AppIcon::shield;
        case PaymentMethod::bankTransfer:
            return AppIcon::store;
        case PaymentMethod::other:
            return AppIcon::add;
    }
    return AppIcon::none;
}

// Empties a layout and the layouts nested in it. takeAt hands the item over to the caller, so it
// is deleted here; that does not delete the widget the item holds.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deferred, because a button's own click may lead back to setInputs and a rebuild while
        // that button is still sending its signal.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        if (QLayout* child = item->layout()) clearLayout(child);
        delete item;
    }
}

}  // namespace

PaymentActionBar::PaymentActionBar(QWidget* parent) : QWidget(parent) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);

    _header = new QWidget(this);
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new ElidedLabel("Take payment", TextRole::titleSmall, _header);
    _startsWith = new ElidedLabel(TextRole::bodySmall, _header);
    _startsWith->setColorToken(&AppSemanticColors::inkSoft);
    titles->addWidget(title);
    titles->addWidget(_startsWith);
    header->addLayout(titles, 1);
    _methodChip = new StatusBadge({}, StatusTone::info, AppIcon::none, _header);
    _methodChip->setObjectName("payment-action-default-method-chip");
    _statusChip = new StatusBadge({}, StatusTone::neutral, AppIcon::none, _header);
    _statusChip->setObjectName("payment-action-status-chip");
    header->addWidget(_methodChip);
    header->addWidget(_statusChip);
    _column->addWidget(_header);

    _buttons = new QWidget(this);
    _buttons->setObjectName("payment-action-visible-actions");
    _grid = new QGridLayout(_buttons);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(6);
    _column->addWidget(_buttons);

    _supplemental = new QWidget(this);
    // The layout installs itself on the widget. buildControls fetches it back with a static_cast
    // to QGridLayout, so this type and that cast must change together.
    new QGridLayout(_supplemental);
    _supplemental->layout()->setContentsMargins(0, 0, 0, 0);
    _supplemental->layout()->setSpacing(6);
    _column->addWidget(_supplemental);

    _postToRoomBox = new QWidget(this);
    new QVBoxLayout(_postToRoomBox);
    _postToRoomBox->layout()->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_postToRoomBox);

    // The style is a function, so the colours are looked up from the widget's theme on each call
    // instead of being fixed here.
    _helper = new SurfaceBox(
        [](const QWidget* self) {
            const auto& colors = appColors(self);
            return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 8};
        },
        this);
    _helper->setObjectName("payment-action-helper-text");
    auto* helperRow = new QHBoxLayout(_helper);
    helperRow->setContentsMargins(10, 6, 10, 6);
    _helperLabel = new ElidedLabel(TextRole::bodySmall, _helper);
    _helperLabel->setColorToken(&AppSemanticColors::inkSoft);
    helperRow->addWidget(_helperLabel);
    _column->addWidget(_helper);

    _more = new QToolButton(_buttons);
    _more->setObjectName("payment-action-more-payments-menu");
    _more->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the menu gets the button as its parent.
    _more->setMenu(new QMenu(_more));
    _more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the texts for default inputs. No controls are made yet, so _look stays empty and the
    // first resizeEvent rebuilds whatever the width class.
    rebuild();
}

// Finds a button made by the last buildControls. An entry that sits only in the More menu has no
// QPushButton, so its key gives null. Do not keep the pointer across a rebuild, which may delete
// the button.
QPushButton* PaymentActionBar::button(const QString& key) const {
    for (auto* b : _allButtons) {
        if (b->objectName() == key) return b;
    }
    return nullptr;
}

void PaymentActionBar::setInputs(PaymentActionInputs inputs) {
    _inputs = std::move(inputs);
    rebuild();
}

void PaymentActionBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // lookOf records no colours, so a palette change alone would compare as unchanged. An emptied
    // _look differs from any list lookOf returns and so forces new controls.
    if (event->type() == QEvent::PaletteChange) {
        _look.clear();  // the menu's icons follow the theme
        rebuild();
    }
}

void PaymentActionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    // The same formula as in rebuild; the two must stay equal. At width 350 a minimal bar is class
    // 3 (one row) and any other bar class 1; at 320 both are class 1. Once controls exist,
    // widening from 430 to 500 stays in class 2 and rebuilds nothing.
    const int widthClass = (_inputs.minimal && w >= 340) ? 3 : (w >= 420 ? 2 : (w >= 300 ? 1 : 0));
    if (widthClass != _lastWidthClass || _look.isEmpty()) rebuild();
}

QPushButton* PaymentActionBar::makeButton(const PaymentActionEntry& entry, bool primary, bool shortLabel,
                                          QWidget* parent) {
    auto* b = new QPushButton(shortLabel ? entry.shortLabel : entry.label, parent);
    b->setObjectName(entry.key);
    b->setEnabled(entry.enabled);
    b->setToolTip(hoverText(entry));
    b->setAccessibleName("Payment action: " + entry.label);
    // In a QDialog a push button is auto-default unless told otherwise, and Enter could then press
    // a payment button.
    b->setAutoDefault(false);
    b->setMinimumHeight(_inputs.minimal || _inputs.compact ? 32 : 38);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setButtonVariant(b, primary ? ButtonVariant::filled : ButtonVariant::outlined);
    // Captures a copy of the key, not the entry: the entry belongs to a model that the next
    // rebuild replaces, while the button may live on.
    connect(b, &QPushButton::clicked, this, [this, key = entry.key] { press(key); });
    _allButtons.append(b);
    return b;
}

// The action the model holds now: a rebuild that changes only the actions keeps the controls as they are.
void PaymentActionBar::press(const QString& key) const {
    const auto& m = _model;
    // m.payments needs no search, since each of its entries is also in visible or more. In minimal
    // mode split stands in more as well, as a copy with the same callback, so the first match is
    // enough.
    std::vector<const PaymentActionEntry*> entries{&m.split, &m.lastReceipt};
    for (const auto* list : {&m.visible, &m.more}) {
        for (const auto& entry : *list) entries.push_back(&entry);
    }
    if (m.credit) entries.push_back(&*m.credit);
    if (m.postToRoom) entries.push_back(&*m.postToRoom);
    for (const PaymentActionEntry* entry : entries) {
        if (entry->key != key) continue;
        if (entry->onPressed) entry->onPressed();
        return;
    }
}

// Everything the bar's controls show, in a form that compares: the same look means the same controls.
QStringList PaymentActionBar::lookOf(int width) const {
    const auto& m = _model;
    // Callbacks cannot be compared and are left out, which press makes up for by looking them up
    // at click time. Status and helper text are left out because rebuild sets them each time. The
    // last receipt comes in through m.more.
    QStringList look{QString::number(width >= 420 || width <= 0 ? 3 : (width >= 300 ? 2 : 1)),
                     QString::number(_lastWidthClass),
                     QString::number(int(_inputs.minimal)),
                     QString::number(int(_inputs.compact)),
                     QString::number(int(_inputs.defaultPaymentMethod)),
                     QString::number(int(_inputs.canPostToRoom)),
                     _inputs.postToRoomDisabledReason.value_or(QString()).trimmed(),
                     m.moreLabel,
                     m.moreTooltip};
    const auto add = [&look](const PaymentActionEntry& entry) {
        look << entry.key << entry.label << entry.shortLabel << QString::number(int(entry.enabled))
             << QString::number(int(entry.showsHistoryMark)) << entry.tooltip
             << QString::number(entry.method ? int(*entry.method) : -1);
    };
    for (const auto* list : {&m.visible, &m.more}) {
        // The count marks where a list ends. Without it, moving the last visible entry to the
        // front of more would give the same strings, though a button has to become a menu item.
        look << QString::number(list->size());
        for (const auto& entry : *list) add(entry);
    }
    add(m.split);
    look << QString::number(int(m.credit.has_value())) << QString::number(int(m.postToRoom.has_value()));
    if (m.credit) add(*m.credit);
    if (m.postToRoom) add(*m.postToRoom);
    return look;
}

void PaymentActionBar::rebuild() {
    _model = PaymentActionModel::build(_inputs);
    const auto& m = _model;
    const int w = width();
    const bool singleRow = _inputs.minimal && w >= 340;
    // Set before lookOf runs, because the width class is part of the look.
    _lastWidthClass = singleRow ? 3 : (w >= 420 ? 2 : (w >= 300 ? 1 : 0));

    setObjectName(_inputs.minimal
                      ? "payment-action-minimal-ready-panel"
                      : (_inputs.compact ? "payment-action-compact-ready-panel" : "payment-action-ready-panel"));
    setAccessibleName(m.accessibleName);
    _header->setVisible(!_inputs.minimal);
    _startsWith->setText("Starts with " + m.defaultMethodLabel);
    _startsWith->setVisible(!_inputs.compact);
    _methodChip->setLabel(m.defaultMethodLabel);
    _methodChip->setVisible(!_inputs.compact);
    _statusChip->setLabel(m.status);
    _statusChip->setTone(m.statusTone);
    // Danger and neutral share the lock, so "Paused" and "Locked" differ by tone and text, not by
    // icon.
    _statusChip->setIcon(m.statusTone == StatusTone::success
                             ? AppIcon::checkCircle
                             : (m.statusTone == StatusTone::warning ? AppIcon::sync : AppIcon::lock));

    // Each control made and styled again costs more than a frame's share: unchanged controls stay, and none is
    // made before the layout has placed the bar, at a stand-in width.
    QStringList look = lookOf(w);
    // _look is stored only together with a build, so a look worked out before the bar has its size
    // does not count as built.
    if (testAttribute(Qt::WA_Resized) && look != _look) {
        _look = std::move(look);
        buildControls(w, singleRow);
    }

    _helperLabel->setText(m.helperText);
    _helperLabel->setMaxLines(_inputs.compact ? 2 : 4);
    _helper->setVisible(m.showHelper);
}

void PaymentActionBar::buildControls(int w, bool singleRow) {
    const auto& m = _model;
    // The old buttons are merely scheduled for deletion below and exist a while longer; dropping
    // them from the list first keeps button from returning one.
    _allButtons.clear();

    // The More control leaves the grid before it is cleared, so it survives.
    _grid->removeWidget(_more);
    clearLayout(_grid);
    auto* menu = _more->menu();
    // Also deletes the actions, which addAction gave to the menu, and their connections go with
    // them.
    menu->clear();
    for (const auto& entry : m.more) {
        QString text = entry.label;
        if (entry.showsHistoryMark) text += QString::fromUtf8("  ⟲");
        QAction* item = menu->addAction(appIcon(iconFor(entry), color(appColors(this).inkSoft), 18), text);
        item->setEnabled(entry.enabled);
        item->setToolTip(entry.tooltip.isEmpty() ? entry.label : entry.tooltip);
        item->setObjectName(entry.key);
        connect(item, &QAction::triggered, this, [this, key = entry.key] { press(key); });
    }
    // QMenu hides the tooltips of its actions by default.
    menu->setToolTipsVisible(true);
    // The model ends this list with the last receipt, so the menu can be opened even when each
    // choice in it is disabled.
    _more->setEnabled(!m.more.empty());
    _more->setToolTip(m.moreTooltip);
    _more->setAccessibleName(m.moreLabel);
    _more->setMinimumHeight(_inputs.minimal || _inputs.compact ? 32 : 38);

    if (singleRow) {
        int column = 0;
        for (const auto& entry : m.visible) {
            _grid->addWidget(makeButton(entry, entry.method == _inputs.defaultPaymentMethod, true, _buttons), 0,
                             column++);
        }
        _more->setText({});
        // Drops the sheet the labelled form carries. The check spares a needless restyling when
        // there is none.
        if (!_more->styleSheet().isEmpty()) _more->setStyleSheet({});
        _more->setToolButtonStyle(Qt::ToolButtonIconOnly);
        setThemedIcon(_more, AppIcon::menu, 18);
        _more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _grid->addWidget(_more, 0, column);
    } else {
        // Cells fill row by row and More takes the one after the last button. With three visible
        // entries at width 350 there are two columns, so the third entry goes to row 1, column 0
        // and More (cell 3) to row 1, column 1. At 430 there are three columns and More starts row
        // 1.
        const int columns = w >= 420 || w <= 0 ? 3 : (w >= 300 ? 2 : 1);
        int cell = 0;
        for (const auto& entry : m.visible) {
            _grid->addWidget(makeButton(entry, entry.method == _inputs.defaultPaymentMethod, false, _buttons),
                             cell / columns, cell % columns);
            ++cell;
        }
        _more->setText(m.moreLabel);
        // A labelled cell: its arrow sits beside the label, not in the cell's far corner. Set once per change of
        // layout, not on every rebuild.
        if (_more->styleSheet().isEmpty()) placeMenuArrowRight(_more);
        _more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setThemedIcon(_more, AppIcon::menu, 18);
        _more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _grid->addWidget(_more, cell / columns, cell % columns);
    }
    _more->show();

    auto* supplemental = static_cast<QGridLayout*>(_supplemental->layout());
    clearLayout(supplemental);
    // In minimal mode the model puts split, credit and room into the More menu, so buttons here
    // would show them twice.
    if (!_inputs.minimal) {
        auto* split = makeButton(m.split, false, false, _supplemental);
        supplemental->addWidget(split, 0, 0);
        if (m.credit) {
            auto* credit = makeButton(*m.credit, false, false, _supplemental);
            if (_inputs.compact && w >= 300)
                supplemental->addWidget(credit, 0, 1);
            else
                supplemental->addWidget(credit, 1, 0);
        }
    }
    // A hidden widget takes no space in the column, so the emptied area leaves no gap.
    _supplemental->setVisible(!_inputs.minimal);

    clearLayout(_postToRoomBox->layout());
    if (!_inputs.minimal && m.postToRoom) {
        _postToRoomBox->layout()->addWidget(makeButton(*m.postToRoom, false, false, _postToRoomBox));
        const QString reason = _inputs.postToRoomDisabledReason.value_or(QString()).trimmed();
        // The reason gets its own line only while posting is refused; one still set while
        // canPostToRoom is true is ignored, and so is a blank one.
        if (!_inputs.canPostToRoom && !reason.isEmpty()) {
            auto* line = new ElidedLabel(reason, TextRole::bodySmall, _postToRoomBox);
            line->setObjectName("payment-action-post-to-room-reason");
            line->setColorToken(&AppSemanticColors::inkSoft);
            _postToRoomBox->layout()->addWidget(line);
        }
    }
    _postToRoomBox->setVisible(!_inputs.minimal && m.postToRoom.has_value());
}

}  // namespace pos
