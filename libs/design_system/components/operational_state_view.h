#pragma once

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"

namespace pos {

class ElidedLabel;
class IconTile;

// A centred card for a pane whose content is absent, loading or failed: a tone tile (a spinner while busy),
// the title, the message and an optional action.
class OperationalStateView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* action = nullptr;  // taken over by the view
        bool compact = false;
        bool framed = false;
        bool busy = false;
        bool liveRegion = false;
        QString semanticLabel;
    };

    OperationalStateView(AppIcon icon, const QString& title, const QString& message, StatusTone tone,
                         QWidget* parent = nullptr);
    OperationalStateView(AppIcon icon, const QString& title, const QString& message, StatusTone tone,
                         const Options& options, QWidget* parent = nullptr);

    void setContent(AppIcon icon, const QString& title, const QString& message);
    void setBusy(bool busy);
    bool isBusy() const;
    StatusTone tone() const { return _tone; }
    // What assistive technology reads: the semantic label, else the title, ". " and the message.
    QString announcement() const;

    SurfaceBox* card() const { return _card; }
    IconTile* tile() const { return _tile; }
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* messageLabel() const { return _message; }

private:
    void refreshAnnouncement();

    StatusTone _tone;
    Options _options;
    SurfaceBox* _card;
    IconTile* _tile;
    ElidedLabel* _title;
    ElidedLabel* _message;
};

// The info-toned view of an empty list.
class EmptyStateView : public OperationalStateView {
    Q_OBJECT
public:
    EmptyStateView(AppIcon icon, const QString& title, const QString& message, bool compact = false,
                   QWidget* parent = nullptr);
};

}  // namespace pos
