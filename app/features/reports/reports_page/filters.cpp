/*
 * Draws the filter panel of the reports page and keeps the customer and shift lists behind it up
 * to date. The lists are read directly when the read is short and on a reader's thread when it is
 * long; either way takeFilterLists() accepts the result. refreshFilterPanel() sets the widgets
 * from the page's state, and the handlers change that state rather than the widgets.
 * buildFilterPanel() must run before refreshFilterPanel(), while the controls are built when the
 * panel is first expanded.
 */
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/text.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_text.h"
#include "features/reports/reports_page.h"
#include "providers/demo_pos_controller.h"
#include "providers/drop_later.h"
#include "providers/reports/report_exports.h"
#include "providers/snapshot_worker.h"

namespace pos {
namespace {

// Badges that wrap onto more rows when the panel is narrow.
class WrapRow : public QWidget {
public:
    // `spacing` is used both between neighbours and between rows.
    WrapRow(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {}
    // `child` is made with this row as its parent: moved here, it would be styled again.
    void add(QWidget* child) { _children.append(child); }
    // Makes a surrounding layout ask heightForWidth(), as the number of rows depends on the width.
    bool hasHeightForWidth() const override { return true; }
    // A dry run with the same arithmetic as the real placement, so the height promised and the
    // height used agree.
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {400, arrange(400, false)}; }
    QSize minimumSizeHint() const override { return {120, arrange(120, false)}; }

protected:
    // The row has no layout of its own, so its children are placed by hand at each new size.
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    bool event(QEvent* event) override {
        // A child's size changed (a badge's label, a button's text): placed again, and this row's height with them.
        if (event->type() == QEvent::LayoutRequest) {
            // The parent layout learns that the height may differ, and the children are placed at
            // the present width meanwhile. If the height then changes, resizeEvent() places them
            // again.
            updateGeometry();
            arrange(width(), true);
        }
        return QWidget::event(event);
    }

private:
    // Places children left to right, wraps when the next does not fit, and returns the height
    // used. With width 120, spacing 6 and children 50, 50 and 40 wide, each 20 high, the first two
    // start at x 0 and 56; the third would end at 152, so it moves to x 0, y 26, and the result is
    // 46. Without children it is 0.
    int arrange(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (auto* child : _children) {
            const QSize size = child->sizeHint();
            // The x > 0 test keeps a child wider than the row at the start of its row; without it,
            // spacing would be added above for nothing.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + _spacing;
                line = 0;
            }
            // The width is cut for display, but x advances by the full hint, so a dry run and a
            // real one wrap at the same places.
            if (apply) child->setGeometry(x, y, std::min(size.width(), width), size.height());
            x += size.width() + _spacing;
            line = std::max(line, size.height());
        }
        return y + line;
    }
    int _spacing;
    QList<QWidget*> _children;
};

}  // namespace

// A collapsed panel still needs the lists when a customer or shift filter is set, because its
// badge takes the label from them. A payment filter does not count: its label comes from the
// method itself.
bool ReportsPage::filterListsWanted() const {
    return _filtersExpanded.value_or(false) || !text::isBlankOrNull(_filters.customer) ||
           !text::isBlankOrNull(_filters.shift);
}

