#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

namespace pos {

// A floating message at the bottom of a window. Showing one first clears the ones already visible there.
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
    std::optional<QRgb> background() const { return _background; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message);
    void place();

    QString _message;
    std::optional<QRgb> _background;
};

}  // namespace pos
