// The Network tab driven by keyboard and mouse over real controllers, one register or two paired over loopback.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/setup/settings/network_section.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "providers/connectivity/lan_address.h"
#include "providers/connectivity/tests/lan_shop.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::SettingsPageFixture;

// Keeps the order of the badges, so comparing the result with a list checks the labels, their
// number and their order at once.
QStringList badgeLabels(const BadgeRow* row) {
    QStringList labels;
    for (const BadgeSpec& badge : row->badges()) labels << badge.label;
    return labels;
}

// The local time as a person reads it on this machine, worked out apart from the page.
QString localMillisText(const DateTime& time) {
    // Goes through milliseconds since the epoch, so the result is in this machine's zone whatever
    // zone `time` was given in. A fixed text in the tests would pass in one time zone only.
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Tests of a single register. They reach the Network card through the open page, change it with
// clicks and typing, and compare it with the stored settings. Trusted devices are written straight
// into the store, past the page.
class NetworkTab : public ::testing::Test {
protected:
    void SetUp() override { f.openPage({1366, 768}, SettingsPage::network); }
    // Looked up afresh on each call and dereferenced unchecked, so the page must be open on the
    // Network tab first.
    NetworkSection& net() { return *f.card(SystemSettingsSection::lan).body<NetworkSection>(); }
    // A trusted client of this register, issued `hoursAgo` before now.
    LanTrustedDeviceRecord trust(const std::string& clientId, int hoursAgo, DateTime expiresAt) {
        // The record carries this register's own tenant, store and branch and names it as the
        // authority, so that it belongs to the devices this page lists.
        const SyncContext& scope = f.controller().syncContext();
        const DateTime now = f.clock().now().toUtc();
        LanTrustedDeviceRecord record;
        // Derived from the client id, so "till_expired" gives "trust_till_expired". Two calls with
        // the same client id would write to the same trust.
        record.trustId = "trust_" + clientId;
        record.tenantId = scope.tenantId;
        record.storeId = scope.storeId;
        record.branchId = scope.branchId;
        record.authorityDeviceId = scope.deviceId;
        record.clientDeviceId = clientId;
        // Hashing the client id gives each client a well-formed token hash of its own, with no
        // real token behind it.
        record.tokenSha256 =
            QCryptographicHash::hash(QByteArray::fromStdString(clientId), QCryptographicHash::Sha256).toHex().toStdString();
        // With `hoursAgo` 3 this is 10800 seconds before now. The tests rely on the issue time to
        // fix the order of the rows.
        record.issuedAt = now.addSeconds(-3600LL * hoursAgo);
        record.expiresAt = expiresAt;
        // The page is not told about this write, so a test calls `f.notify()` before it looks for
        // the new rows.
        f.internals().store->upsertLanTrustedDevice(record);
        // Returned so that a test can change a field and store the same trust again.
        return record;
    }
    SettingsPageFixture f;
};

TEST_F(NetworkTab, AMainRegisterIsOfferedThisPCsAddressAndTheDefaultPort) {
    // Off already: nothing to turn off.
    test::choose(net().roleBox(), QStringLiteral("Off"));
    EXPECT_FALSE(net().turnOffButton()->isVisible());

    test::choose(net().roleBox(), QStringLiteral("Main register"));
    // A machine without a usable LAN address gives an empty text here. The field is then empty and
    // the save stays disabled, so the checks below hold with or without a network.
    const QString address = QString::fromStdString(suggestedLanAddress().value_or(""));
    EXPECT_EQ(net().hostField()->text(), address);
    EXPECT_EQ(net().portField()->text(), QString::number(kDefaultLanPort));
    EXPECT_EQ(net().saveMainButton()->isEnabled(), !address.isEmpty());

    // What the person typed is never typed over.
    test::retype(net().hostField(), QStringLiteral("10.1.2.3"));
    test::retype(net().portField(), QStringLiteral("9000"));
    test::choose(net().roleBox(), QStringLiteral("Off"));
    test::choose(net().roleBox(), QStringLiteral("Main register"));
    // Going to Off and back fills in the suggestion again only where nothing was typed; the typed
    // host and port survive the round trip.
    EXPECT_EQ(net().hostField()->text(), "10.1.2.3");
    EXPECT_EQ(net().portField()->text(), "9000");

    // Saved as the Main register, "Off" turns LAN sync off.
    test::retype(net().hostField(), QStringLiteral("127.0.0.1"));
    // A free port on loopback keeps the save from clashing with something that already listens on
    // the default one.
    test::retype(net().portField(), QString::number(test::freeLanPort()));
    test::click(net().saveMainButton());
    // Asserted with the card's banner as the message, because the turn-off button checked below
    // appears only once LAN sync is on.
    ASSERT_TRUE(f.settings().lanSyncEnabled) << f.banner(SystemSettingsSection::lan).toStdString();
    test::choose(net().roleBox(), QStringLiteral("Off"));
    ASSERT_TRUE(net().turnOffButton()->isVisible());
    test::click(net().turnOffButton());
    EXPECT_FALSE(f.settings().lanSyncEnabled);
    EXPECT_FALSE(net().turnOffButton()->isVisible());
}

// Picking a role only changes a draft. The badges, the stored settings and the Pair button follow
// what is saved, which is why they stay as they were after the choice below.
TEST_F(NetworkTab, APickedMainRoleIsNotSavedAndTheFieldsGateTheSave) {
    EXPECT_EQ(badgeLabels(net().badges()), QStringList{"Network off"});
    EXPECT_FALSE(net().mainBody()->isVisible());
    test::choose(net().roleBox(), QStringLiteral("Main register"));
    EXPECT_EQ(net().draftRole(), LanSyncRole::authority);
    EXPECT_TRUE(net().mainBody()->isVisible());
    EXPECT_TRUE(net().hostField()->isVisible());
    EXPECT_TRUE(net().portField()->isVisible());
    EXPECT_FALSE(net().pairButton()->isEnabled());
    EXPECT_EQ(badgeLabels(net().badges()), QStringList{"Network off"});
    EXPECT_FALSE(f.settings().lanSyncEnabled);

    struct Case {
        const char* host;
        const char* typed;  // what the person types into the port
        const char* shown;  // what the field keeps
        bool saveEnabled;
    };
    // The port field takes digits only, five at most: "12ab34" becomes "1234", and "6553599" is
    // cut to "65535", the highest valid port. "70000" fits into the field but is out of range, so
    // it is shown and blocks the save. A host of spaces blocks it like an empty one, even with the
    // good port 8080.
    const Case cases[] = {{"", "7000", "7000", false},           {"192.168.1.10", "70000", "70000", false},
                          {"192.168.1.10", "0", "0", false},        {"192.168.1.10", "12ab34", "1234", true},
                          {"192.168.1.10", "6553599", "65535", true}, {"   ", "8080", "8080", false}};
    for (const Case& c : cases) {
        test::retype(net().hostField(), QString::fromLatin1(c.host));
        test::retype(net().portField(), QString::fromLatin1(c.typed));
        // What the field shows is checked before the button, because the button judges the kept
        // text and not the keys pressed.
        EXPECT_EQ(net().portField()->text(), c.shown) << c.typed;
        EXPECT_EQ(net().saveMainButton()->isEnabled(), c.saveEnabled) << c.host << " " << c.typed;
    }

    // A notification redraws in place: the picked role and the typed drafts stay.
    test::retype(net().hostField(), QStringLiteral("192.168.1.10"));
    test::retype(net().portField(), QStringLiteral("70000"));
    f.notify();
    EXPECT_EQ(net().draftRole(), LanSyncRole::authority);
    EXPECT_EQ(net().portField()->text(), "70000");
    EXPECT_EQ(f.page().currentTab(), SettingsPage::network);

    // The save's own checks, in the card's banner, with nothing saved.
    const std::size_t before = f.auditEventsOf("settings.lan.updated").size();
    // Called directly because the save button is disabled for this draft and a click would do
    // nothing. The port is still "70000" and the host is good, so the port message appears.
    net().saveLan(true, LanSyncRole::authority);
    EXPECT_EQ(f.banner(SystemSettingsSection::lan), "LAN port must be between 1 and 65535.");
    // The port stays out of range while the host is now empty. With both wrong the address is the
    // one reported, so it is checked before the port.
    test::retype(net().hostField(), {});
    net().saveLan(true, LanSyncRole::authority);
    EXPECT_EQ(f.banner(SystemSettingsSection::lan), "Enter the Main register address before saving LAN/Wi-Fi sync.");
    // Host and port are still both wrong, yet the role is what gets reported, so that check comes
    // before the other two.
    net().saveLan(true, LanSyncRole::disabled);
    EXPECT_EQ(f.banner(SystemSettingsSection::lan), "Choose Main register or Client register.");
    EXPECT_EQ(f.auditEventsOf("settings.lan.updated").size(), before);
    EXPECT_FALSE(f.settings().lanSyncEnabled);

    // Busy: the badges stay, every control waits.
    f.setBusy(true);
    EXPECT_EQ(badgeLabels(net().badges()), QStringList{"Network off"});
    // The list type is spelled out because the controls are of different widget classes. The
    // accessible name tells which one failed.
    for (QWidget* control : std::initializer_list<QWidget*>{net().roleBox(), net().hostField(), net().portField(),
                                                             net().saveMainButton(), net().pairButton()}) {
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    }
    f.setBusy(false);
    EXPECT_TRUE(net().roleBox()->isEnabled());

    // A Hotel-only workspace has no POS sync to pair.
    test::choose(net().roleBox(), QStringLiteral("Client register"));
    // Enabled before the edition changes, so that the disabled button further down can only come
    // from the Hotel edition.
    EXPECT_TRUE(net().importButton()->isEnabled());
    ASSERT_TRUE(test::ControllerFixture::run(
        f.controller().backOffice().setDesktopProductEdition(DesktopProductEdition::hotel)))
        << f.controller().statusMessage();
    f.notify();
    // The edition change must not reset the picked role. Only the pairing button reacts.
    EXPECT_EQ(net().draftRole(), LanSyncRole::client);
    EXPECT_FALSE(net().importButton()->isEnabled());
}

// Thirteen devices are stored: one revoked, one expired and eleven active. The list is cut to
// eight rows, while the count covers the active ones beyond the cut too.
TEST_F(NetworkTab, TrustedDevicesShowEightRowsCountTheActiveAndRevoke) {
    const DateTime now = f.clock().now().toUtc();
    const DateTime later = now.addSeconds(30LL * 24 * 3600);
    const DateTime earlier = now.addSeconds(-3600LL);
    LanTrustedDeviceRecord revoked = trust("till_revoked", 1, later);
    // Stored a second time under the same trust id, so the record is updated and no extra row
    // appears.
    revoked.revokedAt = now;
    f.internals().store->upsertLanTrustedDevice(revoked);
    trust("till_expired", 2, earlier);
    // Issued 3 to 13 hours ago, which puts these after the revoked device (1 hour) and the expired
    // one (2 hours), with `till_client_0` first among them.
    for (int i = 0; i < 11; ++i) trust("till_client_" + std::to_string(i), 3 + i, later);
    f.notify();
    test::choose(net().roleBox(), QStringLiteral("Main register"));

    // The revoked and the expired device are not counted, so 13 stored devices give 11.
    EXPECT_EQ(net().activeClients()->text(), "11 active client(s)");
    const std::vector<LanDeviceRow*> rows = net().shownTrustedRows();
    // Asserted because the rows are indexed below. The eight are the revoked one, the expired one
    // and `till_client_0` to `till_client_5`.
    ASSERT_EQ(rows.size(), 8u);
    struct Expected {
        const char* id;
        QString subtitle;
        bool revocable;
    };
    // The newest issue comes first, whatever the state of the device. Only a trust that still
    // holds offers the button to revoke it.
    const Expected expected[] = {{"till_revoked", QStringLiteral("Revoked"), false},
                                 {"till_expired", QStringLiteral("Expired ") + localMillisText(earlier), false},
                                 {"till_client_0", QStringLiteral("Trusted until ") + localMillisText(later), true}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rows[i]->titleText()->text(), expected[i].id);
        EXPECT_EQ(rows[i]->subtitleText()->text(), expected[i].subtitle) << expected[i].id;
        EXPECT_EQ(rows[i]->trailing()->isVisible(), expected[i].revocable) << expected[i].id;
    }
    // Made when the devices came, after the client register's part: in Tab order they still follow Pair, in order.
    std::vector<QWidget*> tabbed;
    // The focus chain is a ring, so the walk needs two ways to stop: the copy button, where the
    // client register's part begins, and the check at the end of the loop, which ends it after one
    // full round if that button is never met.
    for (QWidget* w = net().pairButton()->nextInFocusChain(); w && w != net().copyIdButton();
         w = w->nextInFocusChain()) {
        for (LanDeviceRow* row : rows) {
            if (w == row->trailing()) tabbed.push_back(w);
        }
        if (w == net().pairButton()) break;
    }
    // All eight buttons are expected, although the first two are hidden: a hidden widget keeps its
    // place in the focus chain.
    ASSERT_EQ(tabbed.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(tabbed[i], rows[i]->trailing()) << i;

    // Row 2 is `till_client_0`, the first row that can be revoked.
    test::click(rows[2]->trailing());
    EXPECT_EQ(f.banner(SystemSettingsSection::lan), "");
    EXPECT_EQ(net().activeClients()->text(), "10 active client(s)");
    // The rows are asked for again because the redraw after revoking may have replaced the earlier
    // ones. The device keeps its place in the list and only loses its button.
    EXPECT_EQ(net().shownTrustedRows()[2]->subtitleText()->text(), "Revoked");
    EXPECT_FALSE(net().shownTrustedRows()[2]->trailing()->isVisible());
}

// Both dialogs must refuse empty input themselves and stay open, so the person can correct it in
// place.
TEST_F(NetworkTab, EmptyFieldsAreRefusedInsideTheDialogs) {
    // The client's import: nothing pasted, nothing asked of the controller.
    test::choose(net().roleBox(), QStringLiteral("Client register"));
    EXPECT_EQ(net().importButton()->text(), "Import pairing code");
    EXPECT_FALSE(net().forgetButton()->isVisible());
    test::click(net().importButton());
    auto* import = test::waitForDialog<LanImportPairingDialog>(QStringLiteral("lan-import-dialog"));
    ASSERT_NE(import, nullptr);
    // Two spaces followed by Enter must still count as nothing pasted.
    QTest::keyClicks(import->codeField(), "  ");
    QTest::keyClick(import->codeField(), Qt::Key_Return);
    test::click(import->pairButton());
    EXPECT_EQ(import->errorText(), "Paste the pairing code first.");
    EXPECT_TRUE(import->isVisible());
    // A code that does not read stays in the field with the controller's reason.
    import->codeField()->setPlainText(QStringLiteral("PAIR-ME-PLEASE"));
    test::click(import->pairButton());
    // The answer may come after the click, so the test waits for the earlier message to change. It
    // then asks only that some reason is shown, without fixing the wording.
    EXPECT_TRUE(QTest::qWaitFor([&] { return import->errorText() != "Paste the pairing code first."; }));
    EXPECT_FALSE(import->errorText().isEmpty());
    EXPECT_EQ(import->codeField()->toPlainText(), "PAIR-ME-PLEASE");
    QTest::keyClick(import->codeField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<LanImportPairingDialog>() == nullptr; }));
    // Neither refused attempt may have switched LAN sync on.
    EXPECT_FALSE(f.settings().lanSyncEnabled);

    // The Main register's pairing: no device id, no code.
    const std::uint16_t port = test::freeLanPort();
    test::choose(net().roleBox(), QStringLiteral("Main register"));
    test::retype(net().hostField(), QStringLiteral("127.0.0.1"));
    test::retype(net().portField(), QString::number(port));
    test::click(net().saveMainButton());
    // An empty banner means the save was accepted. Only then can Pair be pressed, so both are
    // asserted before the dialog is opened.
    ASSERT_EQ(f.banner(SystemSettingsSection::lan), "");
    ASSERT_TRUE(net().pairButton()->isEnabled());
    test::click(net().pairButton());
    auto* pair = test::waitForDialog<LanCreatePairingDialog>(QStringLiteral("lan-pair-dialog"));
    ASSERT_NE(pair, nullptr);
    test::click(pair->generateButton());
    EXPECT_EQ(pair->errorText(), "Enter the client device ID.");
    EXPECT_FALSE(pair->code().has_value());
    // The field must stay open for a second try; it locks only once a code has been made.
    EXPECT_TRUE(pair->deviceField()->isEnabled());
    test::click(pair->closeButton());
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<LanCreatePairingDialog>() == nullptr; }));

    // Turning off from the Off body.
    test::choose(net().roleBox(), QStringLiteral("Off"));
    // Also restores the initial state: LAN sync is off and the badges are back to the single
    // "Network off".
    test::click(net().turnOffButton());
    EXPECT_EQ(badgeLabels(net().badges()), QStringList{"Network off"});
    EXPECT_FALSE(f.settings().lanSyncEnabled);
}

