#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QPropertyAnimation;

namespace pos {

// A focusable frame around a wide table: Left and Right scroll by half the viewport (at least `minimumStep`),
// Home and End go to the ends. The keys pass on while no scroll area is attached.
class DesktopHorizontalScrollRegion : public QWidget {
    Q_OBJECT
public:
    DesktopHorizontalScrollRegion(QWidget* child, QAbstractScrollArea* scrollArea, const QString& semanticLabel,
                                  int minimumStep = 280, QWidget* parent = nullptr);

    void setScrollArea(QAbstractScrollArea* scrollArea);
    static int scrollStep(int viewportWidth, int minimumStep);
    // Where the running (or last) scroll is heading.
    int targetOffset() const { return _target; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QAbstractScrollArea> _area;
    int _minimumStep;
    int _target = 0;
    QPropertyAnimation* _scroll = nullptr;
};

}  // namespace pos
