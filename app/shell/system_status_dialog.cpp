/*
 * Builds the status and About dialogs out of the same private helpers. showSystemStatusDialog()
 * reads sync, printer and store name from the controller, turns them into rows and passes content
 * and buttons to openDialog(), which frames, opens and focuses the dialog. That call returns while
 * the dialog is open, and the buttons are connected afterwards. The dialog result links the two:
 * About accepts the status dialog, Close rejects it, and only an accepted one leads on to
 * showNelbarAboutDialog().
 */
#include "shell/system_status_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/theme_scope.h"
#include "providers/back_office/back_office.h"
#include "features/protection/protection_status_cards.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "shell/nelbar_branding.h"

namespace pos {

namespace {

// The version the status and About dialogs show: the one the store stamps on backups and the updater compares.
QString applicationVersion() {
    const std::string_view version = SqliteLocalStore::kBuiltInAppVersion;
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size()));
}

QScrollArea* scrolling(QWidget* content) {
    QScrollArea* scroll = plainScrollArea();
    scroll->setWidget(content);
    return scroll;
}

// Both callers make their buttons before the dialog exists, so parent is the dialog's opener and
// the icon colour comes from its theme. That colour is fixed when the button is made.
QPushButton* dialogButton(const QString& text, ButtonVariant variant, AppIcon icon, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setButtonVariant(button, variant);
    const AppSemanticColors& c = appColors(parent);
    if (icon != AppIcon::none) {
        // A filled button has the primary colour behind its icon, so the icon takes the colour
        // meant to sit on it; the other variants draw the icon in primary itself.
        button->setIcon(appIcon(icon, variant == ButtonVariant::filled ? onPrimary(c) : color(c.primary), 18));
    }
    button->setAccessibleName(text);
    return button;
}

// Shared by both dialogs. It takes over content and the action buttons, and focused should be one
// of those buttons. The returned pointer is good for connecting signals while the dialog is open,
// not for keeping.
AppDialog* openDialog(QWidget* parent, const QString& title, const QString& subtitle, AppIcon icon, int maxWidth,
                      QWidget* content, QList<QPushButton*> actions, QPushButton* focused) {
    auto* dialog = new AppDialog(parent);
    // The dialog deletes itself once it is accepted, rejected or closed, so no caller has to free
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The scroll area takes the stretch, so content taller than the dialog scrolls while the
    // action bar below it stays in view.
    column->addWidget(scrolling(content), 1);
    column->addSpacing(16);
    // A QList of QPushButton pointers does not convert to one of QWidget pointers, so the pointers
    // are copied over.
    QList<QWidget*> widgets(actions.begin(), actions.end());
    column->addWidget(new AppDialogActionBar(widgets, body));
    auto* frame = new AppDialogFrame(title, icon, body, maxWidth);
    frame->setSubtitle(subtitle);
    dialog->setBody(frame);
    dialog->setAccessibleName(title);
    dialog->setWindowTitle(title);
    // The callback rejects, just as Close does, so leaving the status dialog this way does not
    // open About.
    new AppDialogKeyboardScope(
        dialog, [dialog] { dialog->reject(); }, nullptr, true);
    // open() shows the dialog as window-modal and returns at once, which lets the callers connect
    // their buttons after this function.
    dialog->open();
    // Showing a QDialog can choose a focus widget of its own, so the wanted one is set after
    // open().
    focused->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// A box with an upper-case caption over a value: the details of the About dialog.
QWidget* aboutDetail(const QString& label, const QString& value) {
    // The colours are looked up from the box whenever the callback runs, so none is captured at
    // construction.
    auto* box = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{color(c.surface), color(c.stroke), 9, {}, 0, 0};
    });
    box->setMinimumWidth(145);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(4);
    auto* caption = new ElidedLabel(label.toUpper(), TextRole::labelSmall, box);
    caption->setTextFont(AppTypography::font(TextRole::labelSmall, 900, 0, 0.8), 0);
    caption->setColorToken(&AppSemanticColors::inkMuted);
    auto* text = new ElidedLabel(value, TextRole::labelLarge, box);
    text->setRole(TextRole::labelLarge, 900);
    text->setColorToken(&AppSemanticColors::ink);
    column->addWidget(caption);
    column->addWidget(text);
    // Uses the label as passed in, not the upper-case caption, so a screen reader gets "Version:
    // ..." instead of "VERSION".
    box->setAccessibleName(label + QStringLiteral(": ") + value);
    return box;
}

}  // namespace

// The fields only back the accessors; the visible parts are filled from the parameters here. There
// is no setter, so showing another state takes a new row.
SystemStatusRow::SystemStatusRow(AppIcon icon, const QString& label, const QString& value, StatusTone tone,
                                 QWidget* parent)
    : QWidget(parent), _icon(icon), _tone(tone), _label(label), _value(value) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(12);
    auto* tile = new IconTile(icon, 34, 7, 18, [tone](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{color(p.background), Qt::transparent, color(p.foreground)};
    });
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title = new ElidedLabel(label, TextRole::labelLarge, texts);
    title->setRole(TextRole::labelLarge, 900);
    title->setColorToken(&AppSemanticColors::ink);
    auto* detail = new ElidedLabel(value, TextRole::bodySmall, texts);
    detail->setMaxLines(2);
    detail->setColorToken(&AppSemanticColors::inkMuted);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells the layout that the height depends on the width, so that a value wrapping onto its
    // second line is given the room for it.
    policy.setHeightForWidth(true);
    detail->setSizePolicy(policy);
    column->addWidget(title);
    column->addWidget(detail);
    // Aligned to the top so that the tile stays beside the label when the value takes two lines.
    row->addWidget(tile, 0, Qt::AlignTop);
    row->addWidget(texts, 1);
    setAccessibleName(label + QStringLiteral(": ") + value);
}

