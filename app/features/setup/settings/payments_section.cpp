/*
 * Builds the payment settings body and keeps it in step with the stored settings. The constructor
 * creates the controls empty, and refresh fills them from a SystemSettings value. User actions go
 * the other way: they write through the back office and hand the outcome to the card's report, so
 * the widgets never hold the deciding state. The order and labels last drawn are remembered, which
 * lets refresh rebuild the chips only when one of them changes and otherwise just update their
 * state.
 */
#include "features/setup/settings/payments_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/captioned_field.h"
#include "design_system/components/expandable_section.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/text_entry_filter.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings_widgets.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"

namespace pos {

PaymentsSection::PaymentsSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionHeading(QStringLiteral("Accepted methods"), this));
    _badges = new BadgeRow(this);
    column->addWidget(_badges);
    _methods = new FlowBox(this);
    column->addWidget(_methods);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* defaultBox = new CaptionedField(QStringLiteral("Default"), this);
    _default = new QComboBox(defaultBox);
    _default->setAccessibleName(QStringLiteral("Default"));
    _default->setMinimumWidth(180);
    defaultBox->setField(_default);
    auto* otherBox = new CaptionedField(QStringLiteral("Other label"), this);
    _otherLabel = limitedField(QStringLiteral("Other label"), 60, otherBox);
    otherBox->setField(_otherLabel);
    _saveOther = new QPushButton(QStringLiteral("Save other label"), this);
    _saveOther->setAccessibleName(QStringLiteral("Save other label"));
    setButtonVariant(_saveOther, ButtonVariant::outlined);
    row->addWidget(defaultBox, 1);
    row->addWidget(otherBox, 1);
    row->addWidget(_saveOther, 0, Qt::AlignBottom);
    column->addLayout(row);

    _orderGroup = new SettingsGroup(QStringLiteral("Payment order"), this);
    _order = new FlowBox(_orderGroup->section());
    _orderGroup->setBody(_order);
    column->addWidget(_orderGroup);

    // The first function reads the stored text for the field. The second compares this label
    // alone, so a change to another setting does not count as a change here.
    card.seedDraft(
        _otherLabel, [](const SystemSettings& s) { return qs(s.customPaymentMethodLabel); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.customPaymentMethodLabel != before.customPaymentMethodLabel;
        });
    // activated is emitted for a choice by the user and not for changes made in code, so refilling
    // the box in refresh cannot write a default back.
    connect(_default, &QComboBox::activated, this, [this](int index) {
        const QVariant key = _default->itemData(index);
        if (!key.isValid()) return;
        const PaymentMethod method = kAllPaymentMethods.at(static_cast<std::size_t>(key.toInt()));
        _card.report(_card.controller().backOffice().updateDefaultPaymentMethod(method));
    });
    connect(_otherLabel, &QLineEdit::returnPressed, this, &PaymentsSection::saveOtherLabel);
    connect(_saveOther, &QPushButton::clicked, this, &PaymentsSection::saveOtherLabel);
}

void PaymentsSection::saveOtherLabel() {
    // The Enter key and the button both end here, so one check covers both routes. The text is
    // passed on as typed; refresh trims it only for the badge.
    if (!_card.editing()) return;
    _card.report(_card.controller().backOffice().updateCustomPaymentMethodLabel(_otherLabel->text().toStdString()));
}

// Stores the complete new order, not the single move. When the step would lead past either end
// there is no new order, and nothing is written or reported.
void PaymentsSection::movePaymentMethod(int position, int step) {
    const std::optional<std::vector<PaymentMethod>> order =
        setup::movedPaymentOrder(_card.settings(), position, step);
    if (!order) return;
    _card.report(_card.controller().backOffice().updatePaymentMethodOrder(*order));
}

// The cast relies on refresh adding nothing but switchChip buttons to this box. The chips come
// back in the order they were added.
std::vector<QPushButton*> PaymentsSection::methodChips() const {
    std::vector<QPushButton*> chips;
    for (QWidget* item : _methods->items()) chips.push_back(static_cast<QPushButton*>(item));
    return chips;
}

std::vector<ActionChip*> PaymentsSection::orderChips() const {
    std::vector<ActionChip*> chips;
    for (QWidget* item : _order->items()) chips.push_back(static_cast<ActionChip*>(item));
    return chips;
}

