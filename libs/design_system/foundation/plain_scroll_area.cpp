/*
 * Builds frameless, transparent scroll areas through one shared set-up step. One variant also
 * reports its content's full height as its size hint, so a layout can grow it before it has to
 * scroll.
 */
#include "design_system/foundation/plain_scroll_area.h"

#include "design_system/foundation/scroll_wheel_guard.h"

namespace pos {

namespace {

class ContentSizedScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const QSize hint = content->sizeHint();
        // Wrapping content is measured at its own hinted width, not at the width the area ends up
        // with.
        const int height = content->hasHeightForWidth() ? content->heightForWidth(hint.width()) : hint.height();
        return QSize(hint.width(), height) + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

QScrollArea* makePlain(QScrollArea* scroll, bool horizontal) {
    // Each area made here asks for the guard; once it is installed, further calls return at once.
    installScrollWheelGuard();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    if (!horizontal) scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches through the viewport to the content widget, which would
    // otherwise paint its own background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

}  // namespace

QScrollArea* plainScrollArea(QWidget* parent, bool horizontal) {
    return makePlain(new QScrollArea(parent), horizontal);
}

QScrollArea* contentSizedScrollArea(QWidget* parent) { return makePlain(new ContentSizedScrollArea(parent), false); }

}  // namespace pos
