#pragma once

#include <QWidget>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

// A one-line chip in a tone's colours: optional icon, then the label cut with an ellipsis. StatusBadge and
// DesktopToolbarCount are its two looks.
class ToneChip : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QMargins padding;
        qreal radius = -1;  // -1: fully rounded ends
        double borderOpacity = 1.0;
        int iconSize = 16;
        int iconGap = 4;
        QFont font;
        int maxLabelWidth = QWIDGETSIZE_MAX;
        QSize minimum;
    };

    ToneChip(const QString& label, StatusTone tone, AppIcon icon, Look look, QWidget* parent = nullptr);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    StatusTone tone() const { return _tone; }
    void setTone(StatusTone tone);
    AppIcon icon() const { return _icon; }
    void setIcon(AppIcon icon);
    // The spoken text; blank falls back to the visible label.
    void setSemanticLabel(const QString& text);
    // The label as drawn (ellipsis included when cut).
    QString visibleLabel() const;
    // The label's width in the chip's own size: its advance, at most the look's maximum.
    int labelWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The icon and its gap, or none.
    int iconPart() const;
    int drawnLabelWidth() const;

    QString _label;
    StatusTone _tone;
    AppIcon _icon;
    Look _look;
    QString _semanticLabel;
};

}  // namespace pos
