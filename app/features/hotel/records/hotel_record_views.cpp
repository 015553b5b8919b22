/*
 * Shows hotel records as a list and one at a time. HotelRowsLedger flattens its records once,
 * picks the columns and builds one of two looks by width; activating a row passes its record to
 * showHotelRecord(), whose dialog puts a HotelRecordSummary above the same data as JSON. Ledger
 * and summary both depend on their width, so their resize handlers rebuild or re-place widgets
 * when a limit is crossed. All ledgers share one static table of scroll positions, which is
 * touched from widget code on the GUI thread and is gone when the process ends.
 */
#include "features/hotel/records/hotel_record_views.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/desktop_ledger_row.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"
#include "features/hotel/records/hotel_record_values.h"
#include "features/hotel/views/hotel_access_state.h"
#include "features/hotel/views/hotel_qt_text.h"

namespace pos {

namespace {

namespace values = hotel_values;
using hotel_ui::qt;

// Scroll positions of the ledgers by storage key, so each action's list opens where it was left.
QHash<QString, int>& hotelLedgerScrollPositions() {
    // A function static outlives the ledgers, which are deleted and rebuilt while the program
    // runs. A key that was never stored reads as 0, the top of the list.
    static QHash<QString, int> positions;
    return positions;
}

// A status column becomes a coloured badge, everything else a text label. A status whose compact
// value is "-" has nothing to colour and falls through to the plain label.
QWidget* hotelCell(const std::string& column, const JsonMap& value, bool compact) {
    const std::string shown = values::compactValue(value);
    if (values::isStatusColumn(column) && shown != "-") {
        auto* badge = new StatusBadge(qt(hotel_rules::humanizeEnum(shown)), values::statusTone(shown));
        badge->setAccessibleName(qt(hotel_rules::humanize(column) + " " + hotel_rules::humanizeEnum(shown)));
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(badge);
        // The stretch takes the spare width, so the badge keeps its own size at the left of the
        // cell instead of filling the column.
        row->addStretch(1);
        return holder;
    }
    auto* label = new ElidedLabel(qt(values::displayValue(column, value)), TextRole::bodySmall);
    label->setRole(TextRole::bodySmall, values::isIdentityColumn(column) ? 800 : 500);
    // Compact cells may wrap to four lines because they sit in a narrow space beside a caption;
    // table cells stop at two to keep the rows low.
    label->setMaxLines(compact ? 4 : 2);
    return label;
}

// The callback is copied into the connection, so the caller's function object may be a temporary.
// The button is also the connection's context, so the callback goes away with it.
QToolButton* hotelOpenButton(const QString& title, const std::function<void()>& open) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(34, 34);
    setThemedIcon(button, AppIcon::chevronRight, 20);
    button->setToolTip("View " + title);
    button->setAccessibleName("View " + title);
    button->setFocusPolicy(Qt::NoFocus);  // the row itself takes the keyboard
    QObject::connect(button, &QToolButton::clicked, button, [open] { open(); });
    return button;
}

// Captions get the same columnFlex() factors and the same spacing of 10 as the cells in wideRow().
// Change one side without the other and captions drift away from their columns.
QWidget* hotelLedgerHeader(const std::vector<std::string>& columns) {
    auto* header = new SurfaceBox([](const QWidget* self) {
        return BoxStyle{.fill = color(appColors(self).surfaceMuted)};
    });
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    for (const std::string& column : columns) {
        auto* label = new ElidedLabel(qt(hotel_rules::humanize(column)), TextRole::labelSmall);
        label->setRole(TextRole::labelSmall, 700);
        label->setColorToken(&AppSemanticColors::inkMuted);
        row->addWidget(label, values::columnFlex(column));
    }
    // Holds space at the right end, where a wide row has its 34 pixel open button, so the last
    // caption does not spread over it.
    row->addSpacing(38);
    return header;
}

}  // namespace

// --- Ledger ---------------------------------------------------------------------------------------------------------

HotelRowsLedger::HotelRowsLedger(std::vector<JsonMap> rows, QString storageId, QWidget* parent)
    : QWidget(parent), _storageId(std::move(storageId)) {
    // Sets up either the notice, which stays for the widget's life, or the first build(). The
    // layout must exist before build(), which takes its old content out of layout().
    setObjectName("hotel-rows-ledger");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Flattened once here, so column choice, cells and titles all look up the same keys. The
    // record handed to the dialog is this flattened one too.
    for (const JsonMap& row : rows) _rows.push_back(values::flattenRecord(row));
    if (_rows.empty()) {
        box->addWidget(new HotelAccessState(AppIcon::list, "No matching records",
                                            "Adjust the filters or refresh this workspace.", {}, {}, true));
        _built = true;
        return;
    }
    // Columns come from all rows together and are fixed from here on; both looks and every rebuild
    // use the same set.
    _columns = values::displayColumns(_rows);
    // The final width is not known yet, so the wide look is built first. The first resizeEvent()
    // below kWideFrom replaces it with the compact one.
    build(true);
}

