#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "features/receipts/sales_history_filter.h"

namespace pos {

class DemoPosController;
class PageHeader;
class ReceiptsList;
class ReceiptsListModel;
class SalesFilterBar;

// The receipt desk: search and filter every receipt of the shop, open or reprint one, refund a completed one and
// export the rows on screen as CSV. Everything it writes goes through the controller.
class ReceiptsPage : public QWidget {
    Q_OBJECT
public:
    // Asks where to save the export (suggested file name) and answers with the chosen path, or empty on cancel.
    using ExportPathChooser = std::function<void(const QString& suggestedName, std::function<void(QString)> answer)>;

    explicit ReceiptsPage(DemoPosController& controller, QWidget* parent = nullptr);
    ~ReceiptsPage() override;

    void setExportPathChooser(ExportPathChooser chooser) { _chooseExportPath = std::move(chooser); }

    const SalesHistoryFilter& filter() const { return _filter; }
    const std::optional<std::string>& selectedSaleId() const { return _selectedSaleId; }
    SalesFilterBar* filterBar() const { return _bar; }
    ReceiptsList* list() const { return _list; }
    ReceiptsListModel* model() const { return _model; }

    void setQuery(const QString& query);
    void chooseDateFilter(const QString& key);
    void pickDate(const DateTime& localDay);
    void clearPickedDate();
    void chooseStatus(const QString& key);
    void choosePayment(const QString& key);
    void chooseSync(const QString& key);
    // Open and reprint alike: the re-read receipt in the preview, as a marked copy. Completes when it closes.
    QCoro::Task<void> showReceiptForSale(std::string saleId);
    // The refund sequence of one receipt: the checks, the refund dialog, the checks again, then the controller's
    // refund. Completes with the outcome shown.
    QCoro::Task<void> confirmRefundForSale(std::string saleId);
    void exportVisibleSales();
    // Opens the date picker (non-modal to the event loop).
    void openDatePicker();

    // "corvanstel_sales_history_2026-03-05T14-07-09-250.csv" for that local time.
    static QString suggestedExportName(const DateTime& localNow);
    // The chosen path trimmed, with ".csv" added unless it already ends so in any letter case.
    static QString exportPathWithExtension(const QString& chosen);

signals:
    // Every message the page shows (also as a snack bar while on screen).
    void messageShown(const QString& message);

private:
    void applyFilter();
    void rebuildFromController();
    // The busy state and refund availability on the list's actions.
    void refreshActions();
    void showMessage(const QString& message);
    void writeExport(const QString& path);
    std::optional<Sale> saleById(const std::string& saleId) const;
    // The page's refusal of a refund of this receipt now, if any; with a fingerprint, also when the receipt or its
    // refunds changed since it was taken.
    std::optional<QString> refundRefusal(const std::optional<Sale>& sale,
                                         const std::optional<std::string>& fingerprint = std::nullopt) const;
    DateTime now() const;

    DemoPosController& _controller;
    SalesHistoryFilter _filter;
    std::optional<std::string> _selectedSaleId;
    ExportPathChooser _chooseExportPath;
    PageHeader* _header;
    SalesFilterBar* _bar;
    ReceiptsListModel* _model;
    ReceiptsList* _list;
};

}  // namespace pos
