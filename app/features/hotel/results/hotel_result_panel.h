#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "design_system/components/app_dialog.h"
#include "providers/hotel/hotel_catalogue.h"

class QGridLayout;
class QToolButton;

namespace pos {

class ElidedLabel;

// What one hotel request left to show, as the page holds it.
struct HotelResultState {
    bool busy = false;
    std::optional<QString> error{};
    std::optional<JsonMap> response{};
    const HotelWorkspaceAction* lastAction = nullptr;
};

// The lower half of a hotel tab: loading, error or invitation notices, or the answer as the overview dashboard, a
// records ledger or a record summary, under a header with its record count and the copy and technical tools.
class HotelResultPanel : public QWidget {
    Q_OBJECT
public:
    explicit HotelResultPanel(QWidget* parent = nullptr);
    void setState(const HotelResultState& state);
    // "List rooms · 3 records"; empty while no answer is shown.
    QString headerText() const;
    QWidget* body() const { return _body; }
    QToolButton* copyButton() const { return _copy; }
    QToolButton* technicalButton() const { return _technical; }

    // The record count of an answer: "total" read as an integer, else the length of "rows" when it is a list.
    static std::optional<std::int64_t> recordCount(const JsonMap& response);

private:
    QWidget* buildBody(const HotelResultState& state);
    HotelResultState _state;
    QWidget* _header = nullptr;
    ElidedLabel* _title = nullptr;
    QToolButton* _technical = nullptr;
    QToolButton* _copy = nullptr;
    QWidget* _body = nullptr;
};

// The property overview: eight metric cards and the open folio balances by currency.
class HotelOverviewDashboard : public QWidget {
    Q_OBJECT
public:
    explicit HotelOverviewDashboard(const JsonMap& response, QWidget* parent = nullptr);
    // 4 columns from 1160 pixels, 2 from 720, else 1.
    static int columnsFor(int width);
    int columns() const { return _columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);
    QList<QWidget*> _cards;
    QGridLayout* _grid = nullptr;
    int _columns = 0;
};

// The whole answer as indented JSON, hidden boundary keys included.
class HotelTechnicalResponseDialog : public AppDialog {
    Q_OBJECT
public:
    HotelTechnicalResponseDialog(const QString& title, const JsonMap& response, QWidget* parent);
};

QCoro::Task<void> showHotelTechnicalResponse(QWidget* parent, JsonMap response, QString title);
// Puts the answer on the clipboard as indented JSON and says so in a snack bar.
void copyHotelResult(QWidget* screen, const JsonMap& response);

}  // namespace pos
