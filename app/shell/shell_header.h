#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

class QToolButton;

namespace pos {

class DemoPosController;
class ElidedLabel;
class StatusBadge;

// A 17 px icon in a tone's colour that speaks its text: the narrow form of a status badge.
class ToneIcon : public QWidget {
    Q_OBJECT
public:
    ToneIcon(AppIcon icon, StatusTone tone, const QString& spokenText, QWidget* parent = nullptr);
    void set(AppIcon icon, StatusTone tone, const QString& spokenText);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    StatusTone _tone;
};

// Watches the width of the window a header sits in; headers change their content at fixed window widths.
class WindowWidthAware : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void refresh() = 0;

protected:
    int windowWidth() const;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _watched = nullptr;
};

// The title row of every page but Sell: the page's title and its status, the shift (on Hotel the hotel
// connection), as a badge from 1180 wide and as a bare icon below.
class ShellHeader : public WindowWidthAware {
    Q_OBJECT
public:
    static constexpr int kBadgeFromWindowWidth = 1180;

    ShellHeader(DemoPosController& controller, int pageIndex, QWidget* parent = nullptr);

    void setPageIndex(int pageIndex);
    void refresh() override;
    QString title() const;
    QString statusText() const { return _statusText; }
    StatusTone statusTone() const { return _tone; }
    bool showsBadge() const;

private:
    DemoPosController& _controller;
    int _pageIndex;
    ElidedLabel* _title = nullptr;
    StatusBadge* _badge = nullptr;
    ToneIcon* _icon = nullptr;
    QString _statusText;
    StatusTone _tone = StatusTone::warning;
};

// The Sell page's title row: "Checkout", the date from 1050 wide, the operator's name from 1280 wide, and the
// calculator button at the end. The date and the name show only when they fit whole.
class CheckoutShellHeader : public WindowWidthAware {
    Q_OBJECT
public:
    static constexpr int kDateFromWindowWidth = 1050;
    static constexpr int kOperatorFromWindowWidth = 1280;

    // `today` gives the local date (the system's unless a test fixes it).
    CheckoutShellHeader(DemoPosController& controller, std::function<void()> onCalculator,
                        std::function<QDate()> today = {}, QWidget* parent = nullptr);

    void refresh() override;
    ElidedLabel* dateLabel() const { return _date; }
    ElidedLabel* operatorLabel() const { return _operator; }
    QToolButton* calculatorButton() const { return _calculator; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitOptionalParts();

    DemoPosController& _controller;
    std::function<QDate()> _today;
    ElidedLabel* _title = nullptr;
    ElidedLabel* _date = nullptr;
    ElidedLabel* _operator = nullptr;
    QToolButton* _calculator = nullptr;
    bool _wantsDate = false;
    bool _wantsOperator = false;
};

}  // namespace pos
