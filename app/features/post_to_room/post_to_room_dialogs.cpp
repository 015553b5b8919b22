/*
 * Asks a cashier which active room a sale should be posted to, and then whether to post it. The
 * lookup dialog builds one row per target and, as the search text changes, hides or shows those
 * rows without rebuilding them. Both dialogs store their answer just before accepting, and each
 * way of cancelling rejects without storing one. The two functions at the end create a dialog and
 * hand its answer back as an awaitable task; calling them one after the other is left to the
 * caller.
 */
#include "features/post_to_room/post_to_room_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/desktop_ledger_row.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

// Reads the text as UTF-8, so names with accents come through intact.
QString postText(const std::string& text) { return QString::fromStdString(text); }

// The button shows only an icon, so the accessible name is what tells a screen reader its purpose.
QToolButton* postCloseButton() {
    auto* close = new QToolButton;
    close->setAutoRaise(true);
    setThemedIcon(close, AppIcon::close, 20);
    close->setToolTip("Close");
    close->setAccessibleName("Close");
    return close;
}

// Builds one selectable row: icon, room with its folio and stay, and the balance on the right. The
// callback is handed to the row and runs when the row is activated, so it must not refer to
// anything that lives only as long as this call.
QWidget* postTargetRow(const HotelPostToRoomTarget& target, std::function<void()> choose, QWidget* parent) {
    auto* child = new QWidget;
    auto* row = new QHBoxLayout(child);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconTile(AppIcon::hotel, 32, 6, 18, [](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, StatusTone::info);
        return IconTile::Look{color(p.background), withOpacity(p.border, 0.35), color(p.foreground)};
    }), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new ElidedLabel(postText("Room " + target.roomNumber), TextRole::titleSmall);
    title->setRole(TextRole::titleSmall, 800);
    QStringList parts{postText("Folio " + target.folioNumber), postText("Stay " + target.reservationCode)};
    // A missing or blank name is left out, so the line does not end in an empty part: a target
    // without a guest reads "Folio FOL-305 · Stay RSV-305".
    if (target.guestName && !text::isBlank(*target.guestName)) parts << postText(*target.guestName);
    auto* subtitle = new ElidedLabel(parts.join(" · "), TextRole::bodySmall);
    subtitle->setMaxLines(2);
    subtitle->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(1);
    // The balance is held in whole minor units and converted before formatting. It carries the
    // target's own currency code, whereas the sale total in the dialog's subtitle is formatted as
    // GHS.
    auto* balance = new ElidedLabel(
        postText(target.currencyCode + " " + money::formatAmount(money::fromMinorUnits(target.balanceMinor))),
        TextRole::labelLarge);
    balance->setRole(TextRole::labelLarge, 800);
    balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* caption = new ElidedLabel("Current balance", TextRole::bodySmall);
    caption->setColorToken(&AppSemanticColors::inkMuted);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amounts->addWidget(balance);
    amounts->addWidget(caption);
    row->addLayout(amounts);

    auto* tile = new DesktopLedgerRow(child, postText("Room " + target.roomNumber + ", folio " + target.folioNumber +
                                                      ", stay " + target.reservationCode),
                                      parent);
    // Named after the folio id and not the room number, so two folios on the same room still have
    // different names.
    tile->setObjectName(postText("hotel-post-to-room-target-" + target.folioId));
    tile->setOnActivate(std::move(choose));
    tile->setMinHeight(52);
    tile->setShowDivider(true);
    tile->setInsets(QMargins(10, 6, 10, 6));
    return tile;
}

}  // namespace

// --- Lookup ---------------------------------------------------------------------------------------------------------

