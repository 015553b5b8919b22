#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <array>
#include <optional>

#include "features/suppliers/list/purchase_list_model.h"

class QMenu;
class QPushButton;

namespace pos {

// Paints the order rows: one line in the heading's columns from 920 px wide, the compact card below.
class PurchaseRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 920;
    static constexpr int kWideHeight = 62;
    static constexpr int kCompactHeight = 118;
    // Narrower than this the compact facts take two lines.
    static constexpr int kCompactFactsWrapBelow = 520;
    static constexpr int kInsetX = 12;
    static constexpr int kGap = 8;
    static constexpr int kActionsWidth = 86;
    static constexpr int kButton = 34;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    enum class Part { row, view, more };
    static bool isWide(const QRect& row) { return row.width() >= kWideFrom; }
    // The width of a status pill that shows `label` whole.
    static int statusBadgeWidth(const QString& label);
    // The x ranges of the six columns inside a wide row (the actions column follows them).
    static std::array<QRect, 6> wideColumns(const QRect& content);
    static QRect viewButtonRect(const QRect& row);
    static QRect moreButtonRect(const QRect& row);
    static Part partAt(const QRect& row, const QPoint& point);
    // "Order actions", or the paused reason while paused.
    static QString menuToolTip(const PurchaseListModel& model);
    static bool isMenuEnabled(const PurchaseListModel& model, const PurchaseRow& row);
};

// The order list: its heading row of sort buttons over the rows. A click on a row, its eye button or Enter opens
// the details; the "more" button, the menu key or Shift+F10 opens the row's action menu.
class PurchaseList : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseList(PurchaseListModel* model, QWidget* parent = nullptr);

    QListView* view() const { return _view; }
    QPushButton* headingButton(PurchaseSortColumn column) const { return _headings[static_cast<std::size_t>(column)]; }
    void setSort(PurchaseSortColumn column, bool ascending);
    // The action menu of a row, built as it opens (tests read its entries).
    QMenu* buildRowMenu(int row, QWidget* parent);

signals:
    void sortRequested(PurchaseSortColumn column);
    void viewRequested(const QString& orderId);
    void actionRequested(const QString& orderId, PurchaseRowAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMenu(int row, const QPoint& globalPos);
    void alignHeading();
    QString orderIdAt(int row) const;

    PurchaseListModel* _model;
    QWidget* _heading = nullptr;
    std::array<QPushButton*, 6> _headings{};
    QListView* _view = nullptr;
    PurchaseSortColumn _sortColumn = PurchaseSortColumn::date;
    bool _ascending = false;
};

}  // namespace pos
