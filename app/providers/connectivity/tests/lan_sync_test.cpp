/*
 * Runs real registers against each other over loopback sockets to check LAN settings, the Main
 * register's listener, pairing and the handling of refusals. A typical path has the Main register
 * save its settings and start listening, issue a code for a named client, and the client install
 * that code and then sync with its credential. Commands report through their result and the
 * register's status text, so the tests check both. Clocks belong to the fixtures, which lets a
 * test place an expiry to the microsecond or set two registers ten minutes apart.
 */
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/tests/lan_shop.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "tests/controller_sales.h"

namespace pos {
namespace {

using test::freeLanPort;
using test::LanRegister;

// The lifetime given to the grants below, so that an issue time can be worked back from the wanted
// expiry.
constexpr std::chrono::microseconds kThirtyDays = std::chrono::hours(24 * 30);

// Waits up to five seconds for the TCP handshake. The system completes it for a listening port, so
// the listener need not accept the connection first.
bool connects(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

// A Main register listening on a free port and a client register of the same shop, not yet paired.
struct PairedShop {
    LanRegister main{"till_main"};
    LanRegister client{"till_client"};
    // Declared after the registers because members are built in this order: their constructor
    // creates the Qt application before a probe socket is opened.
    std::uint16_t port = freeLanPort();

    PairedShop() {
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor. If it fails, the tests go on with a Main register that is not set up.
        EXPECT_TRUE(main.lan().updateLanSettings(true, "127.0.0.1", port, LanSyncRole::authority));
    }
    // The code names the client it is meant for. With another id than the default, the shop's own
    // client refuses to install it.
    std::string issue(const std::string& clientId = "till_client") {
        return main.lan().createLanPairingCode(clientId).value_or("");
    }
    bool install(const std::string& code) {
        return QCoro::waitFor(client.lan().installLanPairingCode(code));
    }
};

TEST(LanSettings, SavesChecksAndNormalisesTheFourValues) {
    LanRegister till("till_main");
    // Each save queues its settings task at its own instant.
    till.fixture().clock().tickOnEveryRead(1'000);
    const std::uint16_t port = freeLanPort();
    struct Case {
        bool enabled;
        std::optional<std::string> host;
        // Wider than a port number on purpose: 65536 would turn into 0 in 16 bits, and the upper
        // limit would go untested.
        std::optional<std::int64_t> port;
        LanSyncRole role;
        std::string status;
    };
    // 0 and 65536 lie just outside the allowed range on either side. The address is judged by
    // role: a space inside it is refused for a Main register, and a blank one counts as missing
    // for a client. Enabling sync with the disabled role is a contradiction and is refused as
    // well.
    const std::vector<Case> cases = {
        {true, "10.0.0.5", 0, LanSyncRole::authority, "LAN sync settings failed: LAN port must be between 1 and 65535."},
        {true, "10.0.0.5", 65536, LanSyncRole::authority,
         "LAN sync settings failed: LAN port must be between 1 and 65535."},
        {true, "10.0.0 .5", 7000, LanSyncRole::authority,
         "LAN sync settings failed: Advertised main register address cannot contain spaces."},
        {true, " ", 7000, LanSyncRole::client, "LAN sync settings failed: Main register address is required."},
        {true, "10.0.0.5", 7000, LanSyncRole::disabled,
         "LAN sync settings failed: Choose Main register or Client register for LAN sync."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(till.lan().updateLanSettings(c.enabled, c.host, c.port, c.role));
        EXPECT_EQ(till.status(), c.status);
    }

    // The spaces around the address are trimmed before it is stored, unlike a space within it,
    // which was refused above.
    ASSERT_TRUE(till.lan().updateLanSettings(true, " 127.0.0.1 ", port, LanSyncRole::authority));
    const SystemSettings& saved = till.controller().backOffice().systemSettings();
    EXPECT_EQ(saved.lanHost, "127.0.0.1");
    EXPECT_EQ(saved.lanPort, port);
    // One event for one successful save, so the five refused attempts left none behind.
    EXPECT_EQ(till.fixture().auditEventsOf("settings.lan.updated").size(), 1u);

    // Switching off overrides the other three arguments. The address "h", port 5 and the authority
    // role are passed in, yet the stored role is disabled and both address and port are empty.
    ASSERT_TRUE(till.lan().updateLanSettings(false, "h", 5, LanSyncRole::authority)) << till.status();
    const SystemSettings& off = till.controller().backOffice().systemSettings();
    EXPECT_FALSE(off.lanSyncEnabled);
    EXPECT_EQ(off.lanSyncRole, LanSyncRole::disabled);
    EXPECT_EQ(off.lanHost, std::nullopt);
    EXPECT_EQ(off.lanPort, std::nullopt);
    EXPECT_FALSE(till.lan().lanAuthorityRunning());
}

TEST(LanListener, ListensOnAFreePortOnceAndReportsATakenOne) {
    LanRegister till("till_main");
    till.fixture().clock().tickOnEveryRead(1'000);
    const std::uint16_t port = freeLanPort();
    // The same port is saved twenty times. A listener left over from the previous round would
    // still hold it and make the next start fail.
    for (int save = 0; save < 20; ++save) {
        ASSERT_TRUE(till.lan().updateLanSettings(true, "127.0.0.1", port, LanSyncRole::authority));
    }
    EXPECT_EQ(till.status(), "Main register LAN/Wi-Fi sync is listening on port " + std::to_string(port) + ".");
    EXPECT_TRUE(till.lan().lanAuthorityRunning());
    EXPECT_TRUE(connects(port));
    // Every save stopped the listener before it bound again: the port is held by one listener only, and turning
    // LAN sync off frees it.
    ASSERT_TRUE(till.lan().updateLanSettings(false, std::nullopt, std::nullopt, LanSyncRole::disabled));
    // Binding the port from outside shows that it was really released, which the register's own
    // flag could not prove.
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::AnyIPv4, port));
    reuse.close();

    // Stays open while the settings are saved, so the chosen port is certain to be taken.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));
    // The save succeeds although the listener cannot start, because the settings themselves are
    // valid and are kept. The failure shows in the status, the running flag and one audit event.
    ASSERT_TRUE(till.lan().updateLanSettings(true, "127.0.0.1", squatter.serverPort(), LanSyncRole::authority));
    // The start of the text is compared and no more, since the rest is the reason given for the
    // failed bind.
    EXPECT_TRUE(till.status().starts_with("Main register LAN/Wi-Fi listener could not start: ")) << till.status();
    EXPECT_FALSE(till.lan().lanAuthorityRunning());
    EXPECT_EQ(till.fixture().auditEventsOf("lan.authority.start_failed").size(), 1u);
}

TEST(LanListener, DisposalFreesThePort) {
    LanRegister till("till_main");
    const std::uint16_t port = freeLanPort();
    ASSERT_TRUE(till.lan().updateLanSettings(true, "127.0.0.1", port, LanSyncRole::authority));
    ASSERT_TRUE(till.lan().lanAuthorityRunning());
    // Disposal must stop the listener by itself, without LAN sync being turned off first. The
    // controller object can still be asked about its state afterwards.
    till.controller().dispose();
    EXPECT_FALSE(till.controller().connectivity().lanListenerRunning());
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::AnyIPv4, port));
}

TEST(LanPairing, TwoRegistersPairSyncAndPartOnLoopback) {
    PairedShop shop;
    // Both registers get the same product, so that the sale made on the client names something the
    // Main register also has.
    const Product rice = test::scopeProduct(shop.client.fixture(), "prod_rice_5kg", 95.0);
    test::scopeProduct(shop.main.fixture(), "prod_rice_5kg", 95.0);

    const std::string first = shop.issue();
    EXPECT_EQ(shop.main.status(), "LAN pairing code created for till_client.");
    EXPECT_TRUE(first.starts_with("NELBAR-LAN1:"));
    // A second code for the same client replaces the first. The list below holds one trusted
    // device, and its hash is that of the second code's token.
    const std::string code = shop.issue();
    ASSERT_TRUE(shop.install(code)) << shop.client.status();
    const std::vector<LanTrustedDeviceRecord> trusted = shop.main.lan().lanTrustedDevices();
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted[0].tokenSha256, LanPairingGrant::fromCode(code).tokenSha256());
    EXPECT_TRUE(shop.client.lan().posLanClientSyncConfigured());
    EXPECT_EQ(shop.client.controller().backOffice().systemSettings().lanSyncRole, LanSyncRole::client);