// Searches the current _content, so rows of an earlier build that still wait for deletion are not
// returned. With the notice there is no _content and the list is empty.
QList<DesktopLedgerRow*> HotelRowsLedger::rows() const {
    return _content ? _content->findChildren<DesktopLedgerRow*>() : QList<DesktopLedgerRow*>{};
}

// Rebuilds on crossing the limit and not on every resize: going from 800 to 760 pixels changes
// nothing, 759 switches to compact. The notice has one look and is left alone.
void HotelRowsLedger::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_rows.empty()) return;
    const bool wide = event->size().width() >= kWideFrom;
    if (wide != _wide) build(wide);
}

// The _content test skips a palette change that arrives before the first build(). The rebuild
// keeps the current look and finds its scroll position again through the stored key.
void HotelRowsLedger::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Rows fade between looks; a new theme is shown at once by building them again.
    if (event->type() == QEvent::PaletteChange && !_rows.empty() && _content) build(_wide);
}

// Replaces the whole content with a new surface, scroll area and row list. On the first call the
// layout is empty and takeAt() returns null, so there is nothing to remove.
void HotelRowsLedger::build(bool wide) {
    _wide = wide;
    if (QLayoutItem* old = layout()->takeAt(0)) {
        // Rebuilds start inside event handlers, so the old widget is deleted later from the event
        // loop. The layout item is not a QObject and belongs to the caller after takeAt(), hence
        // the plain delete.
        if (QWidget* widget = old->widget()) widget->deleteLater();
        delete old;
    }
    auto* surface = new DesktopLedgerSurface("Records");
    surface->setRecordCount(int(_rows.size()));
    surface->setFallbackHeight(420);
    if (wide) surface->setHeader(hotelLedgerHeader(_columns));
    _scroll = plainScrollArea();
    _content = new QWidget;
    auto* list = new QVBoxLayout(_content);
    list->setContentsMargins(wide ? 0 : 8, wide ? 0 : 8, wide ? 0 : 8, wide ? 0 : 8);
    list->setSpacing(wide ? 0 : 6);
    _scroll->setWidget(_content);
    surface->setBody(_scroll);
    layout()->addWidget(surface);
    // Rows are made inside the themed tree, so they take its look from the start.
    for (const JsonMap& record : _rows) list->addWidget(wide ? wideRow(record) : compactRow(record));
    // With few records the stretch takes the remaining height, so the rows stay at the top at
    // their own height.
    list->addStretch(1);

    // Each look has its own key because its rows differ in height, so one pixel offset would point
    // at different records. Storage id "hotel.rows" gives "hotel-ledger-wide-hotel.rows" in the
    // table look.
    const QString key = (wide ? "hotel-ledger-wide-" : "hotel-ledger-compact-") + _storageId;
    QScrollBar* bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [key](int value) { hotelLedgerScrollPositions()[key] = value; });
    // Until the rows are laid out the bar's range is still empty and setValue() would be clamped,
    // so restoring waits for the event loop. With the bar as context, a rebuild that deletes it
    // first also drops the timer.
    QTimer::singleShot(0, bar, [bar, key] { bar->setValue(hotelLedgerScrollPositions().value(key)); });
}

// Builds one table line from _columns in order. The row and its button both end in open(), and
// each handler keeps its own copy of the record, so it does not depend on the reference passed in.
QWidget* HotelRowsLedger::wideRow(const JsonMap& record) {
    const QString title = qt(values::recordTitle(record));
    auto* child = new QWidget;
    auto* line = new QHBoxLayout(child);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    for (const std::string& column : _columns) {
        line->addWidget(hotelCell(column, values::valueAt(record, column), false), values::columnFlex(column));
    }
    line->addWidget(hotelOpenButton(title, [this, record] { open(record); }));
    auto* row = new DesktopLedgerRow(child, qt(values::semanticRecordLabel(record, _columns)), _content);
    row->setOnActivate([this, record] { open(record); });
    row->setMinHeight(46);
    row->setShowDivider(true);
    row->setBorderRadius(0);
    return row;
}

