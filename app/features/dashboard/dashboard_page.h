#pragma once

#include <functional>

#include <QWidget>

#include "features/reporting/reports_source.h"

class QGridLayout;
class QScrollArea;

namespace pos {

class DemoPosController;

// Where the dashboard's buttons lead; the shell binds them to its pages. The Hotel button shows only with `hotel`
// and while the signed-in operator may open the Hotel workspace.
struct DashboardCallbacks {
    std::function<void()> newSale;
    std::function<void()> catalog;
    std::function<void()> stock;
    std::function<void()> receipts;
    std::function<void()> shift;
    std::function<void()> hotel;
};

// The home page: four figures of the day, quick actions, the latest receipts and the goods to restock. Reads only,
// and rebuilds on every controller notification.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    DashboardPage(DemoPosController& controller, DashboardCallbacks callbacks, QWidget* parent = nullptr);

    static int cardsPerRow(int contentWidth);
    static constexpr int kPanelsSideBySideFrom = 900;
    // The width inside the page's 16 px side margins.
    int contentWidth() const;
    bool panelsSideBySide() const { return _sideBySide; }
    int currentCardsPerRow() const { return _cardsPerRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void arrange();

    DemoPosController& _controller;
    ReportsSource _source;
    DashboardCallbacks _callbacks;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QList<QWidget*> _cards;
    QList<QWidget*> _panels;
    QGridLayout* _cardGrid = nullptr;
    QGridLayout* _panelGrid = nullptr;
    int _cardsPerRow = 0;
    bool _sideBySide = false;
};

}  // namespace pos
