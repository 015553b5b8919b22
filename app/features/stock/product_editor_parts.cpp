/*
 * Draws the colour samples and supplies the colour list and date text for the product form. The
 * functions share no state; the list is built once and kept, while each swatch is drawn anew.
 */
#include "features/stock/product_editor_parts.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace pos::product_editor {

QIcon colorSwatch(const QString& color, bool chosen) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
    painter.setBrush(QColor(color));
    // The half-pixel inset centres the 1 px outline on whole pixels: from 0.5 to 23.5 it covers
    // exactly 0 to 24, so no edge is cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
    if (chosen) {
        // The offered shades are all pale: a dark tick reads on each of them.
        painter.setPen(QPen(QColor(0x21, 0x21, 0x21), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(6.5, 12.5), QPointF(10.5, 16.5), QPointF(17.5, 8)}));
    }
    return QIcon(pixmap);
}

const std::vector<TileColor>& tileColors() {
    static const std::vector<TileColor> colors{{"#E8F5E9", "Pale green"}, {"#E3F2FD", "Pale blue"},
                                               {"#FFF8E1", "Pale amber"}, {"#FCE4EC", "Pale pink"},
                                               {"#EDE7F6", "Pale lavender"}, {"#F1F8E9", "Pale lime"}};
    return colors;
}

QString dateOnlyText(const DateTime& date) {
    const DateTime::Fields f = date.fields();
    // Zero padding keeps the width fixed: year 2024, month 3, day 5 gives "2024-03-05", a form
    // parseDateOnly() accepts.
    return QStringLiteral("%1-%2-%3")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'));
}

}  // namespace pos::product_editor
