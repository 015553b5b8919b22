#pragma once

#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "design_system/tokens/app_typography.h"

namespace pos {

struct AppSemanticColors;

// Text in a role of the type scale, wrapped to at most `maxLines` lines and cut with an ellipsis. Its colour is read
// from the theme at paint time, so a theme change needs no work from the owner.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    using ColorSource = std::function<QColor(const QWidget* self)>;

    explicit ElidedLabel(TextRole role = TextRole::bodyMedium, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, TextRole role, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    void setTextFont(const QFont& font, double lineHeight);
    void setRole(TextRole role, int weight = 0, int pixelSize = 0);
    int maxLines() const { return _maxLines; }
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    // A colour from the tokens, e.g. [](const AppSemanticColors& c) { return c.inkMuted; }.
    void setColorToken(QRgb AppSemanticColors::*token);
    void setColorSource(ColorSource source);
    QColor textColor() const;

    // The lines as drawn at `width`, the last one ending in an ellipsis when text was cut.
    QStringList linesForWidth(int width) const;
    bool isElidedAt(int width) const;
    int lineSpacing() const;
    // The width of the whole text on one line, rounded up so that a box of this width never cuts it.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void contentChanged();
    QStringList wrap(int width) const;
    // The text on one line, measured once per text and font: its advance, and the most a glyph of the font reaches
    // past its own (a text layout breaks a line that the last glyph's overhang would pass). None when the text has a
    // break, a tab, a soft hyphen or a control character, which only a text layout places.
    struct OneLine {
        double advance = 0.0;
        double overhang = 0.0;
    };
    std::optional<OneLine> oneLine() const;

    QString _text;
    // The lines of the last widths asked: a layout asks the same few widths many times over while it settles.
    struct Wrapped {
        int width = -1;
        QStringList lines;
    };
    mutable std::array<Wrapped, 3> _wrapped;
    mutable std::size_t _nextWrapped = 0;
    mutable std::optional<std::optional<OneLine>> _oneLine;
    double _lineHeight = 0.0;
    int _maxLines = 1;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    ColorSource _color;
};

}  // namespace pos
