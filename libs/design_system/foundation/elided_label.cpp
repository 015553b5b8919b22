/*
 * Wraps, cuts and draws a text, with measuring kept apart from painting. Size hints,
 * heightForWidth() and paintEvent() all take their lines from linesForWidth(), so the height a
 * layout reserves matches what is drawn. It answers from a small cache or calls wrap(), which
 * first tries the one-line measurement of oneLine() and lays the text out only when that does not
 * settle it. Changes to text, font or line limit must go through contentChanged(), which drops
 * both caches; colour and alignment need only a repaint.
 */
#include "design_system/foundation/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "design_system/foundation/accessibility.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

ElidedLabel::ElidedLabel(TextRole role, QWidget* parent) : QWidget(parent) {
    setRole(role);
    setColorToken(&AppSemanticColors::ink);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    a11y::setRole(this, QAccessible::StaticText);
}

ElidedLabel::ElidedLabel(const QString& text, TextRole role, QWidget* parent) : ElidedLabel(role, parent) {
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    contentChanged();
}

void ElidedLabel::setTextFont(const QFont& font, double lineHeight) {
    _lineHeight = lineHeight;
    setFont(font);
    // A font equal to the current one may raise no FontChange event, so this call lets a new line
    // height alone take effect.
    contentChanged();
}

void ElidedLabel::setRole(TextRole role, int weight, int pixelSize) {
    setTextFont(AppTypography::font(role, weight, pixelSize), AppTypography::style(role).lineHeight);
}

void ElidedLabel::setMaxLines(int lines) {
    _maxLines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    // Layouts consult the policy's flag, so it has to change together with the line limit.
    policy.setHeightForWidth(_maxLines > 1);
    setSizePolicy(policy);
    contentChanged();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

void ElidedLabel::setColorToken(QRgb AppSemanticColors::*token) {
    _color = [token](const QWidget* self) { return color(appColors(self).*token); };
    update();
}

void ElidedLabel::setColorSource(ColorSource source) {
    _color = std::move(source);
    update();
}

QColor ElidedLabel::textColor() const { return _color ? _color(this) : color(appColors(this).ink); }

int ElidedLabel::lineSpacing() const {
    const QFontMetricsF fm(font());
    const double spacing = _lineHeight > 0 ? font().pixelSize() * _lineHeight : fm.lineSpacing();
    // Never less than the font's own height, so glyphs are not squeezed: 14 pixels at 1.5 ask for
    // 21, but a font 22.3 high gives 23. A font sized in points has a pixel size of -1, and its
    // height wins too.
    return static_cast<int>(std::ceil(std::max(spacing, fm.height())));
}

QStringList ElidedLabel::linesForWidth(int width) const {
    for (const Wrapped& kept : _wrapped) {
        if (kept.width == width) return kept.lines;
    }
    // The three slots are filled in turn, so a fourth width replaces the oldest. An unused slot
    // has width -1 and no lines, just what wrap(-1) returns, so it needs no flag.
    Wrapped& next = _wrapped[_nextWrapped];
    _nextWrapped = (_nextWrapped + 1) % _wrapped.size();
    next = Wrapped{.width = width, .lines = wrap(width)};
    return next.lines;
}

std::optional<ElidedLabel::OneLine> ElidedLabel::oneLine() const {
    if (!_oneLine) {
        const bool plain = std::none_of(_text.begin(), _text.end(), [](QChar c) {
            return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
                   c.unicode() == 0x9c || c == QChar::SoftHyphen;
        });
        if (!plain) {
            // The outer optional is set and the inner one left empty: measured, but not a plain
            // line. Assigning nullopt would clear the outer one and the text would be scanned on
            // each call.
            _oneLine.emplace();
        } else {
            const QFontMetricsF fm(font());
            // A negative right bearing means that a glyph reaches past its advance: -1.5 gives an
            // overhang of 1.5, a positive bearing gives 0.
            _oneLine =
                OneLine{.advance = fm.horizontalAdvance(_text), .overhang = std::max(0.0, -fm.minRightBearing())};
        }
    }
    return *_oneLine;
}

QStringList ElidedLabel::wrap(int width) const {
    QStringList lines;
    if (_text.isEmpty() || width <= 0) return lines;
    // A text that fits on one line is that line: laying it out again for each width a layout asks took most of the
    // label's time.
    if (const auto line = oneLine()) {
        // One line cuts only what passes the width; a wrapped one breaks before a glyph that would reach past it.
        if (_maxLines == 1 && line->advance <= width) return {_text};
        // With an advance of 100 and an overhang of 2, a width of 101 is enough for a one-line
        // label but sends a wrapped one to the text layout.
        if (_maxLines > 1 && line->advance + line->overhang <= width) return {_text.trimmed()};
    }
    const QFontMetricsF fm(font());
    QString flat = _text;
    // QTextLayout breaks lines at the separator character, not at a newline.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (_maxLines == 1) {
        flat.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines << fm.elidedText(flat, Qt::ElideRight, width);
        return lines;
    }
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last line allowed takes all the remaining text, so the ellipsis appears only if that
        // rest does not fit. With three lines, the first two are wrapped and the third is cut
        // here.
        if (lines.size() == _maxLines - 1) {
            QString rest = flat.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << fm.elidedText(rest.trimmed(), Qt::ElideRight, width);
            break;
        }
        QString piece = flat.mid(line.textStart(), line.textLength());
        // The line's range can include the separator that ended it, which must not be drawn.
        piece.remove(QChar::LineSeparator);
        lines << piece.trimmed();
    }
    layout.endLayout();
    return lines;
}

