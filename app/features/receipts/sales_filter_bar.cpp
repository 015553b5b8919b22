/*
 * Shows the state of a sales history filter and turns typing and clicks into signals, without
 * applying any filter itself. The constructor builds and wires the widgets once. The filter comes
 * in through setValues, which updates the controls and ends by rebuilding both menus from the
 * stored copy. A click therefore leaves _filter unchanged until setValues is called. Dates without
 * a chip, and the status, payment and sync choices, sit in menus, and resizeEvent stacks the
 * second row when the bar is narrow.
 */
#include "features/receipts/sales_filter_bar.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/search_input.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// A string_view need not end in a zero byte, so the length is passed along.
QString barText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

constexpr int kChipHeight = 34;

// Being checkable, a chip toggles itself on a click. Nothing here makes the chips exclusive;
// setValues does that by setting each one's checked state from the filter.
QPushButton* chip(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setFixedHeight(kChipHeight);
    button->setAccessibleName(text);
    return button;
}

// Uses the local calendar day and pads month and day to two digits: year 2026, month 3, day 5
// gives 2026-03-05.
QString dayText(const DateTime& day) {
    const auto f = day.toLocal().fields();
    return QStringLiteral("%1-%2-%3")
        .arg(f.year)
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'));
}

}  // namespace

SalesFilterBar::SalesFilterBar(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _search = new SearchInput(QStringLiteral("Receipt, item, staff"), QStringLiteral("Search sales history"));
    // textEdited fires when the user edits but not on setText, so setValues can write the query
    // without it coming back as a new search. Clearing has a signal of its own.
    connect(_search, &QLineEdit::textEdited, this, &SalesFilterBar::queryChanged);
    connect(_search, &SearchInput::cleared, this, &SalesFilterBar::queryCleared);
    _count = new DesktopToolbarCount(QStringLiteral("0 shown"), StatusTone::neutral, {.icon = AppIcon::receipt});
    _export = new QPushButton(QStringLiteral("Export visible"));
    _export->setAccessibleName(QStringLiteral("Export visible"));
    setButtonVariant(_export, ButtonVariant::outlined);
    connect(_export, &QPushButton::clicked, this, &SalesFilterBar::exportRequested);
    column->addWidget(new DesktopToolbarLayout(_search, {_count, _export}, 560));

    auto* second = new QWidget;
    _secondRow = new QBoxLayout(QBoxLayout::LeftToRight, second);
    _secondRow->setContentsMargins(0, 0, 0, 0);
    _secondRow->setSpacing(8);

    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    for (const char* key : {"all", "today", "week"}) {
        QPushButton* button = chip(barText(dateFilterLabel(key)), chips);
        button->setProperty("filterKey", QString::fromLatin1(key));
        // key points to a string literal, which outlives the loop, so the handler can hold the
        // bare pointer.
        connect(button, &QPushButton::clicked, this, [this, key] { emit dateFilterChosen(QString::fromLatin1(key)); });
        _dateChips.append(button);
        chipRow->addWidget(button);
    }
    _pickDate = chip(QStringLiteral("Pick date"), chips);
    connect(_pickDate, &QPushButton::clicked, this, &SalesFilterBar::pickDateRequested);
    chipRow->addWidget(_pickDate);
    _clearDate = new QToolButton(chips);
    _clearDate->setToolTip(QStringLiteral("Clear picked date"));
    _clearDate->setAccessibleName(QStringLiteral("Clear picked date"));
    connect(_clearDate, &QToolButton::clicked, this, &SalesFilterBar::pickedDateCleared);
    chipRow->addWidget(_clearDate);
    _moreDates = new QToolButton(chips);
    _moreDates->setPopupMode(QToolButton::InstantPopup);
    _moreDates->setToolTip(QStringLiteral("More receipt dates"));
    _moreDates->setAccessibleName(QStringLiteral("More receipt dates"));
    _moreDates->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Hides the arrow Qt draws on a tool button that has a menu; the button shows its own icon and
    // text.
    _moreDates->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    chipRow->addWidget(_moreDates);
    chipRow->addStretch(1);
    auto* scroller = new QScrollArea;
    scroller->setWidget(chips);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The chips keep their full height; a narrow bar scrolls them sideways instead of cutting them.
    scroller->setFixedHeight(kChipHeight + 14);
    scroller->setFocusPolicy(Qt::NoFocus);
    _secondRow->addWidget(scroller, 1);

    auto* group = new QWidget;
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(4);
    _filters = new QToolButton(group);
    _filters->setPopupMode(QToolButton::InstantPopup);
    _filters->setToolTip(QStringLiteral("More receipt filters"));
    _filters->setAccessibleName(QStringLiteral("More receipt filters"));
    _filters->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _filters->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    groupRow->addWidget(_filters);
    _statusBadge = new StatusBadge({}, StatusTone::success);
    _paymentBadge = new StatusBadge({}, StatusTone::info);
    _syncBadge = new StatusBadge({}, StatusTone::warning);
    for (QWidget* badge : {static_cast<QWidget*>(_statusBadge), static_cast<QWidget*>(_paymentBadge),
                           static_cast<QWidget*>(_syncBadge)}) {
        groupRow->addWidget(badge);
    }
    _clearFilters = new QPushButton(QStringLiteral("Clear"), group);
    _clearFilters->setAccessibleName(QStringLiteral("Clear filters"));
    setButtonVariant(_clearFilters, ButtonVariant::text);
    // Resets each filter through its usual signal, so a receiver handles four separate changes and
    // passes through the states in between. The search text is left alone.
    connect(_clearFilters, &QPushButton::clicked, this, [this] {
        emit dateFilterChosen(QStringLiteral("all"));
        emit statusChosen(QStringLiteral("all"));
        emit paymentChosen(QStringLiteral("all"));
        emit syncChosen(QStringLiteral("all"));
    });
    groupRow->addWidget(_clearFilters);
    _secondRow->addWidget(group, 0, Qt::AlignRight);
    column->addWidget(second);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopToolbarSurface(content, QStringLiteral("Sales history search and filters")));
    // Puts the bar in its empty state and builds the menus for the first time. It touches nearly
    // every widget, so it has to stay last.
    setValues({}, 0, false);
}

