/*
 * Builds two settings panels, one showing how far the register is linked and one editing how
 * receipts are printed. Both are filled by refresh, which reads stored values and never saves. In
 * the printer panel the dropdowns and chips save as soon as the user changes them, while the text
 * fields wait as drafts until the next save. Each save runs through savePrinter, which joins one
 * changed value with the stored ones and the drafts, sends the whole form to the controller and
 * then refreshes from what is stored. The test print runs as a coroutine and reports its outcome
 * through the card.
 */
#include "features/setup/settings/devices_section.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "design_system/components/captioned_field.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings_widgets.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/receipts/receipt_printing.h"

namespace pos {

namespace {

// Each status gets its own text, tone and icon. There is no default label, so a compiler that
// checks enum switches can point out a newly added status here.
BadgeSpec registrationBadgeFor(TerminalRegistrationStatus status) {
    switch (status) {
        case TerminalRegistrationStatus::registered:
            return {QStringLiteral("Device linked"), StatusTone::success, AppIcon::cloudDone};
        case TerminalRegistrationStatus::pendingRegistration:
            return {QStringLiteral("Cloud setup pending"), StatusTone::warning, AppIcon::cloudQueue};
        case TerminalRegistrationStatus::localOnly:
            // Leaves the switch for the offline badge below, which also serves any value outside
            // the listed ones, so the function returns a badge on every path.
            break;
    }
    return {QStringLiteral("Store ready offline"), StatusTone::info, AppIcon::store};
}

}  // namespace

DeviceStatusSection::DeviceStatusSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(sectionHeading(QStringLiteral("Device status"), this), 1);
    _registration = new BadgeRow(this);
    head->addWidget(_registration);
    column->addLayout(head);
    _badges = new BadgeRow(this);
    column->addWidget(_badges);
    _check = new SettingsGroup(QStringLiteral("Device check"), this);
    auto* banner = new SyncBanner(QStringLiteral("Device check"),
                                  QStringLiteral("Check linked registers on real devices before live use."),
                                  StatusTone::info, AppIcon::info, false, _check->section());
    banner->setAccessibleName(QStringLiteral("Device check"));
    _check->setBody(banner);
    _check->setSubtitle(QStringLiteral("Confirm printer, scanner, and drawer."));
    column->addWidget(_check);
}

// Both arguments go unused because the link status and device label live in the terminal profile,
// which is read again from the controller on each call.
void DeviceStatusSection::refresh(const SystemSettings&, bool) {
    const TerminalProfile& terminal = _card.controller().terminalProfile();
    _registration->setBadges({registrationBadgeFor(terminal.registrationStatus)});
    _badges->setBadges({{qs(terminal.deviceLabel), StatusTone::info, AppIcon::desktop},
                        {QStringLiteral("Shift ready"), StatusTone::success, AppIcon::checkCircle}});
}

