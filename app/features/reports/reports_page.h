#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data_local/store/store_change_stamp.h"
#include "features/reporting/report_range.h"
#include "features/reporting/reports_source.h"
#include "features/reports/report_filters.h"
#include "features/reports/report_tabs.h"
#include "reports/documents/report_document_input.h"

class QAction;
class QBoxLayout;
class QComboBox;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTabBar;
class QVBoxLayout;

namespace pos {

class DemoPosController;
class OneShotTimer;
class OperationalStateView;
class SnapshotWorker;
class StatusBadge;

// The platform dialogs the page waits on; tests put their own in.
struct ReportsPageDialogs {
    // title, default file name, extension -> the chosen path, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString, QString, QString)> savePath;
    // initial range, first and last selectable day -> the chosen range, or none.
    std::function<QCoro::Task<std::optional<ReportDayRange>>(QWidget*, ReportDayRange, QDate, QDate)> dateRange;
    // job name, document -> true when printed, false when cancelled; throws when printing fails.
    std::function<QCoro::Task<bool>(QWidget*, QString, ReportDocumentInput)> print;

    static ReportsPageDialogs standard();
};

// The manager's view of the shop's figures for one date range and up to three filters, over seven tabs, with
// exports and the shift close. Its figures are read again when the range or a filter changes or something was
// written; a long read runs on a page reader, the last figures of the same choice shown meanwhile.
class ReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportsPage(DemoPosController& controller, QWidget* parent = nullptr);
    ReportsPage(DemoPosController& controller, ReportsPageDialogs dialogs, QWidget* parent = nullptr);
    ~ReportsPage() override;

    ReportsDateRange range() const { return _range; }
    const std::optional<ReportDayRange>& customRange() const { return _customRange; }
    QString rangeLabel() const;
    ReportBounds bounds() const;
    const ReportFilterChoice& filters() const { return _filters; }
    // What the filter panel lists, once read; none before.
    const ReportFilterLists* filterLists() const { return _filterLists.get(); }
    int currentTab() const;
    // The report of the range and the active filters, built now.
    SalesReportSummary buildCurrentReport() const;
    ReportDocumentInput documentInput() const;
    // The last message shown to the operator.
    QString lastMessage() const { return _lastMessage; }
    // The page's error state, shown when the report cannot be built; empty when hidden.
    QString errorText() const;
    // A page reader is reading the figures, or the filters' lists.
    bool isLoading() const { return _reader != nullptr || _filterReader != nullptr; }

    void setRange(ReportsDateRange range);
    void setFilters(ReportFilterChoice filters);
    void clearFilters();

    // The flows behind the page's buttons, awaitable for tests.
    QCoro::Task<void> exportCsv(QString kind);
    QCoro::Task<void> saveReportPdf();
    QCoro::Task<void> saveReportXlsx();
    QCoro::Task<void> printReport();
    QCoro::Task<void> closeSession();
    QCoro::Task<void> pickCustomRange();
    QCoro::Task<void> pickCustomerFilter();
    QCoro::Task<void> pickShiftFilter();

    static constexpr int kToolbarRowFrom = 900;
    // The filter controls made (hidden) on the turn after the first paint; tests hold and fire it.
    OneShotTimer& filterControlsTurn() const { return *_filterControlsTurn; }

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    // Reads what the filter panel lists and a chosen customer or shift is checked against, when either is wanted,
    // unless the lists held (or being read, or whose read failed) are of the store's moment.
    void refreshFilterLists();
    void takeFilterLists(std::shared_ptr<const ReportFilterLists> lists);
    bool filterListsWanted() const;
    // No customer or shift chosen, or the lists to check them against held: the figures' filters are known.
    bool filtersKnown() const;
    // Reads the figures of `filters` unless those held (or being read) are of the same choice and no write since.
    void refreshFigures(const SalesReportFilters& filters);
    void showFigures();
    SalesReportFilters currentFilters() const;
    void buildChrome();
    // The header, the toolbar's row and the filter panel are made once, each with its parent, and set in place
    // after: a widget made again or moved to another parent is styled again, the most of a step.
    void buildHeader();
    void buildToolbarRow();
    void buildRangeChips(QBoxLayout* row);
    void buildExportActions(QBoxLayout* row);
    void buildFilterPanel();
    void buildFilterControls();
    void refreshHeader();
    void refreshToolbar(const SalesReportSummary& report);
    void refreshRangeChips();
    void refreshFilterPanel();
    void rebuildTabs(const ReportPageData& data);
    void showMessage(const QString& text);
    std::optional<std::string> activeCustomer() const;
    std::optional<std::string> activeShift() const;
    int activeFilterCount() const;
    bool canExport() const;
    QCoro::Task<void> saveDocument(bool pdf);
    QCoro::Task<void> pickFilter(bool customer);

