#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core_domain/entities/user_account.h"

class QListView;
class QScrollArea;

namespace pos {

class DesktopHorizontalScrollRegion;
class DesktopLedgerSurface;

// What one row of the staff table shows, worked out by the card from the controller.
struct StaffRowData {
    UserAccount account;
    bool signedIn = false;
    bool shiftOpen = false;
    // Why the row cannot be edited now; none when it can.
    std::optional<QString> editBlockedReason;
    bool editable() const { return !editBlockedReason; }
};

class StaffTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { AccountIdRole = Qt::UserRole + 1, SignedInRole, EditableRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<StaffRowData> rows);
    const StaffRowData& rowAt(int row) const { return _rows.at(static_cast<std::size_t>(row)); }
    std::optional<int> rowOf(const std::string& accountId) const;
    // The display name, sign-in, role, statuses and access areas, as a screen reader says them.
    static QString spokenLabel(const StaffRowData& row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<StaffRowData> _rows;
};

// The staff ledger: five columns and the edit button. At least 860 px wide (narrower it scrolls sideways), as high
// as its rows need between 144 and 420 px; the rows scroll inside and keep their place when the rows are replaced.
class StaffTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinTableWidth = 860;
    static constexpr int kRowHeight = 51;
    static constexpr int kHeaderHeight = 42;
    static constexpr int kEditWidth = 38;
    enum class Part { none, row, edit };

    explicit StaffTable(QWidget* parent = nullptr);

    // rows × 51 + 42, within 144…420.
    static int heightFor(int rows);

    void setRows(std::vector<StaffRowData> rows);
    StaffTableModel* model() const { return _model; }
    QListView* view() const { return _view; }
    DesktopLedgerSurface* surface() const { return _surface; }
    QScrollArea* sidewaysArea() const { return _sideways; }
    bool scrollsSideways() const;
    // Rows in view coordinates.
    QRect rowRect(int row) const;
    QRect editButtonRect(int row) const;
    Part partAt(int row, const QPoint& point) const;

signals:
    // A row the operator may edit was opened.
    void editRequested(const QString& accountId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignHeader();
    void fitRows();
    void fitHeight();
    void activate(int row);

    StaffTableModel* _model;
    DesktopHorizontalScrollRegion* _region;
    QScrollArea* _sideways = nullptr;
    DesktopLedgerSurface* _surface;
    QWidget* _header;
    std::vector<QWidget*> _headings;
    QListView* _view;
};

}  // namespace pos
