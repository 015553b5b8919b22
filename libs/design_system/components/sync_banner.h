#pragma once

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"

namespace pos {

class ElidedLabel;
class IconTile;

// A tone-coloured notice: a paused action, a failed save, a sync or backup state. The compact form is one line
// (icon and title); the message is shown only in the full form.
class SyncBanner : public SurfaceBox {
    Q_OBJECT
public:
    SyncBanner(const QString& title, const QString& message, StatusTone tone, AppIcon icon, bool compact = false,
               QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& message, StatusTone tone, AppIcon icon);
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    StatusTone tone() const { return _tone; }
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* messageLabel() const { return _message; }

private:
    void relayout();

    StatusTone _tone;
    bool _compact;
    IconTile* _tile;
    ElidedLabel* _title;
    ElidedLabel* _message;
    QWidget* _messageGap;
};

}  // namespace pos
