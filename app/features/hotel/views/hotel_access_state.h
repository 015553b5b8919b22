#pragma once

#include <functional>

#include "design_system/components/operational_state_view.h"

class QPushButton;

namespace pos {

// The hotel screens' centred notice: an icon tile, a bold title, a small message and, when both a label and a
// callback are given, a filled button with a refresh icon. At most 560 wide, 420 when compact.
class HotelAccessState : public OperationalStateView {
    Q_OBJECT
public:
    HotelAccessState(AppIcon icon, const QString& title, const QString& message, const QString& actionLabel = {},
                     std::function<void()> onAction = {}, bool compact = false, QWidget* parent = nullptr);
    QPushButton* actionButton() const { return _button; }

private:
    QPushButton* _button = nullptr;
};

}  // namespace pos
