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

QString hoverText(const PaymentActionEntry& entry) {
    if (entry.enabled) return entry.tooltip.isEmpty() ? entry.label : entry.tooltip;
    return entry.label + QString::fromUtf8(" — ") +
           (entry.tooltip.isEmpty() ? QString("unavailable now") : entry.tooltip);
}

AppIcon iconFor(const PaymentActionEntry& entry) {
    if (entry.showsHistoryMark) return AppIcon::receipt;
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

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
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

    _header = new QWidget;
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new ElidedLabel("Take payment", TextRole::titleSmall);
    _startsWith = new ElidedLabel(TextRole::bodySmall);
    _startsWith->setColorToken(&AppSemanticColors::inkSoft);
    titles->addWidget(title);
    titles->addWidget(_startsWith);
    header->addLayout(titles, 1);
    _methodChip = new StatusBadge({}, StatusTone::info);
    _methodChip->setObjectName("payment-action-default-method-chip");
    _statusChip = new StatusBadge({}, StatusTone::neutral);
    _statusChip->setObjectName("payment-action-status-chip");
    header->addWidget(_methodChip);
    header->addWidget(_statusChip);
    _column->addWidget(_header);

    _buttons = new QWidget;
    _buttons->setObjectName("payment-action-visible-actions");
    _grid = new QGridLayout(_buttons);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(6);
    _column->addWidget(_buttons);

    _supplemental = new QWidget;
    new QGridLayout(_supplemental);
    _supplemental->layout()->setContentsMargins(0, 0, 0, 0);
    _supplemental->layout()->setSpacing(6);
    _column->addWidget(_supplemental);

    _postToRoomBox = new QWidget;
    new QVBoxLayout(_postToRoomBox);
    _postToRoomBox->layout()->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_postToRoomBox);

    _helper = new SurfaceBox([](const QWidget* self) {
        const auto& colors = appColors(self);
        return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 8};
    });
    _helper->setObjectName("payment-action-helper-text");
    auto* helperRow = new QHBoxLayout(_helper);
    helperRow->setContentsMargins(10, 6, 10, 6);
    _helperLabel = new ElidedLabel(TextRole::bodySmall);
    _helperLabel->setColorToken(&AppSemanticColors::inkSoft);
    helperRow->addWidget(_helperLabel);
    _column->addWidget(_helper);

    _more = new QToolButton;
    _more->setObjectName("payment-action-more-payments-menu");
    _more->setPopupMode(QToolButton::InstantPopup);
    _more->setMenu(new QMenu(_more));
    _more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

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
    if (event->type() == QEvent::PaletteChange) rebuild();  // the menu's icons follow the theme
}

void PaymentActionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int widthClass = (_inputs.minimal && w >= 340) ? 3 : (w >= 420 ? 2 : (w >= 300 ? 1 : 0));
    if (widthClass != _lastWidthClass) rebuild();
}

QPushButton* PaymentActionBar::makeButton(const PaymentActionEntry& entry, bool primary, bool shortLabel) {
    auto* b = new QPushButton(shortLabel ? entry.shortLabel : entry.label);
    b->setObjectName(entry.key);
    b->setEnabled(entry.enabled);
    b->setToolTip(hoverText(entry));
    b->setAccessibleName("Payment action: " + entry.label);
    b->setAutoDefault(false);
    b->setMinimumHeight(_inputs.minimal || _inputs.compact ? 32 : 38);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setButtonVariant(b, primary ? ButtonVariant::filled : ButtonVariant::outlined);
    const Action action = entry.onPressed;
    connect(b, &QPushButton::clicked, this, [action] {
        if (action) action();
    });
    _allButtons.append(b);
    return b;
}

void PaymentActionBar::rebuild() {
    _model = PaymentActionModel::build(_inputs);
    const auto& m = _model;
    _allButtons.clear();
    const int w = width();
    const bool singleRow = _inputs.minimal && w >= 340;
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
    _statusChip->setIcon(m.statusTone == StatusTone::success
                             ? AppIcon::checkCircle
                             : (m.statusTone == StatusTone::warning ? AppIcon::sync : AppIcon::lock));

    // The More control is reparented before the grid is cleared, so it survives.
    _more->setParent(nullptr);
    clearLayout(_grid);
    auto* menu = _more->menu();
    menu->clear();
    for (const auto& entry : m.more) {
        QString text = entry.label;
        if (entry.showsHistoryMark) text += QString::fromUtf8("  ⟲");
        QAction* item = menu->addAction(appIcon(iconFor(entry), color(appColors(this).inkSoft), 18), text);
        item->setEnabled(entry.enabled);
        item->setToolTip(entry.tooltip.isEmpty() ? entry.label : entry.tooltip);
        item->setObjectName(entry.key);
        const Action action = entry.onPressed;
        connect(item, &QAction::triggered, this, [action] {
            if (action) action();
        });
    }
    menu->setToolTipsVisible(true);
    _more->setEnabled(!m.more.empty());
    _more->setToolTip(m.moreTooltip);
    _more->setAccessibleName(m.moreLabel);
    _more->setMinimumHeight(_inputs.minimal || _inputs.compact ? 32 : 38);

    if (singleRow) {
        int column = 0;
        for (const auto& entry : m.visible) {
            _grid->addWidget(makeButton(entry, entry.method == _inputs.defaultPaymentMethod, true), 0, column++);
        }
        _more->setText({});
        if (!_more->styleSheet().isEmpty()) _more->setStyleSheet({});
        _more->setToolButtonStyle(Qt::ToolButtonIconOnly);
        setThemedIcon(_more, AppIcon::menu, 18);
        _more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _grid->addWidget(_more, 0, column);
    } else {
        const int columns = w >= 420 || w <= 0 ? 3 : (w >= 300 ? 2 : 1);
        int cell = 0;
        for (const auto& entry : m.visible) {
            _grid->addWidget(makeButton(entry, entry.method == _inputs.defaultPaymentMethod, false), cell / columns,
                             cell % columns);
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
    if (!_inputs.minimal) {
        auto* split = makeButton(m.split, false, false);
        supplemental->addWidget(split, 0, 0);
        if (m.credit) {
            auto* credit = makeButton(*m.credit, false, false);
            if (_inputs.compact && w >= 300)
                supplemental->addWidget(credit, 0, 1);
            else
                supplemental->addWidget(credit, 1, 0);
        }
    }
    _supplemental->setVisible(!_inputs.minimal);

    clearLayout(_postToRoomBox->layout());
    if (!_inputs.minimal && m.postToRoom) {
        _postToRoomBox->layout()->addWidget(makeButton(*m.postToRoom, false, false));
        const QString reason = _inputs.postToRoomDisabledReason.value_or(QString()).trimmed();
        if (!_inputs.canPostToRoom && !reason.isEmpty()) {
            auto* line = new ElidedLabel(reason, TextRole::bodySmall);
            line->setObjectName("payment-action-post-to-room-reason");
            line->setColorToken(&AppSemanticColors::inkSoft);
            _postToRoomBox->layout()->addWidget(line);
        }
    }
    _postToRoomBox->setVisible(!_inputs.minimal && m.postToRoom.has_value());

    _helperLabel->setText(m.helperText);
    _helperLabel->setMaxLines(_inputs.compact ? 2 : 4);
    _helper->setVisible(m.showHelper);
}

}  // namespace pos
