#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "design_system/foundation/status_palette.h"

class QMenu;

namespace pos {

class DesktopLedgerSurface;
class OperationalStateView;
class ReceiptsListModel;

// What a row shows of its receipt besides the labels of the receipt itself.
struct ReceiptRowState {
    bool partiallyRefunded = false;
    bool selected = false;
    bool busy = false;
    std::optional<std::string> refundBlockedReason;  // trimmed, set only for completed receipts

    // "Partially refunded" or the receipt's status label.
    static std::string statusLabel(const Sale& sale, bool partiallyRefunded);
    static StatusTone tone(const Sale& sale, bool partiallyRefunded);
    bool hasRefundAction(const Sale& sale) const;
    // "Refund paused", "Refunded" or "Refund", and the tooltip that goes with it.
    std::string refundEntryText(const Sale& sale) const;
    std::string refundEntryTooltip(const Sale& sale) const;
};

// Paints the rows of the receipts list: one line of four columns from 720 px wide, two lines below.
class ReceiptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 720;
    static constexpr int kWideHeight = 60;
    static constexpr int kCompactHeight = 96;
    static constexpr int kButton = 32;

    using StateOf = std::function<ReceiptRowState(int row)>;
    ReceiptRowDelegate(StateOf stateOf, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    enum class Part { none, open, more };
    // Where the open and the more buttons of a row lie.
    static QRect openButtonRect(const QRect& row);
    static QRect moreButtonRect(const QRect& row);
    static Part partAt(const QRect& row, const QPoint& point);

private:
    StateOf _stateOf;
};

// The table of the receipts page: a ledger surface titled "Sales history" over a list view of the model, with the
// column header from 720 px wide and an empty state. Row actions are reported by signal with the row's sale id.
class ReceiptsList : public QWidget {
    Q_OBJECT
public:
    ReceiptsList(ReceiptsListModel* model, QWidget* parent = nullptr);

    void setSelectedSaleId(const std::optional<std::string>& saleId);
    void setBusy(bool busy);
    void setRefundBlockedReason(const std::optional<std::string>& reason);
    void refresh();

    QListView* view() const { return _view; }
    DesktopLedgerSurface* surface() const { return _surface; }
    QWidget* columnHeader() const { return _header; }
    // The row menu of a row, built as it would open (tests read its entries).
    QMenu* buildRowMenu(int row, QWidget* parent);

signals:
    void selectRequested(const QString& saleId);
    void openRequested(const QString& saleId);
    void reprintRequested(const QString& saleId);
    void refundRequested(const QString& saleId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReceiptRowState stateOf(int row) const;
    void alignHeader();
    void openMenu(int row, const QPoint& globalPos);
    QString saleIdAt(int row) const;

    ReceiptsListModel* _model;
    DesktopLedgerSurface* _surface;
    QWidget* _header;
    QListView* _view;
    OperationalStateView* _empty;
    std::optional<std::string> _selectedSaleId;
    std::optional<std::string> _blockedReason;
    bool _busy = false;
};

}  // namespace pos
