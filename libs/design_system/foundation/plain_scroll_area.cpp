#include "design_system/foundation/plain_scroll_area.h"

namespace pos {

QScrollArea* plainScrollArea(QWidget* parent, bool horizontal) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    if (!horizontal) scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

}  // namespace pos