    // The sale is committed on the client alone. It can reach the Main register's store through
    // the forced pass and in no other way, so finding it there proves the whole path.
    test::commitSale(shop.client.fixture(), "sale_lan_1", {{rice, 1}});
    shop.client.syncNow();
    const SyncContext& scope = shop.main.controller().syncContext();
    EXPECT_TRUE(shop.main.context().store->getSaleById("sale_lan_1", scope.storeId, scope.tenantId).has_value())
        << shop.client.status();

    // The Main register keeps the token's hash only.
    const std::string token = LanPairingGrant::fromCode(code).token();
    // The controller is disposed of before its database files are read from outside.
    shop.main.controller().dispose();
    // SQLite keeps recent writes in the "-wal" file until they are moved to the main one, so the
    // token could sit in either. A log that no longer exists reads as no bytes and passes.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream file(shop.main.controller().databasePath() + suffix, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(token), std::string::npos) << suffix;
    }
}

TEST(LanPairing, ARevokedClientLosesItsCredentialAndForgettingDeletesIt) {
    PairedShop shop;
    ASSERT_TRUE(shop.install(shop.issue()));
    // The padded id still finds the device, so ids are trimmed here as well.
    ASSERT_TRUE(shop.main.lan().revokeLanTrustedDevice(" till_client "));
    EXPECT_EQ(shop.main.status(), "LAN device trust revoked.");

    // Revoking happens on the Main register alone. The client learns of it when its next sync is
    // refused.
    shop.client.syncNow();
    EXPECT_EQ(shop.client.status(), LanSync::kTrustRejected);
    // Two different questions: after the refusal the credential is no longer active, but it stays
    // installed until the pairing is forgotten or replaced.
    EXPECT_FALSE(shop.client.lan().activeLanCredential().has_value());
    EXPECT_TRUE(shop.client.lan().installedLanClientCredential().has_value());
    EXPECT_EQ(shop.client.fixture().auditEventsOf("lan.peer_trust.invalidated").size(), 1u);

    // Paired again, it is trusted again under the new token.
    ASSERT_TRUE(shop.install(shop.issue()));
    // The existing record is taken up again with its revocation cleared, so pairing a client twice
    // does not list it twice.
    ASSERT_EQ(shop.main.lan().lanTrustedDevices().size(), 1u);
    EXPECT_FALSE(shop.main.lan().lanTrustedDevices()[0].revokedAt.has_value());

    // Forgetting goes further than a refusal: it deletes the stored credential and also turns LAN
    // sync off, with address and port emptied.
    ASSERT_TRUE(shop.client.lan().forgetLanClientPairing());
    EXPECT_FALSE(shop.client.lan().installedLanClientCredential().has_value());
    const SystemSettings& off = shop.client.controller().backOffice().systemSettings();
    EXPECT_FALSE(off.lanSyncEnabled);
    EXPECT_EQ(off.lanHost, std::nullopt);
    EXPECT_EQ(off.lanPort, std::nullopt);
}

