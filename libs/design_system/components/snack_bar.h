#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace pos {

class ElidedLabel;

// A floating message at the bottom of a window, wrapped over several lines when it is long. Showing one first clears
// the ones already visible there.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;

    // Shows `message` over the window of `anchor` for `durationMs`, on `background` when given (a warning that
    // must stand out), else on the theme's strong primary.
    static SnackBar* show(QWidget* anchor, const QString& message, int durationMs = kDefaultDurationMs,
                          std::optional<QRgb> background = std::nullopt);
    static void clearAll(QWidget* anchor);
    static QList<SnackBar*> visibleIn(QWidget* anchor);

    QString message() const { return _message; }
    // How long it stays on screen.
    int durationMs() const { return _durationMs; }
    std::optional<QRgb> background() const { return _background; }
    // The message as it is drawn, line by line.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message);
    void place();
    QColor fill() const;

    QString _message;
    ElidedLabel* _text;
    std::optional<QRgb> _background;
    int _durationMs = kDefaultDurationMs;
};

}  // namespace pos