// Shows the title as a heading and up to three more columns as caption and value pairs, with the
// open button centred at the right.
QWidget* HotelRowsLedger::compactRow(const JsonMap& record) {
    const std::string title = values::recordTitle(record);
    auto* child = new QWidget;
    auto* line = new QHBoxLayout(child);
    line->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new ElidedLabel(qt(title), TextRole::titleSmall);
    heading->setRole(TextRole::titleSmall, 800);
    column->addWidget(heading);
    int details = 0;
    for (const std::string& key : _columns) {
        if (details == 3) break;
        const JsonMap value = values::valueAt(record, key);
        // A value that equals the title is skipped without being counted. If the first of five
        // columns holds the title and no other repeats it, columns two to four are shown and the
        // fifth is left out.
        if (values::compactValue(value) == title) continue;
        ++details;
        auto* detail = new QHBoxLayout;
        auto* label = new ElidedLabel(qt(hotel_rules::humanize(key)), TextRole::bodySmall);
        label->setColorToken(&AppSemanticColors::inkMuted);
        // One fixed caption width makes the values of all detail lines start at the same place.
        label->setFixedWidth(92);
        detail->addWidget(label, 0, Qt::AlignTop);
        detail->addWidget(hotelCell(key, value, true), 1);
        column->addLayout(detail);
    }
    line->addLayout(column, 1);
    line->addWidget(hotelOpenButton(qt(title), [this, record] { open(record); }), 0, Qt::AlignVCenter);
    auto* row = new DesktopLedgerRow(child, qt(values::semanticRecordLabel(record, _columns)), _content);
    row->setOnActivate([this, record] { open(record); });
    row->setMinHeight(58);
    row->setBorderRadius(5);
    return row;
}

// The dialog's parent is the window and not the ledger, so a rebuild or a new answer does not
// delete an open dialog. The task is dropped because nothing here waits for the close; the
// coroutine runs on by itself.
void HotelRowsLedger::open(const JsonMap& record) {
    (void)showHotelRecord(window(), record, qt(values::recordTitle(record)));
}

// --- Summary --------------------------------------------------------------------------------------------------------

HotelRecordSummary::HotelRecordSummary(const JsonMap& record, const QString& emptyTitle, bool scrolls,
                                       QWidget* parent)
    : QWidget(parent) {
    // Turns the record into text pairs first, then into boxes. When no pair is left, _grid stays
    // null, and arrange() takes that as the sign that the notice is shown.
    setObjectName("hotel-record-summary");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Ledger records are flat already, but the result panel passes a whole answer as it was
    // received, so flattening is needed here as well.
    for (const auto& [key, value] : values::orderedRecordEntries(values::flattenRecord(record))) {
        if (values::hiddenBoundaryKey(key)) continue;
        _fields.emplace_back(qt(hotel_rules::humanize(key)), qt(values::displayValue(key, value)));
    }
    if (_fields.empty()) {
        box->addWidget(new HotelAccessState(AppIcon::checkCircle, emptyTitle,
                                            "The Hotel server accepted and verified this operation.", {}, {}, true));
        return;
    }
    _grid = new QWidget;
    auto* grid = new QGridLayout(_grid);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (const auto& [label, value] : _fields) {
        auto* field = new SurfaceBox([](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 5};
        });
        field->setMinimumHeight(60);
        field->setAccessibleName(label);
        auto* column = new QVBoxLayout(field);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(2);
        auto* caption = new ElidedLabel(label, TextRole::labelSmall);
        caption->setRole(TextRole::labelSmall, 700);
        caption->setColorToken(&AppSemanticColors::inkMuted);
        auto* text = new QLabel(value);
        // Values wrap instead of being cut off like the caption, so a long value can be read and
        // selected in full.
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAccessibleName(label + " " + value);
        QFont font = text->font();
        font.setWeight(QFont::DemiBold);
        text->setFont(font);
        column->addWidget(caption);
        column->addWidget(text);
        column->addStretch(1);
        _boxes.push_back(field);
    }
    // The result panel asks for scrolling because nothing around the summary scrolls. The record
    // dialog passes false, since its own scroll area holds summary and JSON together.
    if (scrolls) {
        QScrollArea* scroll = plainScrollArea();
        scroll->setWidget(_grid);
        box->addWidget(scroll);
    } else {
        box->addWidget(_grid);
    }
    // Boxes enter the grid in arrange() alone, so it must run once after they are made. _columns
    // starts at 0 and differs from both possible counts, so this call does place them.
    arrange();
}