TEST(LanPairing, ACodeMustNameThisRegisterAndItsScope) {
    LanRegister client("till_client");
    // The clock is not told to tick on every read here, as it is in other tests. The two expiry
    // cases depend on that, since they lie a microsecond either side of this instant.
    const DateTime now = client.controller().clock().nowUtc();
    struct Case {
        std::string name;
        std::string authority, branch, clientId;
        DateTime issuedAt;
        bool accepted;
    };
    // Each refused case gets one thing wrong. For the expiry cases the issue time is thirty days
    // back, less or more a microsecond: one microsecond earlier gives an expiry just before now,
    // one later an expiry just after it. The accepted case has to stay last, because the refused
    // ones check that no credential is active.
    const std::vector<Case> cases = {
        {"issued by this register", "till_client", LanRegister::kBranch, "till_client", now, false},
        {"for another client", "till_main", LanRegister::kBranch, "till_other", now, false},
        {"for another branch", "till_main", "branch_tema", "till_client", now, false},
        {"expired a microsecond ago", "till_main", LanRegister::kBranch, "till_client",
         now.addMicros(-kThirtyDays.count() - 1), false},
        // Expiring at the very instant of install is refused by the credential store's own rule (expiry after
        // install); a microsecond later is accepted.
        {"expiring a microsecond from now", "till_main", LanRegister::kBranch, "till_client",
         now.addMicros(-kThirtyDays.count() + 1), true},
    };
    for (const Case& c : cases) {
        const LanPairingGrant grant = LanPairingGrant::create(c.authority, c.branch, c.clientId, "127.0.0.1",
                                                              c.issuedAt, 7000, LanRegister::kStore,
                                                              LanRegister::kTenant, kThirtyDays);
        EXPECT_EQ(QCoro::waitFor(client.lan().installLanPairingCode(grant.toCode())), c.accepted)
            << c.name << ": " << client.status();
        if (!c.accepted) {
            EXPECT_EQ(client.status(),
                      "LAN pairing import failed: LAN pairing code does not authorize this register and business "
                      "scope.")
                << c.name;
            EXPECT_FALSE(client.lan().activeLanCredential().has_value()) << c.name;
        }
    }
    // Text that is not a pairing code at all fails before any scope is compared, and has its own
    // message.
    EXPECT_FALSE(QCoro::waitFor(client.lan().installLanPairingCode("PAIR-ME-PLEASE")));
    EXPECT_EQ(client.status(), "LAN pairing import failed: LAN pairing code is not recognized.");
}

