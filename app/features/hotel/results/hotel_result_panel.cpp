/*
 * Turns the state of a hotel request into what the user sees. HotelResultPanel::setState() throws
 * the previous widgets away and builds a header, when there is an answer to show, and one body: a
 * progress, error or start notice, the overview dashboard, a row ledger or a record summary. The
 * dashboard reads its figures from the answer once, while it is constructed, and later only moves
 * its cards as the width changes. The header buttons work on their own copy of the answer, through
 * the technical dialog and the clipboard function at the end.
 */
#include "features/hotel/results/hotel_result_panel.h"

#include <QGridLayout>
#include <algorithm>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/clipboard_feedback.h"
#include "design_system/components/operational_state_view.h"
#include "core_domain/text.h"
#include "design_system/components/section_card.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"
#include "features/hotel/records/hotel_record_values.h"
#include "features/hotel/records/hotel_record_views.h"
#include "features/hotel/views/hotel_qt_text.h"

namespace pos {

namespace {

namespace hv = hotel_values;
using hotel_ui::qt;

// One line of the dashboard's table of figures. The texts are plain pointers, so they must refer
// to something that outlives the row, as the string literals used below do.
struct HotelMetricRow {
    const char* label;
    // Key of the figure in the answer; the constructor also compares it to find the cards whose
    // caption is computed.
    const char* key;
    const char* caption;  // empty: made from the answer below
    StatusTone tone;
    AppIcon icon;
};

// The button shows an icon without text, so the name serves both as tooltip and as the name for
// screen readers. It is made without a parent; the caller has to place it.
QToolButton* hotelToolButton(AppIcon icon, const QString& name) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    setThemedIcon(button, icon, 18);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

QWidget* hotelMetricCard(const QString& label, const QString& value, const QString& caption, StatusTone tone,
                         AppIcon icon) {
    auto* card = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 6};
    });
    card->setMinimumHeight(92);
    // Gives the card one spoken sentence, for example "Arrivals today 4, Confirmed or tentative".
    card->setAccessibleName(label + " " + value + ", " + caption);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // The tone is captured by value because the look function outlives this call. It reads the
    // palette through the widget it is given, so the colours are not fixed at construction.
    auto* tile = new IconTile(icon, 38, 7, 20, [tone](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{color(p.background), withOpacity(p.border, 0.35), color(p.foreground)};
    });
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* number = new ElidedLabel(value, TextRole::headlineSmall);
    number->setRole(TextRole::headlineSmall, 800);
    auto* name = new ElidedLabel(label, TextRole::labelLarge);
    name->setRole(TextRole::labelLarge, 700);
    auto* note = new ElidedLabel(caption, TextRole::bodySmall);
    note->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(number);
    column->addWidget(name);
    column->addWidget(note);
    row->addLayout(column, 1);
    return card;
}

// Takes the balance in minor units and leaves the conversion to formatMinor(), which needs the
// currency for it. The detail line for one folio in EUR reads "1 open folio · EUR"; 0 and 2 take
// the plural.
QWidget* hotelBalanceTile(const std::string& currency, std::int64_t folios, std::int64_t balanceMinor) {
    auto* tile = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 5};
    });
    tile->setMinimumWidth(210);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 10, 12, 10);
    auto* amount = new ElidedLabel(qt(hv::formatMinor(balanceMinor, currency)), TextRole::titleMedium);
    amount->setRole(TextRole::titleMedium, 800);
    const QString count = QString::number(folios) + (folios == 1 ? " open folio" : " open folios") + " · " +
                          qt(currency);
    auto* detail = new ElidedLabel(count, TextRole::bodySmall);
    detail->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(amount);
    column->addWidget(detail);
    tile->setAccessibleName(amount->text() + ", " + count);
    return tile;
}

}  // namespace

// --- Panel ----------------------------------------------------------------------------------------------------------

HotelResultPanel::HotelResultPanel(QWidget* parent) : QWidget(parent) {
    // The layout has to be in place before setState(), which casts layout() without a check.
    // Calling it here with a default state gives the panel a body from the start.
    setObjectName("hotel-result-panel");
    setAccessibleName("Hotel results");
    a11y::setRole(this, QAccessible::AlertMessage);  // a live region: changes are announced
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    setState({});
}

