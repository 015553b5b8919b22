#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sync_context.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "features/reporting/reports_source.h"
#include "reports/takings.h"

class QGridLayout;
class QScrollArea;

namespace pos {

class DemoPosController;
class OneShotTimer;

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

// The home page: four figures of the day, quick actions, the latest receipts and the goods to restock. Reads only.
// A controller notification reads again only what a write or a new day can change, and rebuilds only the cards,
// actions and panels whose figures moved: the rest keep their widgets and the keyboard focus in them.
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

    // What a panel row on screen was built from: its record and the words and look it shows.
    struct RowKey {
        std::string id;
        QString texts;
        int look = 0;
        bool operator==(const RowKey&) const = default;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a card or the actions row on screen was built from.
    struct CardKey {
        QString value;
        QString toolTip;
        int look = 0;
        bool operator==(const CardKey&) const = default;
    };
    struct ActionsKey {
        bool shiftOpen = false;
        bool hotel = false;
        bool operator==(const ActionsKey&) const = default;
    };
    // The store's moment, the local day and the scope the receipts and the count were read under.
    struct ReadKey {
        StoreChangeStamp stamp;
        std::optional<DateTime> dayStart;
        SyncContext scope;
        bool operator==(const ReadKey&) const = default;
    };

    void refresh();
    void readFigures();
    void showCard(int index, const QString& label, const CardKey& key, AppIcon icon, StatusTone tone);
    void showActions(const ActionsKey& key);
    void showPanels(const std::vector<Product>& alerts);
    void showPanel(int index, std::vector<RowKey> key, const std::function<QWidget*()>& build);
    void arrange();

    DemoPosController& _controller;
    ReportsSource _source;
    DashboardCallbacks _callbacks;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QList<QWidget*> _cards{nullptr, nullptr, nullptr, nullptr};
    QList<QWidget*> _panels{nullptr, nullptr};
    QWidget* _actions = nullptr;
    std::array<std::optional<CardKey>, 4> _cardKeys;
    std::array<std::optional<std::vector<RowKey>>, 2> _panelKeys;
    std::optional<ActionsKey> _actionsKey;
    std::optional<ReadKey> _readKey;
    std::optional<ReadKey> _countKey;
    bool _countArrived = false;  // the count asked at _countKey was current (none was counted beside)
    std::vector<Sale> _newest;
    std::optional<std::int64_t> _products;
    Takings _today;
    bool _arranged = false;
    bool _panelsDue = false;
    OneShotTimer* _panelsTurn = nullptr;
    QGridLayout* _cardGrid = nullptr;
    QGridLayout* _panelGrid = nullptr;
    int _cardsPerRow = 0;
    bool _sideBySide = false;
};

}  // namespace pos
