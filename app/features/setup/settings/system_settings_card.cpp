/*
 * Builds a settings card from a section value and keeps it in step with the controller. The
 * section picks the title, the subtitle and a list of makers; the constructor runs the makers in
 * order, and each body they make becomes a child of the card's content widget. Every notification
 * from a live controller leads to refresh(), which first brings the text drafts up to date by
 * comparing the stored settings with the last observed copy, then hands the settings and the edit
 * right to every body. The outcome of a save comes back through report(), which shows or clears
 * the one banner at the top.
 */
#include "features/setup/settings/system_settings_card.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/info_row.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/surface_box.h"
#include "features/setup/settings/devices_section.h"
#include "features/setup/settings/discounts_tax_section.h"
#include "features/setup/settings/display_section.h"
#include "features/setup/settings/network_section.h"
#include "features/setup/settings/payments_section.h"
#include "features/setup/settings/settings_transfer.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

// The receipt details of the store profile, read only (the profile is edited on the General tab).
class StoreProfileSection : public SettingsSectionBody {
public:
    // The order of these labels fixes the order of _rows, and refresh() writes to the rows by
    // index: 0 is the footer, 1 the tax label, 2 the tax number. A new label must be matched
    // there.
    explicit StoreProfileSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(sectionHeading(QStringLiteral("Receipt details"), this));
        for (const char* label : {"Footer", "Tax label", "Tax no."}) {
            auto* row = new InfoRow(QString::fromLatin1(label), QStringLiteral("-"), this);
            _rows.push_back(row);
            column->addWidget(row);
        }
    }
    // Both arguments are ignored: the profile is read from the controller, and nothing here can be
    // edited.
    void refresh(const SystemSettings&, bool) override {
        const StoreProfile& profile = _card.controller().storeProfile();
        // An absent value and an empty one look the same, so a row falls back to the dash it was
        // made with and is never blank.
        const auto shown = [](const std::optional<std::string>& value) {
            return value && !value->empty() ? QString::fromStdString(*value) : QStringLiteral("-");
        };
        _rows[0]->setValue(shown(profile.receiptFooter));
        _rows[1]->setValue(shown(profile.taxDisplayName));
        _rows[2]->setValue(shown(profile.taxRegistrationNumber));
    }

private:
    SystemSettingsCard& _card;
    std::vector<InfoRow*> _rows;
};

// Returns makers and not widgets, so naming a section builds nothing until the card's constructor
// calls them. A section may have more than one body: devicesPrinters gives two, all gives eight,
// in the order they appear on the card.
std::vector<SectionBodyMaker> makersFor(SystemSettingsSection section) {
    const SectionBodyMaker storeProfile = [](SystemSettingsCard& card) { return new StoreProfileSection(card); };
    const SectionBodyMaker payments = [](SystemSettingsCard& card) { return new PaymentsSection(card); };
    const SectionBodyMaker discountsTax = [](SystemSettingsCard& card) { return new DiscountsTaxSection(card); };
    const SectionBodyMaker deviceStatus = [](SystemSettingsCard& card) { return new DeviceStatusSection(card); };
    const SectionBodyMaker printer = [](SystemSettingsCard& card) { return new ReceiptPrinterSection(card); };
    const SectionBodyMaker display = [](SystemSettingsCard& card) { return new DisplaySection(card); };
    const SectionBodyMaker network = [](SystemSettingsCard& card) { return new NetworkSection(card); };
    const SectionBodyMaker transfer = [](SystemSettingsCard& card) { return new SetupFileSection(card); };
    switch (section) {
        case SystemSettingsSection::storeProfile:
            return {storeProfile};
        case SystemSettingsSection::payments:
            return {payments};
        case SystemSettingsSection::discountsTax:
            return {discountsTax};
        case SystemSettingsSection::devicesPrinters:
            return {deviceStatus, printer};
        case SystemSettingsSection::languageTheme:
            return {display};
        case SystemSettingsSection::lan:
            return {network};
        case SystemSettingsSection::importExport:
            return {transfer};
        // Leaves the switch for the full list below. With no default label, a compiler can warn
        // when a new section is added but not handled here.
        case SystemSettingsSection::all:
            break;
    }
    return {storeProfile, payments, discountsTax, deviceStatus, printer, display, network, transfer};
}

}  // namespace

QString sectionTitle(SystemSettingsSection section) {
    switch (section) {
        case SystemSettingsSection::storeProfile:
            return QStringLiteral("Store profile");
        case SystemSettingsSection::payments:
            return QStringLiteral("Payments");
        case SystemSettingsSection::discountsTax:
            return QStringLiteral("Discounts & tax");
        case SystemSettingsSection::devicesPrinters:
            return QStringLiteral("Devices & printers");
        case SystemSettingsSection::languageTheme:
            return QStringLiteral("Display");
        case SystemSettingsSection::lan:
            return QStringLiteral("Network");
        case SystemSettingsSection::importExport:
            return QStringLiteral("Setup files");
        case SystemSettingsSection::all:
            break;
    }
    return QStringLiteral("Store preferences");
}

QString sectionSubtitle(SystemSettingsSection section) {
    switch (section) {
        case SystemSettingsSection::storeProfile:
            return QStringLiteral("Receipt and tax details.");
        case SystemSettingsSection::payments:
            return QStringLiteral("Accepted methods and default.");
        case SystemSettingsSection::discountsTax:
            return QStringLiteral("Discounts and receipt taxes.");
        case SystemSettingsSection::devicesPrinters:
            return QStringLiteral("Register equipment.");
        case SystemSettingsSection::languageTheme:
            return QStringLiteral("Language and look.");
        case SystemSettingsSection::lan:
            return QStringLiteral("Register connection.");
        case SystemSettingsSection::importExport:
            return QStringLiteral("Move setup between registers.");
        case SystemSettingsSection::all:
            break;
    }
    return QStringLiteral("Store, checkout, devices, and display.");
}