// The answer's own "total" goes before the number of rows, as the rows may be just a part: a total
// of 120 with 50 rows counts as 120. With neither a total nor a row array there is no count, which
// differs from a count of 0.
std::optional<std::int64_t> HotelResultPanel::recordCount(const JsonMap& response) {
    if (auto total = hv::asInt(hv::valueAt(response, "total"))) return total;
    const JsonMap rows = hv::valueAt(response, "rows");
    if (rows.is_array()) return static_cast<std::int64_t>(rows.size());
    return std::nullopt;
}

// Empty while the panel is busy, shows an error or has no answer, because setState() makes a title
// only for an answer.
QString HotelResultPanel::headerText() const { return _title ? _title->text() : QString(); }

// Rebuilds the panel from nothing for every state, so no widget has to be updated in place. A
// caller may pass the same state again; the result is a fresh set of widgets.
void HotelResultPanel::setState(const HotelResultState& state) {
    _state = state;
    auto* box = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = box->takeAt(0)) {
        // Deletion waits for the event loop, since this call may come from a handler of one of
        // these widgets. The layout items belong to this loop after takeAt() and are deleted at
        // once.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The old header is about to be deleted and a new one is not made for every state. Without the
    // reset, headerText() would read a title that no longer exists.
    _header = nullptr;
    _title = nullptr;
    _technical = _copy = nullptr;
    // Busy and error win over an answer that the state may still hold. buildBody() tests in the
    // same order, so header and body agree.
    const bool showsAnswer = !state.busy && !state.error && state.response;
    if (showsAnswer) {
        const JsonMap& response = *state.response;
        const QString title = state.lastAction ? qt(state.lastAction->label) : QStringLiteral("Hotel data");
        QString text = title;
        // Without a count the title stands alone. With one it becomes, for example, "Hotel data ·
        // 1 record", or "0 records" for an empty list.
        if (const auto count = recordCount(response)) {
            text += " · " + QString::number(*count) + (*count == 1 ? " record" : " records");
        }
        _header = new QWidget;
        _header->setMinimumHeight(40);
        auto* row = new QHBoxLayout(_header);
        row->setContentsMargins(12, 4, 8, 4);
        _title = new ElidedLabel(text, TextRole::titleSmall);
        _title->setRole(TextRole::titleSmall, 800);
        _title->setObjectName("hotel-result-title");
        _technical = hotelToolButton(AppIcon::list, "View technical response");
        _copy = hotelToolButton(AppIcon::fileOpen, "Copy Hotel data");
        row->addWidget(_title, 1);
        row->addWidget(_technical);
        row->addWidget(_copy);
        // Answer and title are captured by value, so the button keeps opening the answer it was
        // made for, whatever happens to the state passed in.
        connect(_technical, &QToolButton::clicked, this, [this, response, title] {
            (void)showHotelTechnicalResponse(window(), response, title);
        });
        connect(_copy, &QToolButton::clicked, this, [this, response] { copyHotelResult(this, response); });
        box->addWidget(_header);
        box->addWidget(new Divider);
    }
    _body = buildBody(state);
    // The stretch gives the body all height that the header and divider leave.
    box->addWidget(_body, 1);
}

// The first matching case decides: busy, then error, then no answer, and after that the shape of
// the answer. The tests for error and response must stay ahead of the code that dereferences them.
QWidget* HotelResultPanel::buildBody(const HotelResultState& state) {
    if (state.busy) {
        return new OperationalStateView(AppIcon::sync, "Loading live Hotel data",
                                        "Please wait while this section refreshes.", StatusTone::info,
                                        {.compact = true,
                                         .busy = true,
                                         .liveRegion = true,
                                         .semanticLabel = "Loading live Hotel data."});
    }
    if (state.error) {
        return new OperationalStateView(AppIcon::error, "Hotel request failed", *state.error, StatusTone::danger,
                                        {.compact = true, .liveRegion = true});
    }
    if (!state.response) {
        return new EmptyStateView(AppIcon::list, "Ready for Hotel operations",
                                  "Refresh this section or choose an action to load live property data.", true);
    }
    const JsonMap& response = *state.response;
    // The overview is recognised by its action id and not by its content, so it has to be tested
    // before the search for rows.
    if (state.lastAction && state.lastAction->id == "overview.list") return new HotelOverviewDashboard(response);
    const JsonMap rows = hv::valueAt(response, "rows");
    // The ledger works on records, so one element that is not an object sends the whole answer to
    // the summary. An empty array passes all_of() and reaches the ledger, which then shows its own
    // "No matching records" notice.
    if (rows.is_array() && std::all_of(rows.begin(), rows.end(), [](const JsonMap& row) { return row.is_object(); })) {
        std::vector<JsonMap> list(rows.begin(), rows.end());
        // The action id becomes the storage id, so each action's list has its own scroll position.
        // Answers without an action share "hotel.rows".
        return new HotelRowsLedger(std::move(list),
                                   state.lastAction ? qt(state.lastAction->id) : QStringLiteral("hotel.rows"));
    }
    // Other answers appear as labelled fields. The title "Operation completed" is used when the
    // answer has no field to show.
    return new HotelRecordSummary(response, "Operation completed", true);
}