// Widgets are made first, then the text drafts are registered with the card, then the signals are
// connected. Keep that order: the later steps take the field pointers that the earlier ones set.
ReceiptPrinterSection::ReceiptPrinterSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(sectionHeading(QStringLiteral("Receipt printer"), this), 1);
    _test = new QPushButton(QStringLiteral("Test print"), this);
    _test->setAccessibleName(QStringLiteral("Test print"));
    setThemedIcon(_test, AppIcon::print, 16, &AppSemanticColors::primary);
    head->addWidget(_test);
    column->addLayout(head);
    _badges = new BadgeRow(this);
    column->addWidget(_badges);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    auto* modeBox = new CaptionedField(QStringLiteral("Mode"), this);
    // Each entry pairs the text on screen with the string that is stored. The handlers save
    // itemData, so the wording can change freely but the second string has to match what refresh
    // looks up and compares, such as "escpos_network".
    _mode = choiceBox(QStringLiteral("Mode"),
                      {{setup::printerModeText("archive"), QStringLiteral("archive")},
                       {setup::printerModeText("system"), QStringLiteral("system")},
                       {setup::printerModeText("escpos_network"), QStringLiteral("escpos_network")}},
                      modeBox);
    modeBox->setField(_mode);
    _save = new QPushButton(QStringLiteral("Save printer"), this);
    _save->setAccessibleName(QStringLiteral("Save printer"));
    modeRow->addWidget(modeBox, 1);
    modeRow->addWidget(_save, 0, Qt::AlignBottom);
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    _setup = new SettingsGroup(QStringLiteral("Printer setup"), this);
    auto* setupBody = new QWidget(_setup->section());
    auto* grid = new QGridLayout(setupBody);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Each field made in its captioned box, in the grid's reading order.
    const auto boxAt = [&](const QString& caption, int row, int column) {
        // Inside this lambda, column is the grid column number and hides the outer layout of the
        // same name.
        auto* box = new CaptionedField(caption, setupBody);
        grid->addWidget(box, row, column);
        return box;
    };
    CaptionedField* box = boxAt(QStringLiteral("Connection type"), 0, 0);
    _connection = choiceBox(QStringLiteral("Connection type"),
                            {{QStringLiteral("USB"), QStringLiteral("usb")},
                             {QStringLiteral("Bluetooth"), QStringLiteral("bluetooth")},
                             {QStringLiteral("Ethernet"), QStringLiteral("ethernet")}},
                            box);
    box->setField(_connection);
    box = boxAt(QStringLiteral("Printer name"), 0, 1);
    _name = limitedField(QStringLiteral("Printer name"), 160, box);
    _name->setPlaceholderText(QStringLiteral("Blank uses default"));
    box->setField(_name);
    box = boxAt(QStringLiteral("Printer address"), 0, 2);
    _address = limitedField(QStringLiteral("Printer address"), 253, box);
    _address->setPlaceholderText(QStringLiteral("For network mode"));
    box->setField(_address);
    box = boxAt(QStringLiteral("Port"), 1, 0);
    _port = limitedField(QStringLiteral("Port"), 5, box);
    // The validator restricts typing to whole numbers from 0 to 99999. It doesn't stop an empty
    // field or text set from code, so savePrinter still has the port text checked before reading
    // it as a number.
    _port->setValidator(new QIntValidator(0, 99999, _port));
    box->setField(_port);
    box = boxAt(QStringLiteral("Paper"), 1, 1);
    _paper = choiceBox(
        QStringLiteral("Paper"),
        {{QStringLiteral("80mm"), QStringLiteral("80mm")}, {QStringLiteral("58mm"), QStringLiteral("58mm")}}, box);
    box->setField(_paper);
    box = boxAt(QStringLiteral("Format"), 1, 2);
    _codePage = limitedField(QStringLiteral("Format"), 24, box);
    box->setField(_codePage);
    // Equal stretch shares spare width evenly between the three columns, whatever their fields ask
    // for.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    auto* chips = new FlowBox(setupBody);
    _drawer = switchChip(QStringLiteral("Open drawer after print"), chips);
    _fallback = switchChip(QStringLiteral("Save copy on print issue"), chips);
    chips->add(_drawer);
    chips->add(_fallback);
    // The chips take row 2 across all three columns, so they can flow over the full width instead
    // of being squeezed under the first field.
    grid->addWidget(chips, 2, 0, 1, 3);
    _setup->setBody(setupBody);
    column->addWidget(_setup);
    auto* warning = new SyncBanner(QStringLiteral("Test printer"), QStringLiteral("Print a test receipt before live use."),
                                   StatusTone::warning, AppIcon::print, false, this);
    warning->setAccessibleName(QStringLiteral("Test printer"));
    column->addWidget(warning);

    // Each seedDraft call hands the card a field, a function that turns the stored value into
    // text, and a test for whether that value differs between two settings. An unset name counts
    // as an empty one in both functions, so going from unset to "" is no change.
    card.seedDraft(
        _name, [](const SystemSettings& s) { return qs(s.receiptPrinterName.value_or("")); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.receiptPrinterName.value_or("") != before.receiptPrinterName.value_or("");
        });
    card.seedDraft(
        _address, [](const SystemSettings& s) { return qs(s.receiptPrinterHost.value_or("")); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.receiptPrinterHost.value_or("") != before.receiptPrinterHost.value_or("");
        });
    // The port is compared as a number, so the text form of the draft plays no part in deciding
    // whether the stored value changed.
    card.seedDraft(
        _port, [](const SystemSettings& s) { return QString::number(s.receiptPrinterPort); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.receiptPrinterPort != before.receiptPrinterPort;
        });
    card.seedDraft(
        _codePage, [](const SystemSettings& s) { return qs(s.receiptCodePage); },
        [](const SystemSettings& now, const SystemSettings& before) {
            return now.receiptCodePage != before.receiptCodePage;
        });

    // QComboBox emits activated for a choice made by the user and not when code sets the row. That
    // lets refresh move the dropdowns without starting another save.
    connect(_mode, &QComboBox::activated, this,
            [this](int index) { savePrinter({.mode = _mode->itemData(index).toString().toStdString()}); });
    // An empty Change alters no dropdown or chip value: the stored ones are sent again together
    // with the text now in the four fields.
    connect(_save, &QPushButton::clicked, this, [this] { savePrinter({}); });
    connect(_connection, &QComboBox::activated, this, [this](int index) {
        savePrinter({.connectionType = _connection->itemData(index).toString().toStdString()});
    });
    connect(_paper, &QComboBox::activated, this,
            [this](int index) { savePrinter({.paperWidth = _paper->itemData(index).toString().toStdString()}); });
    // The bool is the chip's state after the click, so it is the new value to store.
    connect(_drawer, &QPushButton::clicked, this, [this](bool on) { savePrinter({.cashDrawerKick = on}); });
    connect(_fallback, &QPushButton::clicked, this, [this](bool on) { savePrinter({.archiveFallback = on}); });
    // The returned task is dropped on purpose. A QCoro task starts at once and keeps running
    // without its handle, and testPrint guards itself against the panel going away meanwhile.
    connect(_test, &QPushButton::clicked, this, [this] { (void)testPrint(); });
}

