#pragma once

#include <vector>

#include "features/setup/settings/system_settings_card.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pos {

class ActionChip;
class BadgeRow;
class FlowBox;
class SettingsGroup;

// Which tender kinds this register takes, the default one, their order and the name of "Other".
class PaymentsSection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit PaymentsSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;

    BadgeRow* badges() const { return _badges; }
    // One switch chip per method, in payment order.
    std::vector<QPushButton*> methodChips() const;
    QComboBox* defaultBox() const { return _default; }
    QLineEdit* otherLabelField() const { return _otherLabel; }
    QPushButton* saveOtherLabelButton() const { return _saveOther; }
    SettingsGroup* orderGroup() const { return _orderGroup; }
    std::vector<ActionChip*> orderChips() const;
    // Moves the method at `position` one place up (-1) or down (+1); nothing at either end.
    void movePaymentMethod(int position, int step);

private:
    void saveOtherLabel();

    SystemSettingsCard& _card;
    BadgeRow* _badges;
    FlowBox* _methods;
    QComboBox* _default;
    QLineEdit* _otherLabel;
    QPushButton* _saveOther;
    SettingsGroup* _orderGroup;
    FlowBox* _order;
    std::vector<PaymentMethod> _shownOrder;
    std::vector<std::string> _shownLabels;
};

}  // namespace pos