// A Settings page of one register, in its own window.
struct RegisterWindow {
    // `lan` is only borrowed and must outlive the window, since the page works on its controller.
    explicit RegisterWindow(test::LanRegister& lan)
        : updater(lan.fixture().config()), page(lan.controller(), updater, SettingsPage::network) {
        page.resize(1366, 768);
        page.show();
        test::settleEvents();
    }
    // Clears the snacks while the page still exists; the members are destroyed only after this
    // body has run.
    ~RegisterWindow() { SnackBar::clearAll(&page); }
    NetworkSection& net() { return *page.card(SystemSettingsSection::lan)->body<NetworkSection>(); }
    // Declared before `page`, which is constructed with a reference to it. Members are built in
    // this order and destroyed in reverse, so the updater outlives the page.
    AppUpdaterService updater;
    SettingsPage page;
};

// Uses the real clipboard and the keyboard shortcut, so it enters whatever was copied last. The
// field takes the focus first because the shortcut is meant for the focused widget.
void paste(QWidget* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    test::settleEvents();
}

// The clipboard is the only link between the two windows: the client's device id goes to the main
// till, the pairing code comes back, and the client then connects over loopback. Each copy must be
// pasted before the next one overwrites it.
TEST(NetworkPairing, TwoRegistersPairThroughTheirWindows) {
    test::LanRegister mainTill("till_main");
    test::LanRegister clientTill("till_client");
    // The windows are declared after both registers, so they are destroyed first, while the
    // controllers they use are still alive.
    RegisterWindow main(mainTill);
    RegisterWindow client(clientTill);
    const std::uint16_t port = test::freeLanPort();

    test::choose(main.net().roleBox(), QStringLiteral("Main register"));
    test::retype(main.net().hostField(), QStringLiteral("127.0.0.1"));
    test::retype(main.net().portField(), QString::number(port));
    test::click(main.net().saveMainButton());
    EXPECT_EQ(mainTill.controller().backOffice().systemSettings().lanPort, port);
    EXPECT_EQ(mainTill.controller().backOffice().systemSettings().lanSyncRole, LanSyncRole::authority);
    // The register may come online some time after its settings are saved, so the badges are
    // polled instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return badgeLabels(main.net().badges()) == QStringList({"Main register", "Main online on LAN"});
    })) << badgeLabels(main.net().badges()).join(", ").toStdString();

    // The client shows its id and copies it for the Main register's dialog.
    test::choose(client.net().roleBox(), QStringLiteral("Client register"));
    EXPECT_EQ(client.net().deviceIdText()->text(), "till_client");
    test::click(client.net().copyIdButton());
    // This is the text that `paste` enters into the main till's dialog below.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "till_client");
    EXPECT_EQ(test::visibleSnack(&client.page), "Device ID copied.");

    test::click(main.net().pairButton());
    auto* pair = test::waitForDialog<LanCreatePairingDialog>(QStringLiteral("lan-pair-dialog"));
    ASSERT_NE(pair, nullptr);
    paste(pair->deviceField());
    EXPECT_EQ(pair->deviceField()->text(), "till_client");
    test::click(pair->generateButton());
    ASSERT_TRUE(pair->code().has_value()) << pair->errorText().toStdString();
    // The fingerprint is read out of the code itself and serves as the reference for what the
    // dialog, the main till's card and later the client's dialog display.
    const std::string fingerprint = LanPairingGrant::fromCode(*pair->code()).mainRegisterFingerprint();
    EXPECT_EQ(pair->fingerprintText()->text().toStdString(), "Main register fingerprint: " + fingerprint);
    EXPECT_TRUE(main.net().mainFingerprintText()->text().contains(QString::fromStdString(fingerprint)));
    // Once a code exists it belongs to the entered device, so the id is locked, the code takes the
    // place of the generate button, and another device needs a new dialog.
    EXPECT_FALSE(pair->deviceField()->isEnabled());
    EXPECT_TRUE(pair->codeView()->isVisible());
    EXPECT_FALSE(pair->generateButton()->isVisible());
    // The client counts as active as soon as its code is made, before it has imported anything.
    EXPECT_EQ(main.net().activeClients()->text(), "1 active client(s)");
    test::click(pair->copyButton());
    // Replaces the device id on the clipboard. Nothing may copy again until the client has pasted
    // this code.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *pair->code());
    // Looked up on the dialog and not on the page, because the message is shown there.
    EXPECT_EQ(test::visibleSnack(pair), "Pairing code copied.");
    QTest::keyClick(pair, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<LanCreatePairingDialog>() == nullptr; }));

    test::click(client.net().importButton());
    auto* import = test::waitForDialog<LanImportPairingDialog>(QStringLiteral("lan-import-dialog"));
    ASSERT_NE(import, nullptr);
    EXPECT_FALSE(import->fingerprintText()->isVisible());
    paste(import->codeField());
    // Hidden while the field was empty. It appears as soon as a readable code is in the field and
    // before Pair is pressed, so the person can compare it with the main till's.
    EXPECT_TRUE(import->fingerprintText()->isVisible());
    EXPECT_TRUE(import->fingerprintText()->text().contains(QString::fromStdString(fingerprint)));
    test::click(import->pairButton());
    // Allows 20 seconds instead of the usual five, since both registers take part in the pairing.
    // `import` is read again only if the wait fails, when the dialog is still open; after success
    // it may be gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<LanImportPairingDialog>() == nullptr; }, 20000))
        << import->errorText().toStdString();
    test::settleEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return badgeLabels(client.net().badges()) == QStringList({"Client register", "Pairing active"});
    })) << badgeLabels(client.net().badges()).join(", ").toStdString();
    // Nobody typed an address or port on the client; both arrived with the pairing.
    EXPECT_EQ(client.net().hostField()->text(), "127.0.0.1");
    EXPECT_EQ(client.net().portField()->text(), QString::number(port));
    EXPECT_EQ(client.net().importButton()->text(), "Replace pairing");
    ASSERT_TRUE(client.net().credentialRow()->isVisible());
    EXPECT_EQ(client.net().credentialRow()->titleText()->text(), QStringLiteral("127.0.0.1:%1").arg(port));
    // Only the beginning is compared, because the text ends with the time at which the pairing
    // expires.
    EXPECT_TRUE(client.net().credentialRow()->subtitleText()->text().startsWith("Paired to till_main until "));

    // Forgetting turns the client off again.
    test::click(client.net().forgetButton());
    // Forgetting also resets the picked role, so the client shows the Off body again and not an
    // empty client form.
    EXPECT_EQ(badgeLabels(client.net().badges()), QStringList{"Network off"});
    EXPECT_EQ(client.net().draftRole(), LanSyncRole::disabled);
    EXPECT_TRUE(client.net().offBody()->isVisible());
}

}  // namespace
}  // namespace pos