HotelPostToRoomLookupDialog::HotelPostToRoomLookupDialog(const QString& propertyLabel,
                                                         std::vector<HotelPostToRoomTarget> targets, double totalDue,
                                                         QWidget* parent)
    : AppDialog(parent), _targets(std::move(targets)) {
    setObjectName("hotel-post-to-room-lookup");
    setAccessibleName("Post sale to an active room");
    const QSize host = hostWindowSize(parent);
    auto* content = new QWidget;
    // Takes 62% of the host window's height, kept between 360 and 520: a height of 768 gives 476,
    // 500 gives 360 and 1080 gives 520. Because it is fixed, the dialog does not change size as
    // the search shortens the list.
    content->setFixedHeight(std::clamp(int(host.height() * 0.62), 360, 520));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    _search = new QLineEdit;
    _search->setObjectName("hotel-post-to-room-search-field");
    _search->setPlaceholderText("Search room, folio, stay, or guest");
    _search->setAccessibleName("Search room, folio, stay, or guest");
    _search->setMinimumHeight(40);
    _search->addAction(appIcon(AppIcon::search, palette().color(QPalette::PlaceholderText), 18),
                       QLineEdit::LeadingPosition);
    // Qt shows the leading action as a tool button inside the field. It exists only after
    // addAction(), so it can be given its name only here.
    for (QToolButton* icon : _search->findChildren<QToolButton*>()) icon->setAccessibleName("Search");
    column->addWidget(_search);

    auto* countRow = new QHBoxLayout;
    // Starts empty; refilter() writes the count once the rows exist.
    _count = new ElidedLabel(QString(), TextRole::labelLarge);
    _count->setRole(TextRole::labelLarge, 800);
    _count->setObjectName("hotel-post-to-room-count");
    countRow->addWidget(_count, 1);
    auto* verified = new StatusBadge("Server confirmed", StatusTone::success, AppIcon::checkCircle);
    verified->setAccessibleName("Server confirmed");
    countRow->addWidget(verified);
    column->addLayout(countRow);

    _listFrame = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 6};
    });
    _listFrame->setObjectName("hotel-post-to-room-target-list");
    _listFrame->setAccessibleName("Active rooms");
    auto* frameColumn = new QVBoxLayout(_listFrame);
    // The one-pixel margin keeps the rows from covering the frame's border.
    frameColumn->setContentsMargins(1, 1, 1, 1);
    QScrollArea* scroll = plainScrollArea();
    _list = new QWidget;
    auto* rows = new QVBoxLayout(_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(_list);
    frameColumn->addWidget(scroll);
    column->addWidget(_listFrame, 1);
    // Takes the same stretch as the list frame. refilter() shows one of the two at a time, so the
    // notice fills the space the list gives up.
    _empty = new EmptyStateView(AppIcon::hotel, "No active room matches",
                                "Try another room, folio, stay, or guest search.", true);
    _empty->setObjectName("hotel-post-to-room-empty");
    column->addWidget(_empty, 1);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("hotel-post-to-room-lookup-cancel");
    column->addWidget(new AppDialogActionBar({cancel}));

    auto* frame = new AppDialogFrame("Post sale to an active room", AppIcon::hotel, content, 680);
    frame->setSubtitle(propertyLabel + " · " + postText(money::formatGhs(totalDue)));
    QToolButton* close = postCloseButton();
    frame->setActions({close});
    setBody(frame);

    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr, false);
    // The cancel button, the close button and the keyboard scope's callback all end in reject()
    // and leave the answer unset.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_search, &QLineEdit::textChanged, this, &HotelPostToRoomLookupDialog::refilter);
    // Rows are made inside the dialog's themed tree, so they take its look from the start.
    for (const HotelPostToRoomTarget& target : _targets) {
        // The callback holds its own copy of the target, as it runs long after the loop variable
        // is gone. The answer is set before accept(), so it is in place when the dialog finishes.
        QWidget* row = postTargetRow(
            target,
            [this, target] {
                _answer = target;
                accept();
            },
            _list);
        // Rows are stored in the order of the targets; refilter() pairs the two lists by index, so
        // neither may be sorted or changed alone.
        _rows.push_back(row);
        rows->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay together at the top and are not spread over
    // the list.
    rows->addStretch(1);
    // Has to come after the rows are made, since it reads a row for each target. It also sets the
    // first count and decides between the list and the empty notice.
    refilter();
}

void HotelPostToRoomLookupDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Waits for the next turn of the event loop, so the focus is set after the dialog's own show
    // handling. With the dialog as its context, the call is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { _search->setFocus(Qt::OtherFocusReason); });
}

// Tests every target against the search text and hides the rows that do not match. With two
// targets and one match the count reads "1 active room"; with no match it reads "0 active rooms",
// the list frame goes and the empty notice appears.
void HotelPostToRoomLookupDialog::refilter() {
    const std::string query = _search->text().toStdString();
    int shown = 0;
    for (std::size_t i = 0; i < _targets.size(); ++i) {
        const bool match = _targets[i].matchesSearch(query);
        _rows[int(i)]->setVisible(match);
        shown += match ? 1 : 0;
    }
    _count->setText(QString::number(shown) + (shown == 1 ? " active room" : " active rooms"));
    _listFrame->setVisible(shown > 0);
    _empty->setVisible(shown == 0);
}

QString HotelPostToRoomLookupDialog::countText() const { return _count->text(); }

