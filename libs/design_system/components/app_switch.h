#pragma once

#include <QAbstractButton>

namespace pos {

class ElidedLabel;

// An on/off switch: a rounded track with a sliding thumb, in the primary colour when on. Space toggles it.
class AppSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A settings row: a title, an optional subtitle under it, and the switch at the end. A click anywhere on an enabled
// row flips the switch; the switch carries the title as its name and the subtitle as its description.
class AppSwitchTile : public QWidget {
    Q_OBJECT
public:
    AppSwitchTile(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    AppSwitch* toggle() const { return _switch; }
    ElidedLabel* subtitleLabel() const { return _subtitle; }
    void setSubtitle(const QString& subtitle);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppSwitch* _switch;
    ElidedLabel* _subtitle;
};

}  // namespace pos