// --- Dashboard ------------------------------------------------------------------------------------------------------

HotelOverviewDashboard::HotelOverviewDashboard(const JsonMap& response, QWidget* parent) : QWidget(parent) {
    // Builds the cards, then the balances, then places the cards. The answer is read during
    // construction and not kept, so fresh figures need a new dashboard.
    setObjectName("hotel-overview-dashboard");
    // Captures the answer by reference, which holds because the lambda is not used after the
    // constructor returns.
    const auto count = [&](const char* key) { return qt(hv::countLabel(hv::valueAt(response, key))); };
    const std::vector<HotelMetricRow> metrics = {
        {"Arrivals today", "todayArrivals", "Confirmed or tentative", StatusTone::info, AppIcon::personAdd},
        {"Departures today", "todayDepartures", "Expected check-outs", StatusTone::info, AppIcon::logout},
        {"Occupied rooms", "occupiedRooms", "", StatusTone::success, AppIcon::hotel},
        {"Available rooms", "availableRooms", "Vacant or inspected", StatusTone::success, AppIcon::store},
        {"Dirty rooms", "dirtyRooms", "", StatusTone::warning, AppIcon::sync},
        {"Out of service", "outOfServiceRooms", "Maintenance or unavailable", StatusTone::danger, AppIcon::tune},
        {"Housekeeping queue", "pendingHousekeeping", "Pending or in progress", StatusTone::warning, AppIcon::list},
        {"Open folios", "openFolioCount", "Outstanding guest accounts", StatusTone::neutral, AppIcon::receipt}};

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = plainScrollArea();
    scroll->setObjectName("hotel-overview-scroll");
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto* cards = new QWidget;
    _grid = new QGridLayout(cards);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    for (const HotelMetricRow& metric : metrics) {
        QString caption = metric.caption;
        // These two captions carry a second figure, such as "40 rooms in inventory". Wrapping the
        // key in a string_view compares the text; two bare char pointers would compare addresses.
        if (std::string_view(metric.key) == "occupiedRooms") caption = count("totalRooms") + " rooms in inventory";
        if (std::string_view(metric.key) == "dirtyRooms") caption = count("cleaningRooms") + " currently cleaning";
        _cards.push_back(hotelMetricCard(metric.label, count(metric.key), caption, metric.tone, metric.icon));
    }
    column->addWidget(cards);

    auto* balances = new QWidget;
    auto* flow = new QGridLayout(balances);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(10);
    const JsonMap list = hv::valueAt(response, "openFolioBalances");
    int tiles = 0;
    if (list.is_array()) {
        for (const JsonMap& element : list) {
            // Elements that are not objects are passed over before the counter moves, so they
            // leave no gap among the tiles.
            if (!element.is_object()) continue;
            const std::string currency = text::asciiUpper(hv::compactValue(hv::valueAt(element, "currencyCode")));
            // Tiles run three to a row: the fifth one, with tiles at 4, goes to row 4 / 3 = 1 and
            // column 4 % 3 = 1. A missing folio count or balance is shown as 0.
            flow->addWidget(hotelBalanceTile(currency, hv::asInt(hv::valueAt(element, "folioCount")).value_or(0),
                                             hv::asInt(hv::valueAt(element, "balanceMinor")).value_or(0)),
                            tiles / 3, tiles % 3);
            ++tiles;
        }
    }
    // Tests the number of tiles made, so a missing list, an empty one and one without usable
    // elements all end in the same message.
    if (tiles == 0) {
        auto* none = new ElidedLabel("No open folio balance exists for this property.", TextRole::bodySmall);
        none->setColorToken(&AppSemanticColors::inkMuted);
        flow->addWidget(none, 0, 0);
    }
    // Column 3 holds no tile, since tiles use columns 0 to 2. Its stretch takes the spare width
    // and keeps the tiles together at the left.
    flow->setColumnStretch(3, 1);
    auto* card = new SectionCard(balances);
    card->setTitle("Open folio balances");
    QString subtitle = "Balances remain separated by currency.";
    // The time is added only when "generatedAt" can be formatted; otherwise the plain subtitle
    // stays.
    if (const auto updated = hv::formatDateTime(hv::valueAt(response, "generatedAt"))) {
        subtitle = "Balances remain separated by currency · Updated " + qt(*updated);
    }
    card->setSubtitle(subtitle);
    column->addWidget(card);
    column->addStretch(1);
    scroll->setWidget(content);
    // The cards have been made but are in no layout yet; arrange() is what puts them into _grid.
    arrange(width());
}

