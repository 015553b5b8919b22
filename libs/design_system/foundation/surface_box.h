#pragma once

#include <QWidget>
#include <functional>

namespace pos {

struct AppSemanticColors;

// How a box is painted, decided from the current tokens at paint time.
struct BoxStyle {
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    qreal radius = 0;
    QColor shadow = Qt::transparent;
    qreal shadowOffsetY = 0;
    qreal shadowBlur = 0;
};

// A container that paints a rounded box from the theme; its children are laid out by the owner's layout.
class SurfaceBox : public QWidget {
    Q_OBJECT
public:
    using StyleSource = std::function<BoxStyle(const QWidget* self)>;
    explicit SurfaceBox(StyleSource style, QWidget* parent = nullptr);
    void setStyleSource(StyleSource style);
    BoxStyle boxStyle() const { return _style(this); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleSource _style;
};

// A 1 px rule (horizontal by default) in a token colour, `stroke` unless told otherwise.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);
    void setColorToken(QRgb AppSemanticColors::*token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb AppSemanticColors::*_token;
};

}  // namespace pos