// A short read is complete on return and causes no rebuild from here; a long one reports back
// later and then rebuilds the page.
void ReportsPage::refreshFilterLists() {
    if (!filterListsWanted()) return;
    ReportExports& reports = _controller.reports();
    const std::optional<StoreChangeStamp> stamp = reports.pageStamp();
    // With an unchanged stamp there is nothing to do if lists are held, a reader is running or the
    // read has failed. Without a stamp, each call reads again.
    if (stamp && stamp == _filterListsStamp && (_filterLists || _filterReader || _filterListsFailed)) return;
    // Disowns the callbacks of an earlier read: one started as number 4 finds 5 and returns
    // without effect.
    ++_filterGeneration;
    _filterReader.reset();
    // Recorded at the start of the read, so further calls during it do not start a second one,
    // while a changed stamp does.
    _filterListsStamp = stamp;
    _filterListsFailed = false;
    // One read of the staff for every shift's name; the namer holds its own copy, for the reader's thread.
    auto staffName = _source.staffNamer();
    if (!reports.filterReadsLong()) {
        const ReportFilterRead read = reports.filterRead();
        takeFilterLists(std::make_shared<const ReportFilterLists>(
            report_filters::lists(read.customers, read.sessions, read.receipts, staffName)));
        return;
    }
    // The callbacks keep the number of their own read, while the member goes on rising.
    const int generation = _filterGeneration;
    // The first callback makes the lists from captured copies and does not read the page's
    // members; the function it returns installs them, and the last callback handles failure.
    _filterReader = reports.startFilterRead(
        this,
        [this, generation, staffName = std::move(staffName),
         held = _filterLists](ReportFilterRead read) -> std::function<void()> {
            // Made and compared here, on the reader's thread: lists equal to those held keep them, and the panel.
            auto lists = std::make_shared<const ReportFilterLists>(
                report_filters::lists(read.customers, read.sessions, read.receipts, staffName));
            // Handing back the held pointer lets takeFilterLists() return at its first test,
            // without comparing the contents a second time.
            if (held && *held == *lists) lists = held;
            return [this, generation, lists] {
                // An outdated result must not reset _filterReader, which may belong to a newer
                // read by now.
                if (generation != _filterGeneration) return;
                _filterReader.reset();  // done: its thread has returned or is about to
                takeFilterLists(lists);
                rebuild();
            };
        },
        [this, generation] {
            if (generation != _filterGeneration) return;
            // Lists from an earlier read stay in place, so the panel goes on offering them.
            _filterReader.reset();
            _filterListsFailed = true;  // read again once something is written
            rebuild();
        });
}

// The pointer changes just when the contents do. An open picker shares ownership of the old lists,
// so they outlive the exchange for as long as it needs them.
void ReportsPage::takeFilterLists(std::shared_ptr<const ReportFilterLists> lists) {
    if (lists == _filterLists) return;
    if (_filterLists && *lists == *_filterLists) return;
    if (_filterLists) dropLater(std::move(_filterLists));
    _filterLists = std::move(lists);
}

// Builds what shows in both states, the toggle and the badges. This head is item 0 of the column,
// and refreshFilterPanel() counts on that when it inserts the note.
void ReportsPage::buildFilterPanel() {
    _filterPanel = new SurfaceBox(
        [](const QWidget* self) {
            const auto& c = appColors(self);
            return BoxStyle{color(c.surfaceElevated), color(c.stroke), 8};
        },
        _toolbar);
    _filterPanel->setObjectName(QStringLiteral("reportFilters"));
    auto* column = new QVBoxLayout(_filterPanel);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(6);

    auto* head = new QHBoxLayout;
    _filtersToggle = new QToolButton(_filterPanel);
    _filtersToggle->setObjectName(QStringLiteral("filtersToggle"));
    _filtersToggle->setText(QStringLiteral("Filters"));
    _filtersToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _filtersToggle->setAutoRaise(true);
    _filtersToggle->setCheckable(true);
    // setChecked() does not emit clicked, so refreshFilterPanel() can set the button without
    // running this. _filtersExpanded is the state that counts; unset means collapsed, so the first
    // click expands.
    connect(_filtersToggle, &QToolButton::clicked, this, [this] {
        _filtersExpanded = !_filtersExpanded.value_or(false);
        rebuild();
    });
    head->addWidget(_filtersToggle, 0, Qt::AlignTop);

    auto* badges = new WrapRow(6, _filterPanel);
    const auto badge = [&](const char* name) {
        auto* chip = new StatusBadge(QString(), StatusTone::neutral, AppIcon::none, badges);
        chip->setObjectName(QString::fromUtf8(name));
        badges->add(chip);
        return chip;
    };
    _summaryBadge = badge("filterSummary");
    _paymentBadge = badge("paymentBadge");
    _customerBadge = badge("customerBadge");
    _shiftFilterBadge = badge("shiftFilterBadge");
    head->addWidget(badges, 1);
    column->addLayout(head);
}

