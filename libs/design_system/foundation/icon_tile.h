#pragma once

#include <QWidget>
#include <functional>

#include "design_system/foundation/app_icons.h"

namespace pos {

class ProgressSpinner;

// A square tile holding an icon (or a spinner while busy): dialog headings, banners, state views.
class IconTile : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill, border, glyph;
    };
    using LookSource = std::function<Look(const QWidget* self)>;

    IconTile(AppIcon icon, int size, qreal radius, int glyphSize, LookSource look, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    AppIcon icon() const { return _icon; }
    void setGeometrySpec(int size, qreal radius, int glyphSize);
    void setLookSource(LookSource look);
    void setBusy(bool busy, int spinnerSize = 22);
    bool isBusy() const;
    ProgressSpinner* spinner() const { return _spinner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppIcon _icon;
    qreal _radius;
    int _glyphSize;
    LookSource _look;
    ProgressSpinner* _spinner = nullptr;
};

// An indeterminate circular spinner; it turns only while shown and while motion is on.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    using ColorSource = std::function<QColor(const QWidget* self)>;
    ProgressSpinner(ColorSource color, qreal strokeWidth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    ColorSource _color;
    qreal _stroke;
    int _angle = 0;
    int _timer = 0;
};

}  // namespace pos