void HotelRecordSummary::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Places the boxes row by row for the current width. With two columns, box 3 goes to row 3 / 2 = 1
// and column 3 % 2 = 1; with one column it goes to row 3, column 0.
void HotelRecordSummary::arrange() {
    if (!_grid) return;
    const int columns = width() >= 700 ? 2 : 1;
    if (columns == _columns) return;
    _columns = columns;
    auto* grid = static_cast<QGridLayout*>(_grid->layout());
    for (QWidget* box : _boxes) grid->removeWidget(box);
    for (int i = 0; i < _boxes.size(); ++i) grid->addWidget(_boxes[i], i / columns, i % columns);
    // A grid layout remembers the stretch of a column that has become empty. Without the reset to
    // 0, going from two columns to one would leave the right half blank.
    for (int c = 0; c < 2; ++c) grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// --- Dialog ---------------------------------------------------------------------------------------------------------

QWidget* hotelJsonBlock(const JsonMap& value) {
    auto* box = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceMuted), .border = color(c.stroke), .radius = 5};
    });
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    auto* text = new QLabel(qt(values::prettyJson(value)));
    text->setObjectName("hotel-json-text");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName("Technical Hotel data");
    QFont mono(QStringLiteral("Consolas"));
    // Where Consolas is not installed, the style hint makes Qt look for another fixed-pitch font,
    // so the JSON indentation still lines up.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(12);
    text->setFont(mono);
    column->addWidget(text);
    return box;
}

// Content is built from the inside out: summary and technical section go into a scroll area, the
// action bar stands below it, and the frame goes around both. Width and height limits come from
// the host window's size at the time of opening.
HotelRecordDialog::HotelRecordDialog(const QString& title, const JsonMap& record, QWidget* parent)
    : AppDialog(parent) {
    setObjectName("hotel-record-dialog");
    setAccessibleName(title);
    setWindowTitle(title);
    const QSize host = hostWindowSize(parent);
    auto* content = new QWidget;
    // The width must be fixed before the scroll area's minimum is worked out below, because that
    // sum reads content->width().
    content->setFixedWidth(hotel_rules::dialogContentWidth(host.width(), 660));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _summary = new HotelRecordSummary(record, "Hotel record", false);
    column->addWidget(_summary);
    _technical = new ExpandableSection("Technical data", hotelJsonBlock(record));
    _technical->setToolTip("IDs, property boundary and raw values");
    _technical->headerButton()->setAccessibleDescription("IDs, property boundary and raw values");
    column->addWidget(_technical);

    QScrollArea* scroll = contentSizedScrollArea();
    scroll->setWidget(content);
    // The frame sizes itself from its child: the scroll area asks for the content's whole width.
    scroll->setMinimumWidth(content->width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll, 1);
    _close = new QPushButton("Close");
    _close->setObjectName("hotel-record-close");
    setButtonVariant(_close, ButtonVariant::filled);
    // Added outside the scroll area, so "Close" stays in view however long the record is.
    outer->addWidget(new AppDialogActionBar({_close}));

    auto* frame = new AppDialogFrame(title, AppIcon::hotel, body, 720);
    frame->setSubtitle("Hotel record details");
    // Caps the dialog at 72 percent of the host height: a host 1000 pixels high allows 720. Longer
    // content scrolls.
    frame->setMaxHeight(int(host.height() * 0.72));
    auto* closeIcon = new QToolButton;
    setThemedIcon(closeIcon, AppIcon::close, 20);
    closeIcon->setToolTip("Close");
    closeIcon->setAccessibleName("Close");
    closeIcon->setAutoRaise(true);
    frame->setActions({closeIcon});
    setBody(frame);

    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr, false);
    // The button accepts and the icon rejects, but showHotelRecord() does not use the outcome, so
    // both simply end the wait.
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(closeIcon, &QToolButton::clicked, this, &QDialog::reject);
}

// Focus is set one event loop turn later, so that it comes after the focus changes that showing
// the dialog brings. The timer is bound to the dialog and is dropped if the dialog is gone by
// then.
void HotelRecordDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { _close->setFocus(Qt::OtherFocusReason); });
}

// Record and title are taken by value, so the coroutine frame owns them while it is suspended and
// the caller's originals may go.
QCoro::Task<void> showHotelRecord(QWidget* parent, JsonMap record, QString title) {
    co_await awaitDialog(new HotelRecordDialog(title, record, parent));
}

}  // namespace pos
