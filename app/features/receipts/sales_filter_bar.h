#pragma once

#include <QWidget>

#include "features/receipts/sales_history_filter.h"

class QBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;

namespace pos {

class DesktopToolbarCount;
class SearchInput;
class StatusBadge;

// The search and filter strip of the receipts page. It keeps no values: the page hands it the filter and the
// count, and every choice comes back as a signal.
class SalesFilterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOneRowFrom = 760;
    explicit SalesFilterBar(QWidget* parent = nullptr);

    void setValues(const SalesHistoryFilter& filter, std::int64_t visibleCount, bool counting);

    SearchInput* searchField() const { return _search; }
    DesktopToolbarCount* countChip() const { return _count; }
    QPushButton* exportButton() const { return _export; }
    QPushButton* dateChip(const QString& key) const;
    QPushButton* pickDateChip() const { return _pickDate; }
    QToolButton* clearPickedDateButton() const { return _clearDate; }
    QToolButton* moreDatesButton() const { return _moreDates; }
    QToolButton* filtersButton() const { return _filters; }
    QPushButton* clearFiltersButton() const { return _clearFilters; }
    // Splits "status:refunded" and the like; anything else is ignored.
    void chooseMenuValue(const QString& value);

signals:
    void queryChanged(const QString& text);
    void queryCleared();
    void dateFilterChosen(const QString& key);
    void pickDateRequested();
    void pickedDateCleared();
    void statusChosen(const QString& key);
    void paymentChosen(const QString& key);
    void syncChosen(const QString& key);
    void exportRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildMenus();

    SalesHistoryFilter _filter;
    SearchInput* _search;
    DesktopToolbarCount* _count;
    QPushButton* _export;
    QList<QPushButton*> _dateChips;
    QPushButton* _pickDate;
    QToolButton* _clearDate;
    QToolButton* _moreDates;
    QToolButton* _filters;
    StatusBadge* _statusBadge;
    StatusBadge* _paymentBadge;
    StatusBadge* _syncBadge;
    QPushButton* _clearFilters;
    QBoxLayout* _secondRow;
};

}  // namespace pos
