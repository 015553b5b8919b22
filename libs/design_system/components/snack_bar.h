#pragma once

#include <QString>
#include <QWidget>

namespace pos {

// A floating message at the bottom of a window. Showing one first clears the ones already visible there.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;

    // Shows `message` over the window of `anchor` for `durationMs`.
    static SnackBar* show(QWidget* anchor, const QString& message, int durationMs = kDefaultDurationMs);
    static void clearAll(QWidget* anchor);
    static QList<SnackBar*> visibleIn(QWidget* anchor);

    QString message() const { return _message; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message);
    void place();

    QString _message;
};

}  // namespace pos
