/*
 * Builds the reports page and keeps it in step with the store, the chosen range and filters, and
 * the selected tab. The widgets are made once in the constructor; after that, store notifications,
 * range and filter changes and tab switches go through rebuild(), which refreshes the header,
 * checks the permission, reads figures if the held ones are out of date, and shows them. Figures
 * come from a direct read when it is short and from a page reader when it is long, and the
 * reader's answer returns to rebuild() when it is taken in. Keys and a version number record what
 * is on screen, so a notification that changes nothing visible touches few widgets. A generation
 * number keeps the answer of a replaced read from overwriting a newer one.
 */
#include "features/reports/reports_page.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/batched_tab_bar.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_text.h"
#include "features/reports/report_tabs.h"
#include "providers/demo_pos_controller.h"
#include "providers/drop_later.h"
#include "providers/reports/report_exports.h"
#include "providers/snapshot_worker.h"

namespace pos {
namespace {

// Compact outlined buttons shared by the toolbar and the header.
QPushButton* compactButton(const QString& text, AppIcon icon, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    // Follows the theme: the header and toolbar are kept as built across notifications, a theme change among them.
    if (icon != AppIcon::none) setThemedIcon(button, icon, 16, &AppSemanticColors::inkSoft);
    button->setMinimumHeight(28);
    QFont font = button->font();
    font.setPointSize(9);
    font.setBold(true);
    button->setFont(font);
    setButtonVariant(button, ButtonVariant::outlined);
    return button;
}

}  // namespace

ReportsPage::ReportsPage(DemoPosController& controller, QWidget* parent)
    : ReportsPage(controller, ReportsPageDialogs::standard(), parent) {}

// The widgets must exist before the controller is connected and before the first rebuild(), which
// sets text and visibility on them without checking for null.
ReportsPage::ReportsPage(DemoPosController& controller, ReportsPageDialogs dialogs, QWidget* parent)
    : QWidget(parent), _controller(controller), _source(controller), _dialogs(std::move(dialogs)) {
    setObjectName(QStringLiteral("reports_page"));
    setAccessibleName(QStringLiteral("Reports"));
    // Made ahead of the rest because paintEvent uses the timer without a null check.
    _filterControlsTurn = new OneShotTimer(this);
    buildChrome();
    connect(&controller, &DemoPosController::changed, this, &ReportsPage::rebuild);
    rebuild();
}

// The figures and the lists are handed to dropLater instead of being destroyed in place along with
// the page's other members.
ReportsPage::~ReportsPage() {
    if (_shown) dropLater(std::make_shared<const ReportPageData>(std::move(*_shown)));
    dropLater(std::move(_filterLists));
}

// Makes the fixed parts of the page in order: header, toolbar, tab bar, body, error view. The
// toolbar row and the filter panel take _toolbar as their parent, so _toolbar has to be created
// before the two functions that build them.
void ReportsPage::buildChrome() {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 0);
    _column->setSpacing(10);
    buildHeader();
    _toolbar = new QWidget(this);
    _toolbar->setObjectName(QStringLiteral("reportsToolbar"));
    _toolbar->setAccessibleName(QStringLiteral("Report range, exports and filters"));
    auto* toolbarColumn = new QVBoxLayout(_toolbar);
    toolbarColumn->setContentsMargins(0, 0, 0, 0);
    toolbarColumn->setSpacing(8);
    buildToolbarRow();
    buildFilterPanel();
    toolbarColumn->addWidget(_toolbarRow);
    toolbarColumn->addWidget(_filterPanel);
    _column->addWidget(_header);
    _column->addWidget(_toolbar);

    auto* tabs = new BatchedTabBar(this);
    _tabs = tabs;
    _tabs->setObjectName(QStringLiteral("reportTabs"));
    _tabs->setAccessibleName(QStringLiteral("Report sections"));
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    _tabs->setDrawBase(false);
    tabs->addTabs(report_tabs::kTitles);
    _tabs->setCurrentIndex(0);
    // Connected only after the tabs are added and the first is selected. Adding tabs to an empty
    // bar changes its current index, and a rebuild() at that point would reach _tabBody and _error
    // while they are still null.
    connect(_tabs, &QTabBar::currentChanged, this, [this] { rebuild(); });
    _column->addWidget(_tabs);

