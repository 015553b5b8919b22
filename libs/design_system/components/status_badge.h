#pragma once

#include "design_system/components/tone_chip.h"

namespace pos {

// A pill with a short status in a tone: optional 16 px icon and a one-line label at most 180 wide.
class StatusBadge : public ToneChip {
    Q_OBJECT
public:
    static constexpr int kMaxLabelWidth = 180;
    StatusBadge(const QString& label, StatusTone tone, AppIcon icon = AppIcon::none, QWidget* parent = nullptr);
    // The badge's look, for a chip that needs it with a change or two.
    static ToneChip::Look look();
};

}  // namespace pos