QList<QWidget*> HotelPostToRoomLookupDialog::shownRows() const {
    QList<QWidget*> shown;
    for (QWidget* row : _rows) {
        // isHidden() reports what refilter() set on the row itself. isVisible() would also be
        // false for a matching row whenever the dialog or the frame around it is not on screen.
        if (!row->isHidden()) shown.push_back(row);
    }
    return shown;
}

// --- Confirmation ---------------------------------------------------------------------------------------------------

HotelPostToRoomConfirmationDialog::HotelPostToRoomConfirmationDialog(const HotelPostToRoomTarget& target,
                                                                     double amount, QWidget* parent)
    : AppDialog(parent) {
    setObjectName("hotel-post-to-room-confirmation");
    setAccessibleName("Confirm post to room");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _question = new ElidedLabel(postText("Post " + money::formatGhs(amount) + " to Room " + target.roomNumber + "?"),
                                TextRole::titleMedium);
    _question->setRole(TextRole::titleMedium, 800);
    _question->setMaxLines(3);
    column->addWidget(_question);
    // Adds one label and value pair to the column. The fixed label width lines the values up under
    // each other, and the value's accessible name repeats the label, as in "Folio FOL-305", so it
    // makes sense when read alone.
    const auto infoRow = [column](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = new ElidedLabel(label, TextRole::bodySmall);
        name->setColorToken(&AppSemanticColors::inkMuted);
        name->setFixedWidth(70);
        auto* shown = new ElidedLabel(value, TextRole::labelLarge);
        shown->setRole(TextRole::labelLarge, 700);
        shown->setMaxLines(2);
        shown->setAccessibleName(label + " " + value);
        row->addWidget(name, 0, Qt::AlignTop);
        row->addWidget(shown, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    infoRow("Folio", postText(target.folioNumber));
    infoRow("Stay", postText(target.reservationCode));
    // Follows the same rule as the lookup rows: no guest line at all when the name is missing or
    // blank.
    if (target.guestName && !text::isBlank(*target.guestName)) infoRow("Guest", postText(*target.guestName));
    column->addWidget(new SyncBanner("Offline-capable Hotel action",
                                     "The active stay is checked against the last verified property state. When "
                                     "offline, the charge and POS receipt are committed together and queued for "
                                     "Hotel sync.",
                                     StatusTone::info, AppIcon::cloudDone));
    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("hotel-post-to-room-cancel");
    _confirm = new QPushButton("Post to room");
    _confirm->setObjectName("hotel-post-to-room-confirm-button");
    setButtonVariant(_confirm, ButtonVariant::filled);
    setThemedIcon(_confirm, AppIcon::hotel, 18, [](const AppSemanticColors& c) { return onPrimary(c); });
    column->addWidget(new AppDialogActionBar({_cancel, _confirm}));

    auto* frame = new AppDialogFrame("Confirm post to room", AppIcon::hotel, content, 460);
    frame->setSubtitle("Verified Hotel room charge");
    QToolButton* close = postCloseButton();
    frame->setActions({close});
    setBody(frame);

    new AppDialogKeyboardScope(this, [this] { reject(); }, nullptr, false);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    // The only place that sets the answer to true; closing or cancelling the dialog goes through
    // reject() and never reaches it.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        _answer = true;
        accept();
    });
}

QString HotelPostToRoomConfirmationDialog::question() const { return _question->text(); }

void HotelPostToRoomConfirmationDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // The focus starts on Cancel, so pressing Space straight after the dialog opens cancels and
    // does not post a charge. It is deferred for the same reason as in the lookup dialog.
    QTimer::singleShot(0, this, [this] { _cancel->setFocus(Qt::OtherFocusReason); });
}

// The dialog is built during the call itself, and the returned task later yields the chosen
// target, or an empty optional when none was chosen. The targets are taken by value and moved into
// the dialog, so the caller's list need not outlive the call.
QCoro::Task<std::optional<HotelPostToRoomTarget>> showHotelPostToRoomLookupDialog(
    QWidget* parent, QString propertyLabel, std::vector<HotelPostToRoomTarget> targets, double totalDue) {
    return awaitDialogAnswer(new HotelPostToRoomLookupDialog(propertyLabel, std::move(targets), totalDue, parent));
}

QCoro::Task<bool> showHotelPostToRoomConfirmationDialog(QWidget* parent, HotelPostToRoomTarget target,
                                                        double amount) {
    // The dialog copies the texts it needs into its labels and keeps no reference to the target,
    // so the parameter may end with this call while the dialog is still open.
    return awaitDialogAnswer(new HotelPostToRoomConfirmationDialog(target, amount, parent));
}

}  // namespace pos
