#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

namespace pos {

// The process's first use of the design system's fonts and icons, done ahead of the first page in small steps on
// the event loop. Qt loads each font size and weight, shapes and draws its first text, and the icons parse their
// artwork, the first time a widget asks; a page that asks for many at once spends a frame or more on it. Then a
// sample dialog of form controls is made and drawn off screen (FormSample). One step is one font, one icon or one
// part of the sample, each run once the events waiting before it are handled, so input is not held up.
// Stops when the application quits, and with its owner.
class DesignWarmUp : public QObject {
    Q_OBJECT
public:
    explicit DesignWarmUp(QObject* parent = nullptr);

    // Runs the steps one per turn of the event loop; again once started does nothing.
    void start();
    // Starts once `widget` is first painted: the window's first paint is not held up.
    void startAfterFirstPaint(QWidget* widget);
    bool isFinished() const { return _done == _steps.size(); }
    std::size_t stepCount() const { return _steps.size(); }
    std::size_t stepsDone() const { return _done; }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runStep();

    std::vector<std::function<void()>> _steps;
    std::size_t _done = 0;
    QTimer _turn;
};

}  // namespace pos