// Finds only the chips for all, today and week. Yesterday and month are menu entries, and the
// pick-date chip is not in _dateChips, so their keys give null.
QPushButton* SalesFilterBar::dateChip(const QString& key) const {
    for (QPushButton* button : _dateChips) {
        if (button->property("filterKey").toString() == key) return button;
    }
    return nullptr;
}

// Brings the controls in line with the given filter. The copy is stored first because rebuildMenus
// reads _filter, not the argument.
void SalesFilterBar::setValues(const SalesHistoryFilter& filter, std::int64_t visibleCount, bool counting) {
    _filter = filter;
    // Writes the text only when it differs: setText moves the cursor to the end, which would
    // disturb someone typing in the middle of the query.
    if (_search->text().toStdString() != filter.query) _search->setText(QString::fromStdString(filter.query));
    const QString count = QString::number(visibleCount);
    // While counting is set, a plus marks the number as not final: 25 reads "25+ shown", and "25
    // shown" otherwise.
    _count->setLabel(count + (counting ? QStringLiteral("+ shown") : QStringLiteral(" shown")));
    const QString spoken = count + (visibleCount == 1 ? QStringLiteral(" receipt") : QStringLiteral(" receipts")) +
                           QStringLiteral(" match the current filters.");
    _count->setSemanticLabel(spoken);
    _count->setToolTip(spoken);
    _export->setEnabled(visibleCount > 0);

    // The chosen chip is filled, so the choice reads at a glance in both palettes.
    const auto mark = [](QPushButton* button, bool on) {
        button->setChecked(on);
        setButtonVariant(button, on ? ButtonVariant::filled : ButtonVariant::outlined);
    };
    for (QPushButton* button : _dateChips) {
        mark(button, button->property("filterKey").toString().toStdString() == filter.dateFilter);
    }
    mark(_pickDate, filter.dateFilter == "custom");
    // The text follows selectedDate while the fill follows dateFilter, so a stored day stays
    // readable, and can be cleared, even when another date filter is active.
    _pickDate->setText(filter.selectedDate ? dayText(*filter.selectedDate) : QStringLiteral("Pick date"));
    _pickDate->setAccessibleName(filter.selectedDate ? QStringLiteral("Picked date ") + dayText(*filter.selectedDate)
                                                     : QStringLiteral("Pick date"));
    _clearDate->setVisible(filter.selectedDate.has_value());

    const int active = filter.activeMenuFilterCount();
    _filters->setText(active > 0 ? QStringLiteral("Filters (%1)").arg(active) : QStringLiteral("Filters"));
    _filters->setProperty("highlighted", active > 0);
    // These two dates have no chip, so the menu button itself shows the choice; otherwise no
    // control in the row would name it.
    const bool moreDate = filter.dateFilter == "yesterday" || filter.dateFilter == "month";
    _moreDates->setText(moreDate ? barText(dateFilterLabel(filter.dateFilter)) : QStringLiteral("More dates"));
    // rebuildMenus reads this property to pick the icon colour, so it has to be set before that
    // call.
    _moreDates->setProperty("highlighted", moreDate);

    _statusBadge->setVisible(filter.statusFilter != "all");
    _statusBadge->setLabel(barText(statusFilterLabel(filter.statusFilter)));
    _statusBadge->setTone(filter.statusFilter == "refunded" ? StatusTone::warning : StatusTone::success);
    _paymentBadge->setVisible(filter.paymentFilter != "all");
    _paymentBadge->setLabel(barText(paymentFilterLabel(filter.paymentFilter)));
    _syncBadge->setVisible(filter.syncFilter != "all");
    _syncBadge->setLabel(barText(syncFilterLabel(filter.syncFilter)));
    // Failed is shown as danger and synced as success; any other value, such as local, falls
    // through to warning.
    _syncBadge->setTone(filter.syncFilter == "failed"   ? StatusTone::danger
                        : filter.syncFilter == "synced" ? StatusTone::success
                                                        : StatusTone::warning);
    _clearFilters->setVisible(filter.anyFilterActive());
    rebuildMenus();
}