// Called from refreshFilterPanel() on the first expansion; later collapses hide the controls and
// keep them.
void ReportsPage::buildFilterControls() {
    auto* controls = new WrapRow(8, _filterPanel);
    _filterControls = controls;
    _paymentBox = new QComboBox(controls);
    _paymentBox->setAccessibleName(QStringLiteral("Payment"));
    _paymentBox->setToolTip(QStringLiteral("Payment"));
    // -1 stands for no payment filter. refreshFilterPanel() selects row value + 1, so
    // kAllPaymentMethods must follow the enum's values from 0 upwards: value 2 has to sit in row
    // 3.
    _paymentBox->addItem(QStringLiteral("Payment: All"), -1);
    for (const auto method : kAllPaymentMethods) {
        _paymentBox->addItem(QStringLiteral("Payment: ") + toQString(std::string(label(method))),
                             static_cast<int>(method));
    }
    _paymentBox->setMinimumWidth(190);
    // activated reports the user's choice and stays silent for setCurrentIndex(), so showing a
    // filter does not set it again.
    connect(_paymentBox, &QComboBox::activated, this, [this](int index) {
        auto next = _filters;
        const int value = _paymentBox->itemData(index).toInt();
        next.payment = value < 0 ? std::nullopt : std::optional(static_cast<PaymentMethod>(value));
        setFilters(next);
    });
    controls->add(_paymentBox);

    _pickCustomer = new QPushButton(controls);
    setThemedIcon(_pickCustomer, AppIcon::person, 16, &AppSemanticColors::inkSoft);
    _pickCustomer->setObjectName(QStringLiteral("pickCustomer"));
    _pickCustomer->setMaximumWidth(260);
    connect(_pickCustomer, &QPushButton::clicked, this, [this] { pickCustomerFilter(); });
    controls->add(_pickCustomer);

    _pickShift = new QPushButton(controls);
    setThemedIcon(_pickShift, AppIcon::search, 16, &AppSemanticColors::inkSoft);
    _pickShift->setObjectName(QStringLiteral("pickShift"));
    _pickShift->setMaximumWidth(300);
    connect(_pickShift, &QPushButton::clicked, this, [this] { pickShiftFilter(); });
    controls->add(_pickShift);

    _clearFilters = new QPushButton(QStringLiteral("Clear"), controls);
    setThemedIcon(_clearFilters, AppIcon::close, 16, &AppSemanticColors::inkSoft);
    _clearFilters->setObjectName(QStringLiteral("clearFilters"));
    _clearFilters->setAccessibleName(QStringLiteral("Clear filters"));
    setButtonVariant(_clearFilters, ButtonVariant::text);
    connect(_clearFilters, &QPushButton::clicked, this, [this] { clearFilters(); });
    controls->add(_clearFilters);
    // The cast relies on buildFilterPanel() having given the panel a QVBoxLayout.
    static_cast<QVBoxLayout*>(_filterPanel->layout())->addWidget(controls);

    // Made after the rest of the page, they would come last in the Tab order: they follow the toggle.
    QWidget::setTabOrder(_filtersToggle, _paymentBox);
    QWidget::setTabOrder(_paymentBox, _pickCustomer);
    QWidget::setTabOrder(_pickCustomer, _pickShift);
    QWidget::setTabOrder(_pickShift, _clearFilters);
}