    _tabBody = new QStackedWidget(this);
    _column->addWidget(_tabBody, 1);

    _error = new OperationalStateView(AppIcon::error, QStringLiteral("Reports are unavailable"), QString(),
                                      StatusTone::danger, OperationalStateView::Options{.liveRegion = true}, this);
    _error->setObjectName(QStringLiteral("reportsError"));
    _error->hide();
    // The error view has the same stretch as _tabBody. The two take turns being hidden, and a
    // hidden widget takes no room in the layout, so the one shown fills the space below the tabs.
    _column->addWidget(_error, 1);
}

int ReportsPage::currentTab() const { return _tabs->currentIndex(); }

QString ReportsPage::rangeLabel() const { return report_range::label(_range, _customRange); }

// Worked out from the clock on each call, so an unchanged range can yield other bounds later. The
// figures are matched by these bounds and not by the name of the range.
ReportBounds ReportsPage::bounds() const { return report_range::bounds(_range, _source.clock().now(), _customRange); }

// isHidden() is false once the error has been shown explicitly, even if the page itself is not on
// screen, so the text can be read before the page is displayed.
QString ReportsPage::errorText() const { return _error->isVisible() || !_error->isHidden() ? _error->messageLabel()->text() : QString(); }

// A chosen id counts once the lists name it (the customer book, the shift records, or a receipt): until they are
// read it counts as none, and no figures are read (filtersKnown).
std::optional<std::string> ReportsPage::activeCustomer() const {
    if (!_filterLists) return std::nullopt;
    return report_filters::active(_filters.customer, _filterLists->customerIds);
}

std::optional<std::string> ReportsPage::activeShift() const {
    if (!_filterLists) return std::nullopt;
    return report_filters::active(_filters.shift, _filterLists->shiftIds);
}

bool ReportsPage::filtersKnown() const {
    // Lists that could not be read name nothing: the chosen ids count as none, as ids nothing names do.
    return _filterLists || _filterListsFailed ||
           (text::isBlankOrNull(_filters.customer) && text::isBlankOrNull(_filters.shift));
}

// Between 0 and 3. A payment method counts as soon as it is chosen, a customer or shift only when
// the lists name it: a payment method plus a customer id missing from the lists gives 1.
int ReportsPage::activeFilterCount() const {
    return (_filters.payment ? 1 : 0) + (activeCustomer() ? 1 : 0) + (activeShift() ? 1 : 0);
}

// bounds() is called once, so that start and end come from the same clock reading; two calls on
// either side of midnight could describe different days.
SalesReportFilters ReportsPage::currentFilters() const {
    const auto range = bounds();
    return {.start = range.start,
            .end = range.end,
            .paymentMethod = _filters.payment,
            .customerId = activeCustomer(),
            .sessionId = activeShift()};
}

// Goes straight to the source and neither uses nor replaces the figures held in _shown. While the
// lists are unread, a chosen customer or shift counts as none, so the report then covers more than
// the choice asks for.
SalesReportSummary ReportsPage::buildCurrentReport() const { return _source.buildSalesReport(currentFilters()); }

void ReportsPage::setRange(ReportsDateRange range) {
    // A custom range without its days has no bounds to work from, so the request is ignored and
    // the previous range stays in force.
    if (range == ReportsDateRange::custom && !_customRange) return;
    _range = range;
    rebuild();
}

// The choice is kept as given, including ids that the lists do not name. Such an id is left out
// when the figures are asked for, and takes effect if later lists name it.
void ReportsPage::setFilters(ReportFilterChoice filters) {
    _filters = std::move(filters);
    rebuild();
}

void ReportsPage::clearFilters() { setFilters({}); }