TEST(LanPairing, RefusalsOfTheMainRegistersCommands) {
    LanRegister till("till_main");
    // A new register has no LAN role yet, so it cannot issue codes until it has been set up as the
    // Main register.
    EXPECT_EQ(till.lan().createLanPairingCode("till_client"), std::nullopt);
    EXPECT_EQ(till.status(), "LAN pairing failed: Set this device as the Main register before pairing LAN clients.");
    EXPECT_FALSE(till.lan().revokeLanTrustedDevice("till_never"));
    EXPECT_EQ(till.status(), "LAN device revocation failed: Trusted LAN device was not found.");

    // A stored credential of another branch is not taken up.
    till.context().repository->saveLanClientCredential(LanClientCredential{.authorityDeviceId = "till_other_main",
                                                                           .clientDeviceId = "till_main",
                                                                           .tenantId = LanRegister::kTenant,
                                                                           .storeId = LanRegister::kStore,
                                                                           .branchId = "branch_tema",
                                                                           .host = "127.0.0.1",
                                                                           .port = 7000,
                                                                           .token = "t0k3n-of-another-branch",
                                                                           .installedAt = DateTime::utc(2024, 2, 1),
                                                                           .expiresAt = DateTime::utc(2024, 3, 2)});
    // The credential was written straight to the repository, past the checks of an install, so its
    // branch is examined when it is taken up. Saving the client settings still succeeds. The
    // mismatch is reported in the status and the credential error, and client sync stays
    // unconfigured.
    ASSERT_TRUE(till.lan().updateLanSettings(true, "127.0.0.1", 7000, LanSyncRole::client));
    EXPECT_EQ(till.status(), LanSync::kScopeMismatch);
    EXPECT_EQ(till.lan().lanCredentialError(), std::string(LanSync::kScopeMismatch));
    EXPECT_FALSE(till.lan().lanClientSyncConfigured());
}

