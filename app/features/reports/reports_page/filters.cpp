#include <QComboBox>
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
    explicit WrapRow(int spacing) : _spacing(spacing) {}
    void add(QWidget* child) {
        child->setParent(this);
        _children.append(child);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {400, arrange(400, false)}; }
    QSize minimumSizeHint() const override { return {120, arrange(120, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    int arrange(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (auto* child : _children) {
            const QSize size = child->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + _spacing;
                line = 0;
            }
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

bool ReportsPage::filterListsWanted() const {
    return _filtersExpanded.value_or(false) || !text::isBlankOrNull(_filters.customer) ||
           !text::isBlankOrNull(_filters.shift);
}

void ReportsPage::refreshFilterLists() {
    if (!filterListsWanted()) return;
    ReportExports& reports = _controller.reports();
    const std::optional<StoreChangeStamp> stamp = reports.pageStamp();
    if (stamp && stamp == _filterListsStamp && (_filterLists || _filterReader || _filterListsFailed)) return;
    ++_filterGeneration;
    _filterReader.reset();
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
    const int generation = _filterGeneration;
    _filterReader = reports.startFilterRead(
        this,
        [this, generation, staffName = std::move(staffName),
         held = _filterLists](ReportFilterRead read) -> std::function<void()> {
            // Made and compared here, on the reader's thread: lists equal to those held keep them, and the panel.
            auto lists = std::make_shared<const ReportFilterLists>(
                report_filters::lists(read.customers, read.sessions, read.receipts, staffName));
            if (held && *held == *lists) lists = held;
            return [this, generation, lists] {
                if (generation != _filterGeneration) return;
                _filterReader.reset();  // done: its thread has returned or is about to
                takeFilterLists(lists);
                rebuild();
            };
        },
        [this, generation] {
            if (generation != _filterGeneration) return;
            _filterReader.reset();
            _filterListsFailed = true;  // read again once something is written
            rebuild();
        });
}

void ReportsPage::takeFilterLists(std::shared_ptr<const ReportFilterLists> lists) {
    if (lists == _filterLists) return;
    if (_filterLists && *lists == *_filterLists) return;
    if (_filterLists) dropLater(std::move(_filterLists));
    _filterLists = std::move(lists);
}

QWidget* ReportsPage::filterPanel() {
    const auto customer = activeCustomer();
    const auto shift = activeShift();
    const int count = activeFilterCount();
    const bool expanded = _filtersExpanded.value_or(false);
    // The options come from the whole history of the shop, read beside the page (refreshFilterLists).
    static const ReportFilterLists kNoLists;
    const ReportFilterLists& lists = _filterLists ? *_filterLists : kNoLists;
    const std::vector<ReportFilterOption>& customers = lists.customers;
    const std::vector<ReportFilterOption>& shifts = lists.shifts;

    auto* panel = new SurfaceBox([](const QWidget* self) {
        const auto& c = appColors(self);
        return BoxStyle{color(c.surfaceElevated), color(c.stroke), 8};
    });
    panel->setObjectName(QStringLiteral("reportFilters"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(6);

    auto* head = new QHBoxLayout;
    auto* toggle = new QToolButton(panel);
    toggle->setObjectName(QStringLiteral("filtersToggle"));
    toggle->setText(QStringLiteral("Filters"));
    toggle->setAccessibleName(QStringLiteral("Filters. ") + toQString(report_filters::summary(count)) +
                              (expanded ? QStringLiteral(". Expanded") : QStringLiteral(". Collapsed")));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setThemedIcon(toggle, expanded ? AppIcon::chevronLeft : AppIcon::chevronRight, 16, &AppSemanticColors::inkSoft);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setChecked(expanded);
    connect(toggle, &QToolButton::clicked, this, [this, expanded] {
        _filtersExpanded = !expanded;
        rebuild();
    });
    head->addWidget(toggle, 0, Qt::AlignTop);

    const QString paymentLabel = _filters.payment ? toQString(std::string(label(*_filters.payment))) : QStringLiteral("All payments");
    const QString customerLabel =
        customer ? toQString(report_filters::optionLabel(customers, *customer, "Selected customer")) : QStringLiteral("All customers");
    const QString shiftLabel =
        shift ? toQString(report_filters::optionLabel(shifts, *shift, "Selected shift")) : QStringLiteral("All shifts");
    auto* badges = new WrapRow(6);
    const auto badge = [&](const QString& text, bool active, const char* name) {
        auto* chip = new StatusBadge(text, active ? StatusTone::info : StatusTone::neutral);
        chip->setObjectName(QString::fromUtf8(name));
        badges->add(chip);
    };
    badge(toQString(report_filters::summary(count)), count > 0, "filterSummary");
    badge(paymentLabel, _filters.payment.has_value(), "paymentBadge");
    badge(customerLabel, customer.has_value(), "customerBadge");
    badge(shiftLabel, shift.has_value(), "shiftFilterBadge");
    head->addWidget(badges, 1);
    column->addLayout(head);
    if (!expanded) return panel;

    if (!_filterLists) {
        const bool failed = _filterListsFailed;
        auto* note =
            new ElidedLabel(failed ? QStringLiteral("The customers and shifts could not be read. They are read "
                                                    "again once something changes.")
                                   : QStringLiteral("Reading the customers and shifts…"),
                            TextRole::bodySmall, panel);
        note->setObjectName(QStringLiteral("filterListsNote"));
        note->setAccessibleName(failed ? QStringLiteral("Customers and shifts could not be read")
                                       : QStringLiteral("Reading the customers and shifts"));
        column->addWidget(note);
    }

    auto* controls = new WrapRow(8);
    auto* payment = new QComboBox;
    payment->setObjectName(QStringLiteral("report_payment_") +
                           (_filters.payment ? toQString(std::string(name(*_filters.payment))) : QStringLiteral("all")));
    payment->setAccessibleName(QStringLiteral("Payment"));
    payment->setToolTip(QStringLiteral("Payment"));
    payment->addItem(QStringLiteral("Payment: All"), -1);
    for (const auto method : kAllPaymentMethods) {
        payment->addItem(QStringLiteral("Payment: ") + toQString(std::string(label(method))), static_cast<int>(method));
    }
    payment->setCurrentIndex(_filters.payment ? static_cast<int>(*_filters.payment) + 1 : 0);
    payment->setMinimumWidth(190);
    connect(payment, &QComboBox::activated, this, [this, payment](int index) {
        auto next = _filters;
        const int value = payment->itemData(index).toInt();
        next.payment = value < 0 ? std::nullopt : std::optional(static_cast<PaymentMethod>(value));
        setFilters(next);
    });
    controls->add(payment);

    auto* pickCustomer = new QPushButton(customerLabel);
    setThemedIcon(pickCustomer, AppIcon::person, 16, &AppSemanticColors::inkSoft);
    pickCustomer->setObjectName(QStringLiteral("pickCustomer"));
    pickCustomer->setAccessibleName(QStringLiteral("Customer filter: ") + customerLabel);
    pickCustomer->setEnabled(!customers.empty());
    pickCustomer->setMaximumWidth(260);
    connect(pickCustomer, &QPushButton::clicked, this, [this] { pickCustomerFilter(); });
    controls->add(pickCustomer);

    auto* pickShift = new QPushButton(shiftLabel);
    setThemedIcon(pickShift, AppIcon::search, 16, &AppSemanticColors::inkSoft);
    pickShift->setObjectName(QStringLiteral("pickShift"));
    pickShift->setAccessibleName(QStringLiteral("Shift filter: ") + shiftLabel);
    pickShift->setEnabled(!shifts.empty());
    pickShift->setMaximumWidth(300);
    connect(pickShift, &QPushButton::clicked, this, [this] { pickShiftFilter(); });
    controls->add(pickShift);

    auto* clear = new QPushButton(QStringLiteral("Clear"));
    setThemedIcon(clear, AppIcon::close, 16, &AppSemanticColors::inkSoft);
    clear->setObjectName(QStringLiteral("clearFilters"));
    clear->setAccessibleName(QStringLiteral("Clear filters"));
    setButtonVariant(clear, ButtonVariant::text);
    clear->setEnabled(count > 0);
    connect(clear, &QPushButton::clicked, this, [this] { clearFilters(); });
    controls->add(clear);
    column->addWidget(controls);
    return panel;
}

}  // namespace pos