void ReportsPage::refreshFilterPanel() {
    const auto customer = activeCustomer();
    const auto shift = activeShift();
    const int count = activeFilterCount();
    const bool expanded = _filtersExpanded.value_or(false);
    // The options come from the whole history of the shop, read beside the page (refreshFilterLists).
    static const ReportFilterLists kNoLists;
    // Until the first read is done, empty lists are used, which spares null tests below and leaves
    // both pick buttons disabled.
    const ReportFilterLists& lists = _filterLists ? *_filterLists : kNoLists;
    const std::vector<ReportFilterOption>& customers = lists.customers;
    const std::vector<ReportFilterOption>& shifts = lists.shifts;

    _filtersToggle->setAccessibleName(QStringLiteral("Filters. ") + toQString(report_filters::summary(count)) +
                                      (expanded ? QStringLiteral(". Expanded") : QStringLiteral(". Collapsed")));
    setThemedIcon(_filtersToggle, expanded ? AppIcon::chevronLeft : AppIcon::chevronRight, 16,
                  &AppSemanticColors::inkSoft);
    _filtersToggle->setChecked(expanded);

    const QString paymentLabel =
        _filters.payment ? toQString(std::string(label(*_filters.payment))) : QStringLiteral("All payments");
    const QString customerLabel =
        customer ? toQString(report_filters::optionLabel(customers, *customer, "Selected customer"))
                 : QStringLiteral("All customers");
    const QString shiftLabel =
        shift ? toQString(report_filters::optionLabel(shifts, *shift, "Selected shift")) : QStringLiteral("All shifts");
    const auto badge = [](StatusBadge* chip, const QString& text, bool active) {
        chip->setLabel(text);
        chip->setTone(active ? StatusTone::info : StatusTone::neutral);
    };
    badge(_summaryBadge, toQString(report_filters::summary(count)), count > 0);
    badge(_paymentBadge, paymentLabel, _filters.payment.has_value());
    badge(_customerBadge, customerLabel, customer.has_value());
    badge(_shiftFilterBadge, shiftLabel, shift.has_value());

    // Lists held from an earlier read stay usable during the next one, so the note is limited to
    // an open panel that has none.
    const bool noteWanted = expanded && !_filterLists;
    // Done before the return for a collapsed panel, so collapsing removes the note too.
    if (!noteWanted && _filterListsNote) {
        retireWidget(_filterListsNote);
        _filterListsNote = nullptr;
    }
    if (noteWanted) {
        auto* note = qobject_cast<ElidedLabel*>(_filterListsNote);
        if (!note) {
            note = new ElidedLabel(QString(), TextRole::bodySmall, _filterPanel);
            note->setObjectName(QStringLiteral("filterListsNote"));
            // Position 1 is below the head and above the controls, whether or not these exist yet.
            static_cast<QVBoxLayout*>(_filterPanel->layout())->insertWidget(1, note);
            _filterListsNote = note;
        }
        const bool failed = _filterListsFailed;
        note->setText(failed ? QStringLiteral("The customers and shifts could not be read. They are read "
                                              "again once something changes.")
                             : QStringLiteral("Reading the customers and shifts…"));
        note->setAccessibleName(failed ? QStringLiteral("Customers and shifts could not be read")
                                       : QStringLiteral("Reading the customers and shifts"));
    }

    if (!expanded) {
        if (_filterControls) _filterControls->hide();
        return;
    }
    if (!_filterControls) buildFilterControls();
    // The name carries the choice, such as report_payment_all without a filter, so it changes with
    // the selection.
    _paymentBox->setObjectName(
        QStringLiteral("report_payment_") +
        (_filters.payment ? toQString(std::string(name(*_filters.payment))) : QStringLiteral("all")));
    _paymentBox->setCurrentIndex(_filters.payment ? static_cast<int>(*_filters.payment) + 1 : 0);
    _pickCustomer->setText(customerLabel);
    _pickCustomer->setAccessibleName(QStringLiteral("Customer filter: ") + customerLabel);
    _pickCustomer->setEnabled(!customers.empty());
    _pickShift->setText(shiftLabel);
    _pickShift->setAccessibleName(QStringLiteral("Shift filter: ") + shiftLabel);
    _pickShift->setEnabled(!shifts.empty());
    _clearFilters->setEnabled(count > 0);
    _filterControls->show();
}

}  // namespace pos
