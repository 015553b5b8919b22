#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"
#include "features/reporting/csv_files.h"
#include "features/stock/page/stock_filter_bar.h"
#include "providers/back_office/stock_alert_tally.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace pos {

class CatalogueCache;
class DemoPosController;
class ElidedLabel;
class OneShotTimer;
class PageHeader;
class StatusBadge;
class StockDetailPanel;
class StockTable;

// The Stock page: every product of the scope with its stock, price and expiry, searched and filtered, the selected
// item's details, the product and stock flows, and the stock list files. It keeps the search, the filter and the
// selection; products come from a catalogue cache read beside the screen, and every write is a controller command.
class StockPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1480;
    // Below this height the header, the summary strip and the table's heading compact, so the table keeps rows.
    static constexpr int kShortBelow = 760;
    static constexpr int kPanelWidth = 340;
    static constexpr qint64 kMaxImportBytes = 5 * 1024 * 1024;
    static constexpr int kShownImportErrors = 18;
    using FileRequest = CsvFileRequest;
    using FileChooser = CsvFileChooser;

    explicit StockPage(DemoPosController& controller, QWidget* parent = nullptr);
    ~StockPage() override;

    void setFileChooser(FileChooser chooser) { _chooseFile = std::move(chooser); }

    // --- View state --------------------------------------------------------------------------------------------------
    void setSearchText(const QString& text);
    void setFilterKey(const std::string& key);
    void selectProduct(const std::string& id);
    const std::optional<std::string>& storedSelectionId() const { return _selectedId; }
    // The products of the current view, in the catalogue's order, as the page holds them (scope ids and update
    // time blank).
    std::vector<Product> viewProducts() const;
    int totalCount() const;
    // The stored selection when the view shows it, else the view's first product, else none; read whole from the
    // store.
    std::optional<Product> selectedProduct() const;
    bool isWide() const { return _wide; }
    bool isShort() const { return _short; }
    bool isCatalogueLoading() const;
    // The movements the detail panel shows.
    const std::vector<StockMovement>& selectedMovements() const { return _movements; }

    PageHeader* header() const { return _header; }
    QPushButton* addButton() const { return _add; }
    StatusBadge* viewOnlyBadge() const { return _viewOnly; }
    StockSummaryStrip* summary() const { return _summary; }
    StockFilterBar* filterBar() const { return _filterBar; }
    ElidedLabel* toolsText() const { return _toolsText; }
    QWidget* toolsStrip() const { return _tools; }
    QToolButton* filesButton() const { return _files; }
    QAction* fileAction(int index) const { return _fileActions.at(static_cast<std::size_t>(index)); }
    QPushButton* detailsButton() const { return _details; }
    QPushButton* updateStockButton() const { return _updateStock; }
    StockTable* table() const { return _table; }
    StockDetailPanel* panel() const { return _panel; }
    // The turns after the first paint that show the table's rows, then the detail panel; tests hold and fire it.
    OneShotTimer& nextTurn() const { return *_nextTurn; }
    QWidget* mainArea() const { return _main; }

    // --- Flows -----------------------------------------------------------------------------------------------------
    // The action guard: "<action> requires manager permission." or "<action> paused while another action
    // finishes." shown and false, else true.
    bool actionReady(const QString& action, bool requiresProductEdit, bool requiresStockAdjust);
    QCoro::Task<void> productFlow(std::optional<Product> product);
    QCoro::Task<void> restockFlow(Product product);
    QCoro::Task<void> showDetails(Product product);
    QCoro::Task<void> exportTemplate();
    QCoro::Task<void> exportStock(bool filteredOnly);
    QCoro::Task<void> importStock();

    // "list" and "list.csv " become "list.csv"; "LIST.CSV" stays.
    static QString withCsvExtension(const QString& path);

signals:
    // Every message the page shows (also as its snack bar while on screen).
    void messageShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // After a controller notification or a finished catalogue read: figures that need the store, then the view.
    void reload();
    // A catalogue read beside the screen has arrived: its alert counts and the table's sort keys are made a step
    // at a time, the list held shown meanwhile, and then it is shown whole by reload().
    void takeInCatalogue();
    void takeInStep();
    // The view, the counts shown and every control's state, from what was read.
    void refreshView();
    void refreshControls();
    void refreshPanel();
    std::map<std::string, QString> receiptLabelsOf(const std::vector<StockMovement>& movements) const;
    void layoutMain();
    // The view's choice as a position into *_products, or none.
    std::optional<int> selectedPosition() const;
    // A product the page holds, read whole from the store (its entry's product when the store has it no more).
    std::optional<Product> productById(const std::string& id) const;
    bool canEdit() const;
    bool canAdjust() const;
    bool isStillShown() const;
    void showMessage(const QString& text);
    void showStatus();

    DemoPosController& _controller;
    std::unique_ptr<CatalogueCache> _cache;
    FileChooser _chooseFile;
    QString _searchQuery;
    std::string _filterKey = "all";
    std::optional<std::string> _selectedId;
    bool _wide = false;
    bool _short = false;

    std::shared_ptr<const std::vector<CatalogueEntry>> _products;
    long long _generation = 0;
    std::vector<int> _view;  // positions into *_products
    StockSummaryStrip::Counts _counts;
    // What the alert counts in _counts were made of.
    struct CountsKey {
        std::shared_ptr<const std::vector<CatalogueEntry>> products;
        long long generation = 0;
        int day = 0;  // yyyymmdd
        int expiryWarningDays = 0;
        bool operator==(const CountsKey&) const = default;
    };
    std::optional<CountsKey> _countsKey;
    std::vector<StockAlertKinds> _alertKinds;  // each product's part of _counts, by position
    // The counts of `key` made from the last ones by counting again only the products changed in place since;
    // false, with nothing changed, when the last counts were of another list, day or window.
    bool recountChangedInPlace(StockSummaryStrip::Counts& counts, const CountsKey& key, const DateTime& now, int days);
    std::vector<StockMovement> _movements;
    std::optional<std::string> _movementsFor;
    // The catalogue being taken in, and what was made of it so far.
    struct Intake {
        std::shared_ptr<const std::vector<CatalogueEntry>> products;
        long long generation = 0;  // the search's, bumped by a change in place
        DateTime now;
        int expiryWarningDays = 0;
        StockSummaryStrip::Counts counts;
        std::vector<StockAlertKinds> kinds;
        std::size_t counted = 0;
        bool keysMade = false;  // its sort keys and order, made over the steps before the one that shows it
        bool complete = false;
    };
    std::optional<Intake> _intake;
    // The list shown before the last one taken in, let go in a step of its own: freeing 50,000 products takes
    // milliseconds that the step showing the new list has no room for.
    std::shared_ptr<const std::vector<CatalogueEntry>> _letGo;
    QTimer* _intakeStep;
    // The first look's later parts: the table's rows, then the detail panel (see eventFilter()).
    OneShotTimer* _nextTurn;
    bool _panelHeld = true;
    long long _reloads = 0;
    long long _movementsAt = -1;

    PageHeader* _header;
    QPushButton* _add;
    StatusBadge* _viewOnly;
    StockSummaryStrip* _summary;
    StockFilterBar* _filterBar;
    QWidget* _tools;
    ElidedLabel* _toolsText;
    QToolButton* _files;
    QMenu* _filesMenu;
    std::vector<QAction*> _fileActions;
    QPushButton* _details;
    QPushButton* _updateStock;
    QWidget* _main;
    StockTable* _table;
    StockDetailPanel* _panel;
};

}  // namespace pos