    DemoPosController& _controller;
    ReportsSource _source;
    ReportsPageDialogs _dialogs;
    ReportsDateRange _range = ReportsDateRange::today;
    std::optional<ReportDayRange> _customRange;
    ReportFilterChoice _filters;
    std::optional<bool> _filtersExpanded;
    QString _lastMessage;

    QVBoxLayout* _column = nullptr;
    QWidget* _header = nullptr;
    StatusBadge* _shiftBadge = nullptr;
    QPushButton* _closeShift = nullptr;
    QWidget* _toolbar = nullptr;
    QWidget* _toolbarRow = nullptr;  // the range chips and the exports
    std::vector<std::pair<QPushButton*, ReportsDateRange>> _rangeChips;
    QPushButton* _moreDates = nullptr;
    std::vector<std::pair<QAction*, ReportsDateRange>> _dateActions;
    std::vector<QPushButton*> _exportButtons;
    QWidget* _filterPanel = nullptr;
    QToolButton* _filtersToggle = nullptr;
    StatusBadge* _summaryBadge = nullptr;
    StatusBadge* _paymentBadge = nullptr;
    StatusBadge* _customerBadge = nullptr;
    StatusBadge* _shiftFilterBadge = nullptr;
    QWidget* _filterListsNote = nullptr;  // only while the lists are read or could not be
    // Made on the turn after the first paint, or when the panel opens before it: opening then only shows them.
    QWidget* _filterControls = nullptr;
    OneShotTimer* _filterControlsTurn = nullptr;
    QComboBox* _paymentBox = nullptr;
    QPushButton* _pickCustomer = nullptr;
    QPushButton* _pickShift = nullptr;
    QPushButton* _clearFilters = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _tabBody = nullptr;
    QWidget* _figuresBody = nullptr;           // the tab built from figures, hidden while others are read
    OperationalStateView* _reading = nullptr;  // shown while the figures of the choice are read
    OperationalStateView* _error = nullptr;
    bool _rebuilding = false;
    bool _refusalAudited = false;

    // The figures last read and the choice they are of; the choice and stamp of the latest read asked for.
    std::optional<ReportPageData> _shown;
    SalesReportFilters _shownFilters;
    SalesReportFilters _readFilters;
    std::optional<StoreChangeStamp> _readStamp;
    int _shownVersion = 0;  // moves each time other figures are taken in
    // What _figuresBody was built from.
    struct TabBodyKey {
        int figures = 0;
        int tab = 0;
        QString rangeLabel;
        std::optional<std::string> shiftId;
        bool canReprint = false;
        bool operator==(const TabBodyKey&) const = default;
    };
    std::optional<TabBodyKey> _tabBodyKey;
    std::unique_ptr<SnapshotWorker> _reader;  // a long read under way; destroyed = cut short
    int _generation = 0;                      // of the latest read: an older reader's answer is dropped

    // The filters' lists last read (kept, never changed, while equal ones are read again), the store's moment of
    // the latest read asked for, and that read while it runs.
    std::shared_ptr<const ReportFilterLists> _filterLists;
    std::optional<StoreChangeStamp> _filterListsStamp;
    bool _filterListsFailed = false;
    std::unique_ptr<SnapshotWorker> _filterReader;
    int _filterGeneration = 0;

    // What the header and the toolbar on screen show: a notification that changed none of it leaves them as they
    // are.
    struct HeaderKey {
        bool shiftOpen = false;
        bool canClose = false;
        bool operator==(const HeaderKey&) const = default;
    };
    struct ToolbarRowKey {
        ReportsDateRange range = ReportsDateRange::today;
        QString rangeLabel;
        bool canExport = false;
        bool hasReceipts = false;
        bool hasCustomers = false;
        bool hasShifts = false;
        bool operator==(const ToolbarRowKey&) const = default;
    };
    struct FilterPanelKey {
        std::optional<PaymentMethod> payment;
        std::optional<std::string> customer;
        std::optional<std::string> shift;
        bool expanded = false;
        const ReportFilterLists* lists = nullptr;
        bool listsReading = false;
        bool listsFailed = false;
        bool operator==(const FilterPanelKey&) const = default;
    };
    std::optional<HeaderKey> _headerKey;
    std::optional<ToolbarRowKey> _toolbarRowKey;
    std::optional<FilterPanelKey> _filterPanelKey;
};

}  // namespace pos
