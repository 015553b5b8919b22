#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

class QPushButton;

namespace pos {

class DemoPosController;
class DesktopToolbarCount;
class OperationalStateView;
class SearchInput;
class StaffDialog;
class StaffTable;

// The Staff tab: search, counts, "New staff", the staff table (or its empty state) and the staff dialog. It never
// writes the store; saves go through the controller, and each controller notification refreshes it in place.
class StaffManagementCard : public QWidget {
    Q_OBJECT
public:
    explicit StaffManagementCard(DemoPosController& controller, QWidget* parent = nullptr);

    // Opens the dialog for that account, or for a new member; a refusal shows in a snack bar.
    QCoro::Task<void> openStaffDialog(std::optional<std::string> accountId);
    void refresh();

    QString query() const { return _query; }
    SearchInput* searchField() const { return _search; }
    DesktopToolbarCount* shownCount() const { return _shown; }
    DesktopToolbarCount* activeCount() const { return _active; }
    QPushButton* newStaffButton() const { return _newStaff; }
    StaffTable* table() const { return _table; }
    OperationalStateView* emptyState() const { return _empty; }
    // The dialog open now, if any.
    StaffDialog* openDialog() const;

private:
    DemoPosController& _controller;
    QString _query;
    SearchInput* _search;
    DesktopToolbarCount* _shown;
    DesktopToolbarCount* _active;
    QPushButton* _newStaff;
    StaffTable* _table;
    OperationalStateView* _empty;
    QPointer<StaffDialog> _dialog;
};

}  // namespace pos