// The observed copy is taken before any body exists, so drafts seeded by the bodies start from the
// same settings that the first refresh() compares against.
SystemSettingsCard::SystemSettingsCard(DemoPosController& controller, SystemSettingsSection section, QWidget* parent)
    : SectionCard(nullptr, parent),
      _controller(controller),
      _section(section),
      _lastObserved(controller.backOffice().systemSettings()) {
    setTitle(sectionTitle(section));
    setSubtitle(sectionSubtitle(section));
    setAccessibleName(sectionTitle(section));
    // Must be set before the makers run, because the base constructor of every body takes _content
    // as its parent.
    _content = new QWidget;
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // In its place before it is filled: each part is then styled once, as it is added, not again with the content.
    setChild(_content);
    _banner = new SyncBanner(QStringLiteral("Setting was not saved"), {}, StatusTone::danger, AppIcon::error, false,
                             _content);
    _banner->setObjectName(QStringLiteral("settingNotSaved"));
    _banner->setAccessibleName(QStringLiteral("Setting was not saved"));
    _banner->hide();
    column->addWidget(_banner);
    bool first = true;
    for (const SectionBodyMaker& make : makersFor(section)) {
        // A divider goes before every body but the first, so eight bodies get seven dividers and a
        // single body gets none.
        if (!first) column->addWidget(new Divider(_content));
        first = false;
        // The body is made while the card's own constructor is still running. It can already use
        // controller(), settings() and seedDraft(), but body<T>() finds only the bodies made
        // before it.
        SettingsSectionBody* body = make(*this);
        _bodies.push_back(body);
        column->addWidget(body);
    }
    // With the card as context object, the connection ends when the card is destroyed. A
    // notification from a disposed controller is dropped, so its settings are not read any more.
    connect(&controller, &DemoPosController::changed, this, [this] {
        if (!_controller.isDisposed()) refresh();
    });
    // Gives the bodies their first values and edit state; the connection above only covers later
    // changes.
    refresh();
}

SystemSettingsCard::~SystemSettingsCard() = default;

// Reaches the private _content as a friend of the card. The parent link also means that the body
// is deleted together with the content widget.
SettingsSectionBody::SettingsSectionBody(SystemSettingsCard& card) : QWidget(card._content) {}

const SystemSettings& SystemSettingsCard::settings() const { return _controller.backOffice().systemSettings(); }

// Worked out anew at each call. The bodies get the result through refresh(), so what they show is
// as recent as the last refresh.
bool SystemSettingsCard::editing() const {
    return _controller.signIn().hasPermission(StaffPermission::settings) && !_controller.isBusy();
}

// The message is also set as the accessible description, since the accessible name stays the fixed
// title. Text made only of spaces trims to empty and so hides the banner.
void SystemSettingsCard::setActionError(const QString& text) {
    _actionError = text.trimmed();
    _banner->setContent(QStringLiteral("Setting was not saved"), _actionError, StatusTone::danger, AppIcon::error);
    _banner->setAccessibleDescription(_actionError);
    _banner->setVisible(!_actionError.isEmpty());
}

// The qualified name calls the free function in setup; without it the method would call itself.
QString SystemSettingsCard::controllerFailureMessage() const {
    return setup::controllerFailureMessage(_controller.statusMessage());
}

void SystemSettingsCard::report(bool saved) { setActionError(saved ? QString() : controllerFailureMessage()); }

// On a card that is hidden, for instance inside a hidden parent, the message is dropped and not
// kept for later.
void SystemSettingsCard::showSnack(const QString& message) {
    if (isVisible() && window()) SnackBar::show(window(), message);
}

// The card keeps the bare pointer and writes through it on later refreshes, so the field must live
// as long as the card does.
void SystemSettingsCard::seedDraft(QLineEdit* field, std::function<QString(const SystemSettings&)> value,
                                   std::function<bool(const SystemSettings&, const SystemSettings&)> changed) {
    field->setText(value(settings()));
    _drafts.push_back({field, std::move(value), std::move(changed)});
}

void SystemSettingsCard::refresh() {
    const SystemSettings& now = settings();
    for (const Draft& draft : _drafts) {
        // If the stored value went from "A" to "B", the field is set to "B" and typed text is
        // replaced. If the notification was about something else, `changed` returns false and the
        // typed text stays.
        if (draft.changed(now, _lastObserved)) draft.field->setText(draft.value(now));
    }
    // Must come after the drafts: overwritten earlier, both sides of the comparison would be equal
    // and no field would follow its stored value.
    _lastObserved = now;
    const bool canEdit = editing();
    for (SettingsSectionBody* body : _bodies) body->refresh(now, canEdit);
}

bool SystemSettingsCard::isFinished() const {
    return std::all_of(_bodies.begin(), _bodies.end(),
                       [](const SettingsSectionBody* body) { return body->isFinished(); });
}

// Once all bodies are finished, further calls do nothing. Until then finish() runs on every body,
// including those already complete, so an override must bear being called again. The closing
// refresh() fills the parts just built, which missed the earlier ones.
void SystemSettingsCard::finish() {
    if (isFinished()) return;
    for (SettingsSectionBody* body : _bodies) body->finish();
    refresh();
}

}  // namespace pos
