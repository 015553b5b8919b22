#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;
class QPushButton;

namespace pos {

class DemoPosController;

// The strip across the shell while one of the maker's support staff acts on this register: who, with which
// profile, for which business, branch and device, and for how long; with End Support. Everything is read from the
// controller on each redraw (each controller change, and every 15 seconds while shown); without a support principal
// it is hidden and takes no space.
class NelbarSupportSessionBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRedrawInterval{15};

    explicit NelbarSupportSessionBanner(DemoPosController& controller, QWidget* parent = nullptr);

    void refresh();
    // Room kept free at the left edge (the hidden navigation's reveal handle sits there on the Sell page).
    void setLeadingInset(int inset);

    // "1h 0m", "59m 59s", "45s"; "0m" below one microsecond.
    static QString formatRemaining(std::chrono::microseconds remaining);

    QPushButton* endButton() const { return _end; }
    const QTimer& redrawTimer() const { return _redraw; }
    bool expired() const { return _expired; }

private:
    QLabel* addLine(const char* objectName);

    DemoPosController& _controller;
    QTimer _redraw;
    bool _expired = false;
    QLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QLabel* _actor = nullptr;
    QLabel* _profile = nullptr;
    QLabel* _store = nullptr;
    QLabel* _tenant = nullptr;
    QLabel* _branch = nullptr;
    QLabel* _device = nullptr;
    QLabel* _case = nullptr;
    QLabel* _expiry = nullptr;
    QWidget* _lines = nullptr;
    QPushButton* _end = nullptr;
};

}  // namespace pos