// The text is recorded even when the page is not visible, so lastMessage() still reports it. On a
// visible page the earlier snack bars are cleared first, leaving only the newest message.
void ReportsPage::showMessage(const QString& text) {
    _lastMessage = text;
    if (!isVisible()) return;
    SnackBar::clearAll(this);
    SnackBar::show(this, text);
}

void ReportsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (auto* row = _toolbar ? _toolbar->findChild<QBoxLayout*>(QStringLiteral("toolbarRow")) : nullptr) {
        // The 32 is the page's left and right margins of 16 each, so the test is on the toolbar's
        // own width. A page 932 wide leaves 900 and puts chips and exports side by side; at 931
        // they are stacked.
        row->setDirection(width() - 32 >= kToolbarRowFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

// Uses the first paint as the signal that the page is on screen, then builds the filter controls
// on a later turn of the event loop. Further paints do nothing while that turn is pending or once
// the controls exist.
void ReportsPage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Made and styled apart from the first screen's step and from the click that opens the panel.
    if (_filterControls || _filterControlsTurn->isPending()) return;
    _filterControlsTurn->start(0, [this] {
        // Checked again because opening the panel between the paint and this turn may already have
        // made the controls; a second set must not replace them.
        if (_filterControls) return;
        buildFilterControls();
        // Hidden until the panel opens; a layout would otherwise show it on a later turn.
        _filterControls->hide();
        _filterControls->ensurePolished();
    });
}

// The single path by which state reaches the widgets. The flag turns a nested call into a no-op:
// refreshing widgets can emit signals that lead back here. The header is refreshed before the
// permission check and is not hidden on failure, so the shift badge stays visible beside an error.
void ReportsPage::rebuild() {
    if (_rebuilding) return;
    _rebuilding = true;
    refreshHeader();
    try {
        if (!_source.hasPermission(StaffPermission::reports)) {
            // Audited once per visit, through the controller's own check.
            if (!_refusalAudited) _source.checkPermission(StaffPermission::reports, "Reports");
            _refusalAudited = true;
            // Thrown so that a refusal takes the same route as a failed read: the catch below
            // hides the toolbar, tabs and body and shows the message.
            throw std::runtime_error("Reports access needs manager approval.");
        }
        // The lists come before the figures because currentFilters() checks the chosen customer
        // and shift against them. While a chosen id cannot be checked yet, no figures are asked
        // for and showFigures() shows the reading state.
        refreshFilterLists();
        if (filtersKnown()) refreshFigures(currentFilters());
        showFigures();
        _error->hide();
        _toolbar->show();
        _tabs->show();
        _tabBody->show();
    } catch (const std::exception& error) {
        // A refused scope or a damaged record must not leave a blank page: say what went wrong.
        QString message = QString::fromUtf8(error.what());
        // Drops a technical prefix so the operator sees only the reason: "Bad state: no store"
        // becomes "no store".
        message.remove(QStringLiteral("Bad state: "));
        _error->setContent(AppIcon::error, QStringLiteral("Reports are unavailable"), message);
        _error->setObjectName(QStringLiteral("reportsError"));
        _error->show();
        _toolbar->hide();
        _tabs->hide();
        _tabBody->hide();
    }
    _rebuilding = false;
    // Emitted after a failure as well as a success, with the flag already cleared, so a slot may
    // call back into the page. A call turned away by the flag emits nothing.
    emit rebuilt();
}

// Decides whether the held figures still serve, and otherwise reads new ones, directly or on a
// reader. Three things must agree for no read to happen: the store's stamp, the filters last asked
// for, and either a running reader or held figures of those same filters. A missing stamp never
// counts as a match, so it leads to a new read.
void ReportsPage::refreshFigures(const SalesReportFilters& filters) {
    ReportExports& reports = _controller.reports();
    // Taken before the read starts. A write that lands during the read then gives a different
    // stamp at the next call and causes another read; a stamp taken afterwards would hide that
    // write.
    const std::optional<StoreChangeStamp> stamp = reports.pageStamp();
    // The same choice with nothing written since its figures were read (or asked for): they are current.
    if (stamp && stamp == _readStamp && filters == _readFilters && (_reader || (_shown && _shownFilters == filters))) {
        return;
    }
    // A reader still reading reads an older moment or choice: its answer is never shown.
    ++_generation;
    // The generation has just moved on, which also covers the direct read below. If read 4 is
    // under way when read 5 is asked for, an answer already queued by 4 finds 4 != 5 and is
    // dropped.
    _reader.reset();
    _readStamp = stamp;
    _readFilters = filters;
    // The time and the expiry days are fetched here and captured by value, so the work on the
    // reader's thread does not have to touch _source.
    const DateTime now = _source.clock().now();
    const int expiryDays = _source.expiryWarningDays();
    if (!reports.pageReadsLong(filters)) {
        _shown = reportPageFigures(reports.pageRead(filters), now, expiryDays);
        _shownFilters = filters;
        // Moves even if the new figures equal the old ones. The version is part of the tab body's
        // key, so showFigures() will set the figures on the widgets again.
        ++_shownVersion;
        return;
    }
    const int generation = _generation;
    // The answer comes back in two stages: the first callback works out the figures on the
    // reader's thread and returns a second function, which takes them in on the UI thread. Members
    // of the page are read and written only in that second stage, so no lock is needed around
    // them. The last callback handles a failed read.
    _reader = reports.startPageRead(
        this, filters,
        [this, generation, filters, now, expiryDays](ReportPageRead read) -> std::function<void()> {
            // Worked out here, on the reader's thread: only the widgets are left for the UI thread.
            auto data = std::make_shared<ReportPageData>(reportPageFigures(std::move(read), now, expiryDays));
            return [this, generation, filters, data] {
                if (generation != _generation) return;
                _reader.reset();  // done: its thread has returned or is about to
                // The replaced figures go to dropLater so that freeing them is not part of this
                // step on the UI thread.
                if (_shown) dropLater(std::make_shared<const ReportPageData>(std::move(*_shown)));
                _shown = std::move(*data);
                _shownFilters = filters;
                ++_shownVersion;
                // Goes through refreshFigures() again: with an unchanged stamp and the same
                // filters it finds the new figures current and only shows them. If the store was
                // written to or the choice moved meanwhile, it starts another read.
                rebuild();
            };
        },
        [this, generation] {
            // A failure of a replaced read is ignored, since a newer one is answering the present
            // choice. Otherwise the old figures are dropped too, so the error does not sit over
            // figures that could be out of date, while toolbar and tabs stay usable.
            if (generation != _generation) return;
            _reader.reset();
            _readStamp.reset();  // read again at the next notification
            _shown.reset();
            _error->setContent(AppIcon::error, QStringLiteral("Reports are unavailable"),
                               QStringLiteral("The sales could not be read. Open Reports again to retry."));
            _error->show();
            _tabBody->hide();
        });
}

// Shows either the held figures or the reading state. Figures count as current when they are of
// the choice last asked for, even if a write has since started another read; so a sale made while
// the page is open leaves the old figures up until the new ones arrive, while a change of range
// that needs a long read shows the reading state.
void ReportsPage::showFigures() {
    // Figures of another range or filter are never shown under this one's toolbar.
    const bool current = filtersKnown() && _shown && _shownFilters == _readFilters;
    static const SalesReportSummary kNone;
    refreshToolbar(current ? _shown->report : kNone);  // both by reference: a month's receipts are not copied
    if (!current) {
        // The body of the last figures is kept behind it, hidden: the next figures are set on it.
        if (!_reading) {
            _reading = new OperationalStateView(
                AppIcon::sync, QStringLiteral("Reading the sales…"),
                QStringLiteral("The figures appear here once read; the page stays usable meanwhile."), StatusTone::info,
                {.busy = true, .liveRegion = true, .semanticLabel = QStringLiteral("Reading the sales")}, _tabBody);
            _reading->setObjectName(QStringLiteral("reportsReading"));
            _tabBody->addWidget(_reading);
        }
        _tabBody->setCurrentWidget(_reading);
        return;
    }
    // The fields set below depend on the live state of the page and the controller, not on the
    // read, so they are filled in at each showing. Those that can change what is displayed also go
    // into the key.
    ReportPageData& data = *_shown;
    data.rangeLabel = rangeLabel();
    data.currentShift = _source.currentSession();
    data.canReprint = !_source.isBusy() && _source.hasPermission(StaffPermission::reports);
    data.reprint = [this](const std::string& saleId) { _source.reprintSaleReceipt(saleId); };
    data.staffName = [this](const std::string& id) { return _source.staffDisplayNameForId(id); };
    // A notification that changed none of it leaves the tab as built: its widgets are most of a redraw.
    const TabBodyKey key{.figures = _shownVersion,
                         .tab = _tabs->currentIndex(),
                         .rangeLabel = data.rangeLabel,
                         .shiftId = data.currentShift ? std::optional(data.currentShift->id) : std::nullopt,
                         .canReprint = data.canReprint};
    if (!_figuresBody || key != _tabBodyKey) {
        // The same tab with other figures: set on the widgets built, which making them again would cost a frame or two.
        const bool sameTab = _figuresBody && _tabBodyKey && _tabBodyKey->tab == key.tab;
        _tabBodyKey = key;
        // Widgets are reused only if the tab is the same and update() accepts the figures; when it
        // returns false, the body is built anew.
        if (!sameTab || !report_tabs::update(_figuresBody, key.tab, data)) rebuildTabs(data);
    }
    // Needed even when nothing was rebuilt, because the reading state may be the current widget
    // from an earlier call.
    _tabBody->setCurrentWidget(_figuresBody);
}

void ReportsPage::buildHeader() {
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("reportsHeader"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The tile takes its colours from a function of the widget and not as fixed values, so they
    // are looked up from the theme that applies to it.
    row->addWidget(new IconTile(
        AppIcon::chart, 40, 10, 22,
        [](const QWidget* self) {
            const auto& c = appColors(self);
            return IconTile::Look{color(c.primarySoft), Qt::transparent, color(c.primary)};
        },
        _header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* eyebrow = new ElidedLabel(QStringLiteral("REPORTS"), TextRole::labelSmall, _header);
    eyebrow->setRole(TextRole::labelSmall, 800);
    eyebrow->setColorToken(&AppSemanticColors::primary);
    auto* titleRow = new QHBoxLayout;
    auto* title = new ElidedLabel(QStringLiteral("Reports summary"), TextRole::headlineSmall, _header);
    title->setRole(TextRole::headlineSmall, 800);
    title->setAccessibleName(QStringLiteral("Reports summary"));
    titleRow->addWidget(title, 0);
    auto* info = new QToolButton(_header);
    info->setObjectName(QStringLiteral("reportsInfo"));
    setThemedIcon(info, AppIcon::info, 16, &AppSemanticColors::inkMuted);
    info->setToolTip(QStringLiteral("Sales, payments, stock, and shift results at a glance."));
    info->setAccessibleName(QStringLiteral("About reports"));
    info->setAutoRaise(true);
    titleRow->addWidget(info);
    // The stretch takes up the spare width, which keeps the info button right beside the title
    // instead of at the far edge.
    titleRow->addStretch(1);
    titles->addWidget(eyebrow);
    titles->addLayout(titleRow);
    row->addLayout(titles, 1);

    _shiftBadge = new StatusBadge(QStringLiteral("Shift closed"), StatusTone::neutral, AppIcon::lock, _header);
    _shiftBadge->setObjectName(QStringLiteral("shiftBadge"));
    row->addWidget(_shiftBadge);
    _closeShift = compactButton(QStringLiteral("Close shift"), AppIcon::lock, QStringLiteral("closeShift"), _header);
    // Disabled until refreshHeader() has found that the shift may be closed.
    _closeShift->setEnabled(false);
    connect(_closeShift, &QPushButton::clicked, this, [this] { closeSession(); });
    row->addWidget(_closeShift);
}

// Closing needs an open shift, a controller that is not busy, and both the reports and the shift
// management permission. The key starts out empty, so the first call always sets the badge and
// button; later calls do so only when one of the two flags has changed.
void ReportsPage::refreshHeader() {
    const bool open = _source.currentSession().has_value();
    const HeaderKey key{.shiftOpen = open,
                        .canClose = !_source.isBusy() && _source.hasPermission(StaffPermission::reports) &&
                                    _source.hasPermission(StaffPermission::shiftManagement) && open};
    if (key == _headerKey) return;
    _headerKey = key;
    _shiftBadge->setLabel(open ? QStringLiteral("Shift open") : QStringLiteral("Shift closed"));
    _shiftBadge->setTone(open ? StatusTone::success : StatusTone::neutral);
    _shiftBadge->setIcon(open ? AppIcon::lockOpen : AppIcon::lock);
    _closeShift->setEnabled(key.canClose);
}

void ReportsPage::buildToolbarRow() {
    _toolbarRow = new QWidget(_toolbar);
    _toolbarRow->setObjectName(QStringLiteral("reportsToolbarRow"));
    auto* row = new QBoxLayout(QBoxLayout::TopToBottom, _toolbarRow);
    // resizeEvent() finds the layout by this exact name. If the two differ, the lookup returns
    // null and the row stays stacked at every width.
    row->setObjectName(QStringLiteral("toolbarRow"));
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    buildRangeChips(row);
    buildExportActions(row);
}

// Builds one checkable chip for each common range and a menu for the others. The buttons and
// actions are kept with their range in _rangeChips and _dateActions, from which
// refreshRangeChips() later sets the checked state.
void ReportsPage::buildRangeChips(QBoxLayout* row) {
    auto* strip = new QWidget(_toolbarRow);
    strip->setObjectName(QStringLiteral("rangeChips"));
    strip->setAccessibleName(QStringLiteral("Report dates"));
    auto* chipRow = new QHBoxLayout(strip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    const std::pair<QString, ReportsDateRange> chips[] = {{"Today", ReportsDateRange::today},
                                                          {"This week", ReportsDateRange::week},
                                                          {"This month", ReportsDateRange::month}};
    for (const auto& [label, range] : chips) {
        auto* chip =
            compactButton(label, AppIcon::none, QStringLiteral("range_") + toQString(report_range::name(range)), strip);
        chip->setCheckable(true);
        // A click toggles the chip; the range decides (a toolbar whose range did not change is left as it is).
        connect(chip, &QPushButton::clicked, this, [this, chip, range = range] {
            setRange(range);
            chip->setChecked(_range == range);
        });
        chipRow->addWidget(chip);
        _rangeChips.emplace_back(chip, range);
    }
    _moreDates = compactButton(QStringLiteral("More dates"), AppIcon::refresh, QStringLiteral("moreDates"), strip);
    _moreDates->setToolTip(QStringLiteral("More dates"));
    _moreDates->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(_moreDates);
    menu->setObjectName(QStringLiteral("moreDatesMenu"));
    const auto item = [&](const QString& text, ReportsDateRange range, std::function<void()> run) {
        auto* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("dates_") + toQString(report_range::name(range)));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action, range, run = std::move(run)] {
            run();
            // Triggering a checkable action toggles it, so the tick is put back to match the
            // range. For Custom, run() can return while the date dialog is still waiting; the tick
            // then follows the range still in force, and refreshRangeChips() corrects it once a
            // new range is set.
            action->setChecked(_range == range);
        });
        _dateActions.emplace_back(action, range);
    };
    item(QStringLiteral("All history"), ReportsDateRange::all, [this] { setRange(ReportsDateRange::all); });
    item(QStringLiteral("Yesterday"), ReportsDateRange::yesterday, [this] { setRange(ReportsDateRange::yesterday); });
    item(QStringLiteral("Custom"), ReportsDateRange::custom, [this] { pickCustomRange(); });
    _moreDates->setMenu(menu);
    chipRow->addWidget(_moreDates);
    chipRow->addStretch(1);
    row->addWidget(strip, 1);
}

// Exactly one control ends up filled, a chip or the menu button. With Yesterday chosen no chip
// matches, so "More dates" is filled and takes the range's label, and the Yesterday action is
// ticked. Going back to Today restores the button's plain text.
void ReportsPage::refreshRangeChips() {
    const auto variant = [](QPushButton* button, bool filled) {
        // Restyling a button costs: only when it changes.
        const bool was = button->property("variant").toString() == QLatin1String("filled");
        if (was != filled) setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::outlined);
    };
    for (const auto& [chip, range] : _rangeChips) {
        chip->setChecked(_range == range);
        variant(chip, _range == range);
    }
    const bool menuActive =
        _range == ReportsDateRange::all || _range == ReportsDateRange::yesterday || _range == ReportsDateRange::custom;
    _moreDates->setText(menuActive ? rangeLabel() : QStringLiteral("More dates"));
    _moreDates->setAccessibleName(_moreDates->text());
    variant(_moreDates, menuActive);
    for (const auto& [action, range] : _dateActions) {
        action->setChecked(_range == range);
        if (range == ReportsDateRange::custom) {
            action->setText(_range == ReportsDateRange::custom ? rangeLabel() : QStringLiteral("Custom"));
        }
    }
}

// Takes the report by reference, or an empty one while figures are being read. It compares two
// separate keys, one for the row and one for the filter panel, and refreshes only the part whose
// key differs.
void ReportsPage::refreshToolbar(const SalesReportSummary& report) {
    // The panel opens at first when a filter is active, once the lists say whether the chosen ones are.
    if (!_filtersExpanded && filtersKnown()) _filtersExpanded = activeFilterCount() > 0;
    const ToolbarRowKey rowKey{.range = _range,
                               .rangeLabel = rangeLabel(),
                               .canExport = canExport(),
                               .hasReceipts = !report.sales.empty(),
                               .hasCustomers = !report.customerTotals.empty(),
                               .hasShifts = !report.shiftTotals.empty()};
    if (rowKey != _toolbarRowKey) {
        // The label is compared as well as the range, because choosing other custom days keeps the
        // range at custom but changes the text the button must show. Export buttons can change
        // without restyling the chips.
        const bool rangeChanged =
            !_toolbarRowKey || _toolbarRowKey->range != rowKey.range || _toolbarRowKey->rangeLabel != rowKey.rangeLabel;
        _toolbarRowKey = rowKey;
        if (rangeChanged) refreshRangeChips();
        for (auto* button : _exportButtons) button->setEnabled(rowKey.canExport);
    }
    // The panel apart from the row: opening it, its lists arriving or a filter chosen leave the row as it is.
    const FilterPanelKey panelKey{.payment = _filters.payment,
                                  .customer = activeCustomer(),
                                  .shift = activeShift(),
                                  .expanded = _filtersExpanded.value_or(false),
                                  .lists = _filterLists.get(),
                                  .listsReading = !_filterLists && _filterReader,
                                  .listsFailed = _filterListsFailed};
    // The lists are compared by address, not content. They count as being read only while none are
    // held, so reading them again in the background does not disturb the panel.
    if (panelKey != _filterPanelKey) {
        _filterPanelKey = panelKey;
        refreshFilterPanel();
    }
}

// Replaces the tab's widgets outright. Adding the new body to the stack does not by itself bring
// it to the front when another widget is current; showFigures() does that afterwards.
void ReportsPage::rebuildTabs(const ReportPageData& data) {
    retireWidget(_figuresBody);
    _figuresBody = report_tabs::build(_tabs->currentIndex(), data, _tabBody);
    _tabBody->addWidget(_figuresBody);
}

}  // namespace pos