void PaymentsSection::refresh(const SystemSettings& settings, bool editing) {
    const std::vector<PaymentMethod> order = settings.orderedPaymentMethods();
    std::vector<std::string> labels;
    // labels runs parallel to order: labels[i] names order[i], which the loop below depends on.
    for (PaymentMethod method : order) labels.push_back(settings.labelForPaymentMethod(method));
    const int enabled = static_cast<int>(settings.enabledPaymentMethods.size());
    // Trimmed first, so a label of spaces alone counts as empty and the badge falls back to
    // "Other".
    const QString custom = qs(settings.customPaymentMethodLabel).trimmed();
    _badges->setBadges({{QStringLiteral("%1 active").arg(enabled), enabled == 0 ? StatusTone::warning : StatusTone::success,
                         AppIcon::cart},
                        {QStringLiteral("Default: ") + qs(settings.labelForPaymentMethod(settings.defaultPaymentMethod)),
                         StatusTone::info, AppIcon::none},
                        {QStringLiteral("Other: ") + (custom.isEmpty() ? QStringLiteral("Other") : custom),
                         StatusTone::neutral, AppIcon::none}});

    // Toggling a method or changing the default usually leaves both lists equal, and then the
    // existing chips stay in place. A rename must rebuild too, because the label is part of the
    // chip texts and accessible names.
    if (order != _shownOrder || labels != _shownLabels) {
        _methods->clear();
        _order->clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const PaymentMethod method = order[i];
            const QString label = qs(labels[i]);
            QPushButton* chip = switchChip(label, _methods);
            // The method is captured by value, since the local order is gone by the time of a
            // click.
            connect(chip, &QPushButton::clicked, this, [this, method](bool on) {
                _card.report(_card.controller().backOffice().updatePaymentMethodEnabled(method, on));
                refresh(_card.settings(), _card.editing());  // a refused switch shows the stored state again
            });
            _methods->add(chip);
            auto* orderChip = new ActionChip(QStringLiteral("%1. ").arg(i + 1) + label, AppIcon::none,
                                             QStringLiteral("Move %1 down").arg(label), _order);
            // Pressing this chip moves the method up, so it must not stay checked like a switch.
            orderChip->chip()->setCheckable(false);
            orderChip->chip()->setAccessibleName(QStringLiteral("Move %1 up").arg(label));
            orderChip->chip()->setToolTip(QStringLiteral("Move up"));
            // A fixed position is enough: a changed order rebuilds the chips with new positions.
            const int position = static_cast<int>(i);
            connect(orderChip->chip(), &QPushButton::clicked, this, [this, position] { movePaymentMethod(position, -1); });
            connect(orderChip->trailingButton(), &QToolButton::clicked, this,
                    [this, position] { movePaymentMethod(position, +1); });
            _order->add(orderChip);
        }
        _shownOrder = order;
        _shownLabels = labels;
    }
    const std::vector<QPushButton*> chips = methodChips();
    // chips[i] belongs to order[i], because the chips were either just made from this order or the
    // order equals the one they were made from.
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const QSignalBlocker quiet(chips[i]);
        chips[i]->setChecked(settings.isPaymentMethodEnabled(order[i]));
        chips[i]->setEnabled(editing);
    }
    for (ActionChip* chip : orderChips()) chip->setInteractive(editing, editing);
    _orderGroup->setSubtitle(setup::paymentOrderPreview(settings));

    {
        // Emptying and refilling moves the current index several times; the blocker keeps
        // listeners from seeing those steps.
        const QSignalBlocker quiet(_default);
        _default->clear();
        for (PaymentMethod method : order) {
            if (!settings.isPaymentMethodEnabled(method)) continue;
            // Disabled methods get no row, so a row number does not identify a method. If only the
            // third entry of kAllPaymentMethods is enabled, it sits in row 0 with data 2, and the
            // activated handler looks up 2. A method absent from that list would give an index
            // that at() rejects.
            const auto index = std::find(kAllPaymentMethods.begin(), kAllPaymentMethods.end(), method) -
                               kAllPaymentMethods.begin();
            _default->addItem(qs(settings.labelForPaymentMethod(method)), static_cast<int>(index));
            if (method == settings.defaultPaymentMethod) _default->setCurrentIndex(_default->count() - 1);
        }
    }
    _default->setEnabled(editing);
    _otherLabel->setEnabled(editing);
    _saveOther->setEnabled(editing);
}

}  // namespace pos