// Colours are read from the theme on each run, so icons take the current palette at the next
// setValues. The menus are built anew because the tick on the active entry is an icon set when the
// entry is created.
void SalesFilterBar::rebuildMenus() {
    const AppSemanticColors& c = appColors(this);
    const QColor ink = color(c.inkSoft);
    const QColor primary = color(c.primary);
    const auto mark = [&](QAction* action, bool on) {
        action->setIcon(appIcon(on ? AppIcon::checkCircle : AppIcon::none, on ? primary : ink, 18));
    };
    _clearDate->setIcon(appIcon(AppIcon::close, ink, 16));
    _pickDate->setIcon(appIcon(AppIcon::calculator, ink, 16));
    _moreDates->setIcon(appIcon(AppIcon::menu, _moreDates->property("highlighted").toBool() ? primary : ink, 16));
    _filters->setIcon(appIcon(AppIcon::settings, _filters->property("highlighted").toBool() ? primary : ink, 16));

    auto* dates = new QMenu(_moreDates);
    for (const char* key : {"yesterday", "month"}) {
        QAction* action = dates->addAction(barText(dateFilterLabel(key)));
        mark(action, _filter.dateFilter == key);
        connect(action, &QAction::triggered, this, [this, key] { emit dateFilterChosen(QString::fromLatin1(key)); });
    }
    // setMenu does not take ownership, and the old menu is a child of the button, so without the
    // delete each refresh would leave another one behind. On the first run menu() is null and the
    // delete does nothing.
    delete _moreDates->menu();
    _moreDates->setMenu(dates);

    auto* filters = new QMenu(_filters);
    filters->setAccessibleName(QStringLiteral("More receipt filters"));
    // Adds one group: a separator unless it is the first, a disabled entry as heading, then one
    // entry per key with the current one ticked. Each entry carries its prefix and key as one
    // string, such as "payment:card", which chooseMenuValue takes apart. A new prefix needs a
    // branch there as well.
    const auto section = [&](const char* title, const char* prefix, std::initializer_list<const char*> keys,
                             std::string_view (*labelOf)(std::string_view), const std::string& current) {
        if (!filters->isEmpty()) filters->addSeparator();
        filters->addAction(QString::fromLatin1(title))->setEnabled(false);
        for (const char* key : keys) {
            QAction* action = filters->addAction(barText(labelOf(key)));
            mark(action, current == key);
            const QString value = QString::fromLatin1(prefix) + QLatin1Char(':') + QString::fromLatin1(key);
            connect(action, &QAction::triggered, this, [this, value] { chooseMenuValue(value); });
        }
    };
    section("Status", "status", {"all", "completed", "refunded"}, statusFilterLabel, _filter.statusFilter);
    section("Payment", "payment", {"all", "cash", "mobileMoney", "card", "other"}, paymentFilterLabel,
            _filter.paymentFilter);
    section("Cloud status", "saved", {"all", "local", "synced", "failed"}, syncFilterLabel, _filter.syncFilter);
    delete _filters->menu();
    _filters->setMenu(filters);
}

// Turns a menu value into the matching signal: "saved:failed" splits into two parts and emits
// syncChosen with "failed". A value without exactly one colon, or with an unknown prefix, is
// ignored.
void SalesFilterBar::chooseMenuValue(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() != 2) return;
    if (parts[0] == QLatin1String("status"))
        emit statusChosen(parts[1]);
    else if (parts[0] == QLatin1String("payment"))
        emit paymentChosen(parts[1]);
    else if (parts[0] == QLatin1String("saved"))
        emit syncChosen(parts[1]);
}

void SalesFilterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // From kOneRowFrom pixels upwards the chips and the filter group share a row; below that the
    // group moves under the chips. Only the direction changes, so the widgets keep their state.
    _secondRow->setDirection(width() >= kOneRowFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

}  // namespace pos
