/*
 * Decides whether a register has a pairing to show and builds the card for it. The card is a
 * snapshot: the controller's pairing, clock, role and busy state are read during the build, and
 * nothing here listens for later changes, so a new state needs a new card. Importing a code is
 * left to the caller's callback; copying the device ID is handled here.
 */
#include "features/protection/lan_pairing_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/clipboard_feedback.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/protection/protection_blocks.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/demo_pos_controller.h"

namespace pos {

// The Main register is ruled out first, so one that also counts as having joined a shop still
// shows no card. After that either condition is enough: a joined shop shows the card even with LAN
// sync switched off.
bool showsLanPairingCard(DemoPosController& controller) {
    const LanSync& lan = controller.connectivity().lan();
    const SystemSettings& settings = controller.backOffice().systemSettings();
    if (settings.lanSyncEnabled && settings.lanSyncRole == LanSyncRole::authority) return false;
    return lan.joinedShop() || (settings.lanSyncEnabled && settings.lanSyncRole == LanSyncRole::client);
}

SectionCard* lanPairingCard(DemoPosController& controller, std::function<void()> importCode, QWidget* parent) {
    const LanSync& lan = controller.connectivity().lan();
    const DateTime now = controller.clock().nowUtc();
    // Installed does not mean usable: the credential may have expired, which is why the guidance
    // below also checks it against `now`.
    const std::optional<LanClientCredential> installed = lan.installedLanClientCredential();
    const bool active = lan.posLanClientSyncConfigured();
    const bool includesPos = controller.backOffice().desktopIncludesPos();
    const bool canImport = lan.canImportLanPairing();

    auto* card = new SectionCard(nullptr, parent);
    card->setObjectName(QStringLiteral("lanPairingCard"));
    card->setTitle(QStringLiteral("Main register pairing"));
    card->setSubtitle(QStringLiteral("This register syncs with the shop's Main register over LAN/Wi-Fi."));
    card->setAccessibleName(QStringLiteral("Main register pairing"));
    auto* badge = active ? new StatusBadge(QStringLiteral("Pairing active"), StatusTone::success, AppIcon::checkCircle)
                         : new StatusBadge(QStringLiteral("Pairing needed"), StatusTone::warning, AppIcon::warning);
    badge->setObjectName(QStringLiteral("lanPairingBadge"));
    card->setTrailing(badge);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString deviceId = qs(controller.currentDeviceId());
    auto* caption = new ElidedLabel(QStringLiteral("This register's device ID"), TextRole::labelMedium, body);
    caption->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(caption);
    // Selectable and wrapped: the manager on the Main register types or pastes it whole.
    auto* id = new QLabel(deviceId, body);
    // The object names here and below give the parts of the card a fixed handle that does not
    // depend on their wording.
    id->setObjectName(QStringLiteral("lanPairingDeviceId"));
    id->setWordWrap(true);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Setting a name replaces the label's own text for screen readers, so the ID is repeated in
    // it.
    id->setAccessibleName(QStringLiteral("This register's device ID: ") + deviceId);
    column->addWidget(id);

    QString guidance;
    // An expired credential falls through to the instructions, the same as no credential at all.
    if (installed && installed->isActiveAt(now)) {
        // The expiry is checked as a point in time against the UTC clock and turned into local
        // time only for display.
        guidance = QStringLiteral("Paired to the Main register at ") + qs(installed->host) + QLatin1Char(':') +
                   QString::number(installed->port) + QStringLiteral(" (fingerprint ") +
                   qs(LanSync::fingerprintOf(*installed)) + QStringLiteral(") until ") +
                   qs(formatDateTime(installed->expiresAt.toLocal())) + QLatin1Char('.');
    } else {
        guidance = QStringLiteral(
            "On the Main register, a manager opens Settings, Network, \"Pair client register\", enters this device ID "
            "and gives you the pairing code. Paste it here with \"Import pairing code\" and check that the Main "
            "register fingerprint it shows matches the Main register's screen.");
    }
    // Added to either text, so that the disabled import button below comes with its reason.
    if (!canImport) guidance += QStringLiteral(" Replacing a working pairing needs a manager.");
    auto* note = new ElidedLabel(guidance, TextRole::bodyMedium, body);
    note->setObjectName(QStringLiteral("lanPairingNote"));
    note->setMaxLines(4);
    column->addWidget(note);

    QWidget* buttons = wrappingRow(8, body);
    // The handler keeps the body and asks for its window when pressed, because at this point the
    // body is not yet inside the window that will show it.
    QWidget* screen = body;
    // Enabled in any state: copying the ID changes nothing, and a register that cannot import may
    // still have to hand its ID over.
    buttons->layout()->addWidget(protectionButton(
        QStringLiteral("Copy device ID"), QStringLiteral("lanPairingCopyId"), ButtonVariant::outlined,
        AppIcon::fileOpen,
        [screen, deviceId] {
            copyDesktopTextWithFeedback(screen->window(), "Device ID could not be copied. Check clipboard access and retry.",
                                        "Device ID copied.", deviceId.toStdString());
        },
        true));
    // Three things must hold: the controller is idle, a pairing may be imported, and this desktop
    // includes the till. The callback is moved into the button, so importCode must not be used
    // after this.
    buttons->layout()->addWidget(protectionButton(
        installed ? QStringLiteral("Replace pairing") : QStringLiteral("Import pairing code"),
        QStringLiteral("lanPairingImport"), ButtonVariant::filled, AppIcon::download, std::move(importCode),
        !controller.isBusy() && canImport && includesPos));
    column->addWidget(buttons);
    card->setChild(body);
    return card;
}

}  // namespace pos
