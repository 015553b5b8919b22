#include "features/stock/product_editor_parts.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPixmap>

namespace pos::product_editor {

FieldPair::FieldPair(QWidget* first, QWidget* second) {
    _row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(12);
    _row->addWidget(first, 1, Qt::AlignTop);
    _row->addWidget(second, 1, Qt::AlignTop);
}

void FieldPair::resizeEvent(QResizeEvent* event) {
    const auto direction = width() >= kPairSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_row->direction() != direction) _row->setDirection(direction);
    QWidget::resizeEvent(event);
}

QIcon colorSwatch(const QString& color) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xBD, 0xBD, 0xBD));
    painter.setBrush(QColor(color));
    painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    return QIcon(pixmap);
}

QString dateOnlyText(const DateTime& date) {
    const DateTime::Fields f = date.fields();
    return QStringLiteral("%1-%2-%3")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'));
}

}  // namespace pos::product_editor
