#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "providers/hotel/hotel_catalogue.h"

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pos {

class DemoPosController;
class HotelResultPanel;
class OneShotTimer;
class SyncBanner;

// The front desk's screen over the hotel API: the property and its connection, one tab per catalogue section the
// operator may use, an action bar per tab and the answer of the last request. Every request goes through the
// controller's hotel gateway; the page only chooses what to send. One request runs at a time.
class HotelWorkspacePage : public QWidget {
    Q_OBJECT
public:
    explicit HotelWorkspacePage(DemoPosController& controller, QWidget* parent = nullptr);
    ~HotelWorkspacePage() override;

    std::vector<const HotelWorkspaceSection*> visibleSections() const;
    const HotelWorkspaceAction* defaultReadAction(const HotelWorkspaceSection& section) const;
    JsonMap initialActionBody(const HotelWorkspaceAction& action) const;
    int selectedSectionIndex() const { return _selected; }
    bool isBusy() const { return _busy; }
    // Neither connecting nor running a request.
    bool isIdle() const { return !_busy && _connecting == 0; }
    const std::optional<JsonMap>& response() const { return _response; }
    const std::optional<QString>& error() const { return _error; }
    const HotelWorkspaceAction* lastAction() const { return _lastAction; }
    HotelResultPanel* resultPanel() const { return _result; }
    // The notice shown instead of the workspace, or null.
    QWidget* accessState() const { return _access; }

    void selectSection(int index);
    void refreshCurrentSection();
    QCoro::Task<void> initialize();
    QCoro::Task<void> openAction(const HotelWorkspaceAction& action);
    QCoro::Task<void> runAction(const HotelWorkspaceAction& action, JsonMap body);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* buildSummary();
    QWidget* buildTabs(const std::vector<const HotelWorkspaceSection*>& sections);
    QWidget* buildActionBar(const HotelWorkspaceSection& section);
    void refreshResult();
    QCoro::Task<void> loadSelectedSectionIfSafe();
    void bindShortcuts();

    DemoPosController& _controller;
    int _selected = 0;
    bool _busy = false;
    std::optional<QString> _error{};
    std::optional<JsonMap> _response{};
    const HotelWorkspaceAction* _lastAction = nullptr;
    JsonMap _lastBody = JsonMap::object();
    bool _initialized = false;
    int _connecting = 0;
    // The first connect, on the turn after the first show: a zero-delay call would run in the show's own turn.
    OneShotTimer* _firstConnect;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    QVBoxLayout* _column = nullptr;
    QWidget* _access = nullptr;
    QWidget* _chrome = nullptr;
    HotelResultPanel* _result = nullptr;
};

}  // namespace pos