// Saves the full printer form. A value set in change wins; otherwise the stored one is used, while
// name, address, port and format come from their fields. For example, a Change holding only
// paperWidth "58mm" keeps the stored mode and connection but also saves an address typed a moment
// before.
void ReceiptPrinterSection::savePrinter(const Change& change) {
    // A copy, so the values used to fill the request and to restore the controls stay the same
    // throughout.
    const SystemSettings stored = _card.settings();
    const std::string mode = change.mode.value_or(stored.receiptPrinterMode);
    // Checks the mode about to be saved rather than the stored one, so the address and port are
    // judged against the user's new choice.
    const QString error = setup::printerFormError(mode, _address->text(), _port->text());
    if (!error.isEmpty()) {
        _card.setActionError(error);
        refresh(stored, _card.editing());  // the dropdowns and chips show the stored values again
        return;
    }
    const QString address = _address->text();
    const QString name = _name->text();
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field has to go in its declared place.
    const ReceiptPrinterSettingsRequest request{
        .archiveFallback = change.archiveFallback.value_or(stored.receiptArchiveFallback),
        .cashDrawerKick = change.cashDrawerKick.value_or(stored.receiptCashDrawerKick),
        .codePage = _codePage->text().toStdString(),
        .connectionType = change.connectionType.value_or(stored.receiptPrinterConnectionType),
        .paperWidth = change.paperWidth.value_or(stored.receiptPaperWidth),
        .host = address.toStdString(),
        .mode = mode,
        .printerName = name.toStdString(),
        .port = setup::readWholeNumber(_port->text()),
    };
    // The result is reported before the refresh. The settings are then fetched again, so the
    // controls show what is stored whether or not the update succeeded.
    _card.report(_card.controller().receiptPrinting().updateReceiptPrinterSettings(request));
    refresh(_card.settings(), _card.editing());
}

// Waits for the test without blocking the interface. The controller is held by its own reference,
// because after the wait the panel and its _card member may be gone.
QCoro::Task<void> ReceiptPrinterSection::testPrint() {
    const QPointer<ReceiptPrinterSection> self(this);
    DemoPosController& controller = _card.controller();
    co_await controller.receiptPrinting().testReceiptPrinter();
    // The panel can be destroyed during the wait. QPointer then turns null, and leaving here
    // avoids touching _card through a dead object.
    if (!self) co_return;
    // Failure is recognised by the start of the controller's status message, so this prefix must
    // stay identical to the text the controller writes.
    const bool failed = QString::fromStdString(controller.statusMessage()).startsWith(QStringLiteral("Receipt printer test failed:"));
    // On success an empty text is set, which replaces an error left by an earlier action.
    _card.setActionError(failed ? _card.controllerFailureMessage() : QString());
}

// Shows the stored choices and badges and enables the controls while editing. The four text fields
// are enabled here but not filled, so a refresh in the middle of typing leaves the drafts alone;
// their text comes through seedDraft.
void ReceiptPrinterSection::refresh(const SystemSettings& settings, bool editing) {
    const bool network = settings.receiptPrinterMode == "escpos_network";
    // An address of spaces counts as missing. In "escpos_network" mode a host of "  " therefore
    // gives the warning tone, while in "archive" mode the same host still gives success.
    const bool noAddress = !settings.receiptPrinterHost || QString::fromStdString(*settings.receiptPrinterHost).trimmed().isEmpty();
    const QString connection = qs(settings.receiptPrinterConnectionType).toUpper();
    _badges->setBadges({{setup::printerModeText(settings.receiptPrinterMode),
                         network && noAddress ? StatusTone::warning : StatusTone::success, AppIcon::print},
                        {qs(settings.receiptPaperWidth), StatusTone::info, AppIcon::none},
                        {connection, StatusTone::neutral, AppIcon::usb},
                        settings.receiptCashDrawerKick
                            ? BadgeSpec{QStringLiteral("Drawer opens"), StatusTone::success, AppIcon::lockOpen}
                            : BadgeSpec{QStringLiteral("Drawer off"), StatusTone::neutral, AppIcon::lock}});
    showChoice(_mode, qs(settings.receiptPrinterMode));
    showChoice(_connection, qs(settings.receiptPrinterConnectionType));
    showChoice(_paper, qs(settings.receiptPaperWidth));
    {
        // setChecked emits toggled when the state changes. Blocking signals keeps this a display
        // update, and the inner braces end the block as soon as both chips are set.
        const QSignalBlocker quietDrawer(_drawer);
        const QSignalBlocker quietFallback(_fallback);
        _drawer->setChecked(settings.receiptCashDrawerKick);
        _fallback->setChecked(settings.receiptArchiveFallback);
    }
    const QString name = qs(settings.receiptPrinterName.value_or("")).trimmed();
    // With a blank name and connection "usb" the subtitle reads "Default printer • USB".
    _setup->setSubtitle((name.isEmpty() ? QStringLiteral("Default printer") : name) + QStringLiteral(" • ") + connection);
    for (QWidget* widget : std::initializer_list<QWidget*>{_test, _mode, _save, _connection, _name, _address, _port,
                                                            _paper, _codePage, _drawer, _fallback}) {
        widget->setEnabled(editing);
    }
}

}  // namespace pos
