#pragma once

#include <QString>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"

class QToolButton;

namespace pos {

class StatusBadge;

// One entry of the Catalog page's lists: an icon, the name on one line, the count line, a status badge and, while
// the operator may edit, Rename and Remove buttons.
class CatalogTile : public SurfaceBox {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 260;

    struct Content {
        QString id;
        QString name;
        QString subtitle;
        QString badge;
        StatusTone tone = StatusTone::neutral;
        AppIcon icon = AppIcon::catalog;
        bool showActions = false;
        // Empty when Remove is allowed, else the reason shown as its tooltip.
        QString removeBlockedReason;
        bool operator==(const Content&) const = default;
    };

    explicit CatalogTile(const Content& content, QWidget* parent = nullptr);

    const Content& content() const { return _content; }
    QToolButton* renameButton() const { return _rename; }
    QToolButton* removeButton() const { return _remove; }
    StatusBadge* badge() const { return _badge; }

signals:
    void renameRequested();
    void removeRequested();

private:
    Content _content;
    StatusBadge* _badge;
    QToolButton* _rename = nullptr;
    QToolButton* _remove = nullptr;
};

}  // namespace pos