TEST(LanRejection, OnlyTheSevenCodesCountAsARefusedTrust) {
    // Puts the code in the plain field, in the structured error, in both or in neither. The status
    // is 401 each time, so the answer cannot come from the status.
    const auto refusal = [](std::optional<std::string> code, std::optional<std::string> structured) {
        std::optional<RemoteStructuredSyncError> error;
        if (structured) error = RemoteStructuredSyncError{.code = *structured};
        return std::make_exception_ptr(RemoteSyncRejectedException(401, false, "refused", code, error));
    };
    struct Case {
        std::exception_ptr error;
        bool rejection;
    };
    // Case and surrounding spaces do not matter, and the structured code counts when the plain one
    // is absent. An unknown LAN code or a bare 401 is no refusal of trust, nor is another
    // exception type that merely carries the right words.
    const std::vector<Case> cases = {
        {refusal("LAN_PROOF_EXPIRED", std::nullopt), true},
        {refusal(" lan_trust_rejected ", std::nullopt), true},
        {refusal(std::nullopt, "LAN_SCOPE_FORBIDDEN"), true},
        {refusal("LAN_ROUTE_NOT_FOUND", std::nullopt), false},
        {refusal(std::nullopt, std::nullopt), false},
        {std::make_exception_ptr(std::runtime_error("LAN_TRUST_REJECTED")), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(LanSync::isLanAuthorityRejection(cases[i].error), cases[i].rejection) << i;
    }
}

TEST(LanRejection, AnExpiredProofDropsTheCredentialAnUnsignedRefusalDoesNot) {
    {
        // A block of its own, so that both registers and their listener are gone before the second
        // half builds a new client.
        PairedShop shop;
        ASSERT_TRUE(shop.install(shop.issue()));
        // The client's clock runs ten minutes ahead of the Main register's: its proofs are out of date.
        shop.client.fixture().clock().advanceSeconds(600);
        shop.client.syncNow();
        // An outdated proof ends like a revoked device: the same status, and the credential is no
        // longer active.
        EXPECT_EQ(shop.client.status(), LanSync::kTrustRejected);
        EXPECT_FALSE(shop.client.lan().activeLanCredential().has_value());
    }
    // Somebody else on the network refuses in the Main register's words, without its signature.
    test::FakeCloud impostor;
    LanRegister client("till_client");
    client.context().repository->saveLanClientCredential(LanClientCredential{.authorityDeviceId = "till_main",
                                                                             .clientDeviceId = "till_client",
                                                                             .tenantId = LanRegister::kTenant,
                                                                             .storeId = LanRegister::kStore,
                                                                             .branchId = LanRegister::kBranch,
                                                                             .host = "127.0.0.2",
                                                                             .port = impostor.port(),
                                                                             .token = "t0k3n-for-the-impostor-test",
                                                                             .installedAt = DateTime::utc(2024, 2, 1),
                                                                             .expiresAt = DateTime::utc(2024, 3, 30)});
    // Address and port repeat those of the stored credential, which was written directly because
    // this client was never paired.
    ASSERT_TRUE(client.lan().updateLanSettings(true, "127.0.0.2", impostor.port(), LanSyncRole::client));
    // Makes sure the client is ready to contact the impostor. Otherwise the credential could
    // survive simply because no request was sent.
    ASSERT_TRUE(client.lan().posLanClientSyncConfigured());
    // The code alone would count as a refused trust, as the cases above show, so the missing
    // signature is what makes the difference here.
    impostor.scriptNext("/api/sync/pull",
                        test::FakeAnswer::json(401, test::FakeCloud::refusalBody(test::FakeCloud::RefusalShape::errorObject,
                                                                                 "LAN_TRUST_REJECTED", "Go away.")));
    client.syncNow();
    // Treated as an ordinary failed pass: the sales stay queued, and the pairing remains in place
    // for the next attempt.
    EXPECT_EQ(client.status(), "Background LAN/Wi-Fi sync failed. Sales remain saved locally and queued for the next "
                               "Main-register connection.");
    EXPECT_TRUE(client.lan().posLanClientSyncConfigured());
}

}  // namespace
}  // namespace pos