bool ElidedLabel::isElidedAt(int width) const {
    const QStringList lines = linesForWidth(width);
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
}

int ElidedLabel::naturalWidth() const {
    if (const auto line = oneLine()) return static_cast<int>(std::ceil(line->advance));
    QString flat = _text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(flat)));
}

QSize ElidedLabel::sizeHint() const {
    const int natural = naturalWidth();
    if (_maxLines == 1) return {natural, lineSpacing()};
    // A paragraph prefers a readable measure rather than one endless line.
    const int width = std::min(natural, 420);
    // A text 900 wide on one line hints 420 and the height of its lines wrapped there.
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetricsF fm(font());
    const int ellipsis = static_cast<int>(std::ceil(fm.horizontalAdvance(QChar(0x2026))));
    // Room for two ellipses, unless the hint is narrower: a text 10 wide with an ellipsis of 12
    // gives 10, not 24.
    return {std::min(ellipsis * 2, sizeHint().width()), lineSpacing()};
}

int ElidedLabel::heightForWidth(int width) const {
    // An empty text has no lines but still keeps the height of one.
    const qsizetype lines = std::max<qsizetype>(1, linesForWidth(width).size());
    return static_cast<int>(lines) * lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColor());
    const QStringList lines = linesForWidth(width());
    const int spacing = lineSpacing();
    const int total = static_cast<int>(lines.size()) * spacing;
    // Top alignment stays at 0. Two lines of 20 in a height of 60 start at 10 when centred and at
    // 20 when at the bottom.
    int y = 0;
    if (_alignment & Qt::AlignVCenter) y = (height() - total) / 2;
    if (_alignment & Qt::AlignBottom) y = height() - total;
    const Qt::Alignment horizontal = _alignment & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        p.drawText(QRect(0, y, width(), spacing), horizontal | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += spacing;
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    // Catches fonts that arrive from a parent or the style as well, whose new metrics make the
    // kept lines stale.
    if (event->type() == QEvent::FontChange) contentChanged();
    QWidget::changeEvent(event);
}

void ElidedLabel::contentChanged() {
    _wrapped = {};
    _oneLine.reset();
    updateGeometry();
    update();
}

}  // namespace pos
