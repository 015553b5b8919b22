#pragma once

#include "design_system/components/tone_chip.h"

namespace pos {

// A small tone-coloured count chip for list toolbars. A non-blank semantic label replaces what is read aloud.
class DesktopToolbarCount : public ToneChip {
    Q_OBJECT
public:
    struct Options {
        QString semanticLabel;
        AppIcon icon = AppIcon::none;
        QSize minimum{34, 34};
        QMargins insets{10, 6, 10, 6};
    };
    DesktopToolbarCount(const QString& label, StatusTone tone, QWidget* parent = nullptr);
    DesktopToolbarCount(const QString& label, StatusTone tone, const Options& options, QWidget* parent = nullptr);
};

}  // namespace pos