// Both limits belong to the wider layout: 1160 gives four columns and 1159 two, 720 gives two and
// 719 one. The eight cards fill the last row in each case.
int HotelOverviewDashboard::columnsFor(int width) {
    if (width >= 1160) return 4;
    if (width >= 720) return 2;
    return 1;
}

void HotelOverviewDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// Does nothing while the column count stays the same, so most resize steps cost little. From four
// columns to two, card 5 moves from row 1, column 1 to row 2, column 1.
void HotelOverviewDashboard::arrange(int width) {
    const int columns = columnsFor(width);
    if (columns == _columns) return;
    _columns = columns;
    for (QWidget* card : _cards) _grid->removeWidget(card);
    for (int i = 0; i < _cards.size(); ++i) _grid->addWidget(_cards[i], i / columns, i % columns);
    // Goes over all four possible columns, because a column that has lost its cards would
    // otherwise keep its stretch and take up width.
    for (int c = 0; c < 4; ++c) _grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// --- Tools ----------------------------------------------------------------------------------------------------------

HotelTechnicalResponseDialog::HotelTechnicalResponseDialog(const QString& title, const JsonMap& response,
                                                           QWidget* parent)
    : AppDialog(parent) {
    // Shows the answer as JSON directly in the scroll area, without a summary or a button bar, so
    // the icon in the frame is the visible way to close it.
    setObjectName("hotel-technical-response-dialog");
    setAccessibleName(title);
    const QSize host = hostWindowSize(parent);
    QScrollArea* scroll = contentSizedScrollArea();
    QWidget* block = hotelJsonBlock(response);
    block->setFixedWidth(hotel_rules::dialogContentWidth(host.width(), 700));
    scroll->setWidget(block);
    // Uses the block's width, fixed just above, plus room for the vertical scroll bar, so the bar
    // does not cut into the text when it appears.
    scroll->setMinimumWidth(block->width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* frame = new AppDialogFrame(title, AppIcon::list, scroll, 760);
    frame->setSubtitle("Technical Hotel response");
    // At most 68 percent of the host height: 680 pixels for a host of 1000.
    frame->setMaxHeight(int(host.height() * 0.68));
    QToolButton* close = hotelToolButton(AppIcon::close, "Close");
    frame->setActions({close});
    setBody(frame);
    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
}

// The coroutine owns its copies of answer and title, so the panel may move on to another state
// while the dialog is open.
QCoro::Task<void> showHotelTechnicalResponse(QWidget* parent, JsonMap response, QString title) {
    co_await awaitDialog(new HotelTechnicalResponseDialog(title, response, parent));
}

// The text is built in full before the clipboard function is called, so a failure in prettyJson()
// leaves the clipboard as it was.
void copyHotelResult(QWidget* screen, const JsonMap& response) {
    std::string text;
    try {
        text = hv::prettyJson(response);
    } catch (const std::exception&) {
        SnackBar::clearAll(screen);
        SnackBar::show(screen, "Hotel data could not be copied.");
        return;
    }
    // The failure text comes before the success text. Both are strings, so swapping them would
    // still compile and report the opposite.
    copyDesktopTextWithFeedback(screen, "Hotel data could not be copied.", "Hotel data copied.", text);
}

}  // namespace pos