AppDialog* showSystemStatusDialog(QWidget* parent, const QString& channelLabel, DemoPosController& controller) {
    // Read once: the dialog shows the moment it was opened.
    const SyncOverview overview = controller.connectivity().shownSyncOverview();
    const std::string printer = controller.backOffice().printerSummary();
    const QString storeName = QString::fromStdString(controller.storeProfile().name);
    // Read as Backup & Sync reads it: the queue of a shop with no sync partner yet waits, in the neutral tone.
    const SyncPostureLook look =
        syncPostureLook(overview, false, controller.cloudProvisioning().syncWaitsForConnection());
    // The icon follows the posture alone, while label and tone come from look, which also knows
    // whether sync still waits for a connection. The healthy posture keeps this first value. With
    // no default branch below, compilers that check enum switches can point out a posture added
    // later.
    AppIcon syncIcon = AppIcon::cloudDone;
    switch (overview.posture()) {
        case SyncPosture::needsRecovery:
            syncIcon = AppIcon::cloudOff;
            break;
        case SyncPosture::queued:
            syncIcon = AppIcon::cloudQueue;
            break;
        case SyncPosture::healthy:
            break;
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SystemStatusRow(syncIcon, QStringLiteral("Sync"), look.label, look.tone));
    column->addWidget(new Divider);
    // The summary's wording is what tells the printer kind here, trailing space included.
    // Rewording it in the back office changes this icon without any compile error, so the two
    // texts must be kept in step.
    const bool network = text::startsWith(printer, "ESC/POS network printer ");
    column->addWidget(new SystemStatusRow(network ? AppIcon::print : AppIcon::receipt, QStringLiteral("Receipts"),
                                          QString::fromStdString(printer), StatusTone::neutral));
    column->addWidget(new Divider);
    column->addWidget(
        new SystemStatusRow(AppIcon::info, QStringLiteral("Application"),
                            QStringLiteral("v%1 \u2022 %2").arg(applicationVersion(), channelLabel),
                            StatusTone::neutral));
    column->addStretch(1);

    auto* about = dialogButton(QStringLiteral("About"), ButtonVariant::text, AppIcon::info, parent);
    auto* close = dialogButton(QStringLiteral("Close"), ButtonVariant::filled, AppIcon::none, parent);
    AppDialog* dialog = openDialog(parent, QStringLiteral("System status"),
                                   QStringLiteral("Only items that need attention stay visible in the shell."),
                                   AppIcon::heartMonitor, 520, content, {about, close}, close);
    QObject::connect(about, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The opener may be destroyed while the dialog is up, so it is held by a guarded pointer that
    // turns null. The strings are captured by value because the slot runs long after this function
    // has returned.
    QPointer<QWidget> opener(parent);
    QObject::connect(dialog, &QDialog::finished, parent, [opener, channelLabel, storeName](int result) {
        // About is opened on the opener and not on the status dialog, which is about to delete
        // itself and would take a child dialog with it.
        if (result == QDialog::Accepted && opener) showNelbarAboutDialog(opener, channelLabel, storeName);
    });
    return dialog;
}

AppDialog* showNelbarAboutDialog(QWidget* parent, const QString& channelLabel, const QString& storeName) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new NelbarBrandMark(300, 64, false), 0, Qt::AlignHCenter);
    auto* blurb = new ElidedLabel(QStringLiteral("Checkout, catalog, stock, receipts, reports, backup, sync, staff, "
                                                 "and Hotel operations in one desktop workspace."),
                                  TextRole::bodyMedium);
    blurb->setTextFont(AppTypography::font(TextRole::bodyMedium), 1.45);
    blurb->setColorToken(&AppSemanticColors::inkMuted);
    blurb->setMaxLines(4);
    blurb->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(blurb);
    auto* details = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{color(c.surfaceMuted), color(c.stroke), 9, {}, 0, 0};
    });
    auto* row = new QHBoxLayout(details);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // This stretch and the equal one after the boxes keep the three details centred when the row
    // is wider than they need.
    row->addStretch(1);
    row->addWidget(aboutDetail(QStringLiteral("Version"), applicationVersion()));
    row->addWidget(aboutDetail(QStringLiteral("Channel"), channelLabel));
    row->addWidget(aboutDetail(QStringLiteral("Store"), storeName));
    row->addStretch(1);
    column->addWidget(details);

    auto* close = dialogButton(QStringLiteral("Close"), ButtonVariant::filled, AppIcon::checkCircle, parent);
    AppDialog* dialog = openDialog(parent, QStringLiteral("About Nelbar POS"),
                                   QStringLiteral("Local-first retail and hotel operations."), AppIcon::store, 620,
                                   content, {close}, close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

}  // namespace pos
