/*
 * Runs a till and a Main register against each other over loopback, from a queued change to its
 * receipt and back through a pull. The till's coordinator flushes its tasks through a
 * LanBackendSyncPort, the authority checks each signed request and commits it to the Main store,
 * and a signed answer lets the till drop the task. Tests change what stands between the two:
 * nothing, a relay that loses answers, or a FakeCloud that answers without a signature. Proofs
 * depend on time, so the clocks start equal and are moved only on purpose.
 */
#include <gtest/gtest.h>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/crypto.h"
#include "core_domain/entities/customer.h"
#include "core_domain/json_text.h"
#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/lan_backend_sync_port.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/lan/lan_trust_refusal.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/ledger_records.h"
#include "test_support/pull_change_items.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/relay/loopback_relay.h"
#include "test_support/relay/raw_http_exchange.h"
#include "test_support/run_task.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// The scope matches the tenant, store and branch of the pairing grant, and its device id equals
// the grant's authority device. The Main coordinator and the authority share it.
const SyncContext kMainScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "main"};
const QHostAddress kLoopback(QHostAddress::LocalHost);

// A customer saved on a register: the record and its task, prepared by that register's coordinator.
void saveCustomer(test::TempStore& shop, SyncCoordinator& coordinator, const std::string& id,
                  const std::string& name) {
    const Customer customer{.id = id,
                            .tenantId = test::kTenant,
                            .storeId = test::kStore,
                            .branchId = test::kBranch,
                            .name = name,
                            .createdAt = shop.clock().nowUtc(),
                            .updatedAt = shop.clock().nowUtc()};
    ScopedMutationBatch batch;
    // The record and the task prepared from its map go into one batch, so a single commit stores
    // the customer together with the change that will carry it to the other side.
    batch.customersToUpsert.push_back(customer);
    batch.addPreparedMutation(
        coordinator.prepareMutableMutation(customer.id, "customer", SyncOperation::update, customer.toMap()));
    shop.repository().commitScopedMutationBatch(batch);
}

// A Main register store serving on loopback and a till store (the shop's d1) paired with it through a real
// pairing code; both clocks read the same time.
class LanSyncEndToEndTest : public ::testing::Test {
protected:
    // The steps depend on one another. The authority must be listening before the grant is made,
    // because the grant carries the port; the Main store must hold the trust record before the
    // till sends anything; and the till connects last, with what it read from the code.
    LanSyncEndToEndTest() {
        // The clocks are set before anything else because the grant's issue and expiry times are
        // read from them.
        for (test::TempStore* shop : {&main, &till}) shop->clock().set(DateTime::utc(2024, 5, 1, 10));
        // Both stores start with 10 of p1, so later stock figures can be worked out on either
        // side.
        main.store().upsertProduct(test::shopProduct("p1", 10));
        till.store().upsertProduct(test::shopProduct("p1", 10));
        test::openShift(till.store());
        port = authority.startOnFreePort(kLoopback);
        // The grant lasts 30 days. The longest jump in these tests adds up to six days, so no
        // refusal here is caused by an expired pairing.
        const LanPairingGrant issued = LanPairingGrant::create("main", "b1", "d1", "127.0.0.1", main.clock().nowUtc(),
                                                               port, "s1", "t1", std::chrono::hours(24 * 30));
        // The Main store keeps the token's SHA-256, not the token. The token itself reaches the
        // till only inside the pairing code.
        main.store().upsertLanTrustedDevice(LanTrustedDeviceRecord{.trustId = issued.grantId(),
                                                                   .tenantId = "t1",
                                                                   .storeId = "s1",
                                                                   .branchId = "b1",
                                                                   .authorityDeviceId = "main",
                                                                   .clientDeviceId = "d1",
                                                                   .tokenSha256 = issued.tokenSha256(),
                                                                   .issuedAt = issued.issuedAt(),
                                                                   .expiresAt = issued.expiresAt()});
        // Going through toCode and fromCode means the till works with what the code really
        // carries, not with the object the Main register made.
        grant = std::make_unique<LanPairingGrant>(LanPairingGrant::fromCode(issued.toCode()));
        connectTill(port);
    }

    // Everything but the port comes from the decoded grant. The port is a parameter so that a
    // relay or another host can be put in the Main register's place with an otherwise genuine
    // credential.
    LanClientCredential credential(std::uint16_t toPort) {
        return LanClientCredential{.authorityDeviceId = grant->authorityDeviceId(),
                                   .clientDeviceId = grant->clientDeviceId(),
                                   .tenantId = grant->tenantId(),
                                   .storeId = grant->storeId(),
                                   .branchId = grant->branchId(),
                                   .host = grant->host(),
                                   .port = toPort,
                                   .token = grant->token(),
                                   .installedAt = till.clock().nowUtc(),
                                   .expiresAt = grant->expiresAt()};
    }
    // Replaces the till's coordinator and port. Queued tasks live in the till's store, so they
    // survive the change and go out through the new connection.
    void connectTill(std::uint16_t toPort) {
        tillCoordinator = std::make_unique<SyncCoordinator>(
            till.store(), std::make_shared<LanBackendSyncPort>(credential(toPort), till.clock()), test::kShopSyncContext,
            till.clock());
    }
    // Gives the number of tasks delivered; a refused or unproven push does not count.
    int flush() { return test::runTask(tillCoordinator->flush()); }
    // Both clocks must move by the same amount, or the till's next proof would look old or early
    // to the Main register.
    void advanceBoth(std::int64_t seconds) {
        main.clock().advanceSeconds(seconds);
        till.clock().advanceSeconds(seconds);
    }
    // Holds one entry for each change the Main register took, which is how the tests tell a single
    // application from a repeated one.
    std::vector<JsonMap> journal() { return main.store().listLanSyncJournal(0, "b1", 500, "s1", "t1"); }

    QCoreApplication& app = test::qtApplication();
    test::TempStore main;
    test::TempStore till;
    // This coordinator has no configured remote, so it prepares changes but delivers none, and the
    // Main register's tasks stay in its store to be counted. It and the authority below hold on to
    // the main store, which is why that store is declared ahead of them.
    SyncCoordinator mainCoordinator{main.store(), std::make_shared<UnconfiguredSyncPort>(), kMainScope, main.clock()};
    LanSyncAuthority authority{main.store(), main.repository(), mainCoordinator, kMainScope, {}, main.clock()};
    std::uint16_t port = 0;
    std::unique_ptr<LanPairingGrant> grant;
    std::unique_ptr<SyncCoordinator> tillCoordinator;
};

TEST_F(LanSyncEndToEndTest, TheTillDeliversItsChangesAndDrainsOnlyTheOtherRegisters) {
    const Sale sale = test::cashSale("sale_1", {{"p1", 2, 5}}, DateTime::utc(2024, 5, 1, 9));
    // The checkout's receipt and movement, their tasks carrying the records' full map forms.
    test::SaleBatch checkout = test::checkoutBatch(sale, {*till.store().getProductById("p1")}, 1);
    // Tasks are matched to their records by entity type for the sale and by entity id for the
    // movements.
    for (SyncTask& task : checkout.syncTasks) {
        if (task.entityType == "sale") task.payloadJson = json::compact(sale.toMap());
        for (const StockMovement& movement : checkout.stockMovements) {
            if (task.entityId == movement.id) task.payloadJson = json::compact(movement.toMap());
        }
    }
    checkout.commitTo(till.store());
    saveCustomer(till, *tillCoordinator, "cust_till", "Efua Mensah");
    const StockMovement restock = test::stockMovement("move_restock", "p1", 5);
    ScopedMutationBatch batch;
    // The restock is marked as coming from d1, the till's own device. Only its task is committed,
    // with no stock movement in the batch, so the till's own stock does not rise by 5.
    StockMovement ownRestock = restock;
    ownRestock.deviceId = "d1";
    batch.addPreparedMutation(tillCoordinator->prepareMutableMutation(ownRestock.id, "stock_movement",
                                                                     SyncOperation::create, ownRestock.toMap()));
    till.repository().commitScopedMutationBatch(batch);
    const std::size_t changes = till.store().getAllSyncTasks().size();
    // The four are the sale, its one stock movement, the customer and the restock.
    ASSERT_EQ(changes, 4u);

    EXPECT_EQ(flush(), 4);
    EXPECT_TRUE(till.store().getAllSyncTasks().empty());
    EXPECT_TRUE(main.repository().getSaleById("sale_1", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(main.repository().getCustomerById("cust_till")->name, "Efua Mensah");
    // The Main register starts at 10, loses the 2 sold and gains the 5 restocked, which gives 13.
    EXPECT_EQ(main.repository().getProductById("p1")->stockOnHand, 10 - 2 + 5);
    EXPECT_EQ(journal().size(), 4u);
    EXPECT_EQ(main.store().getAllSyncTasks().size(), 4u) << "queued on the Main register for the cloud";

    // This customer is saved on the Main register after the till's four changes, so it is the only
    // one the till does not have yet.
    saveCustomer(main, mainCoordinator, "cust_main", "Kojo Badu");
    const PosMaterializedPullDrainReport drained =
        test::runTask(tillCoordinator->pullAndApplyAllMaterializedChanges("0"));
    // Four entries from the till plus the Main register's customer make revision 5, so the
    // position also moves past the till's own changes.
    EXPECT_EQ(drained.nextRevision, "5");
    EXPECT_EQ(till.repository().getCustomerById("cust_main")->name, "Kojo Badu");
    // The till sold 2 of 10 and has 8. Had its own restock been applied from the pull, it would
    // show 13.
    EXPECT_EQ(till.repository().getProductById("p1")->stockOnHand, 8) << "its own restock did not come back";
}

TEST_F(LanSyncEndToEndTest, ACloudLinkedTillSendsAndChecksItsLocalScope) {
    // The mapping has to be in place before the customer is saved, because the task takes its
    // cloud identity when it is prepared.
    till.store().upsertLocalCloudIdentityMapping(test::linkedIdentityMapping(till.clock().nowUtc()));
    saveCustomer(till, *tillCoordinator, "cust_linked", "Yaw Boateng");
    // Confirms that the task really carries a cloud tenant. Without that, the delivery below would
    // prove nothing about a linked till.
    ASSERT_TRUE(till.store().getAllSyncTasks().at(0).cloudTenantId);
    EXPECT_EQ(flush(), 1);
    EXPECT_TRUE(till.store().getAllSyncTasks().empty());
    EXPECT_EQ(main.repository().getCustomerById("cust_linked")->name, "Yaw Boateng");
}

TEST_F(LanSyncEndToEndTest, CapturedOrStaleRequestsAreRefusedAndAnEncodedQueryVerifies) {
    const std::string target = "/api/sync/pull?tenantId=t1&storeId=s1&branchId=b1&deviceId=d1";
    // Builds a raw request signed with the till's clock at the moment of the call, so moving that
    // clock first changes the proof's age. The extra line break at the end closes the header
    // block.
    const auto signedGet = [&](const std::string& signedTarget) {
        QByteArray bytes = QByteArray::fromStdString("GET " + signedTarget + " HTTP/1.1\r\nHost: main\r\n");
        for (const auto& [name, value] : LanRequestProof::headersFor("", "GET", grant->token(), signedTarget, till.clock())) {
            bytes += QByteArray::fromStdString(name + ": " + value + "\r\n");
        }
        return bytes + "\r\n";
    };
    const QByteArray captured = signedGet(target);
    // The same bytes are sent twice instead of being signed again, so both requests carry one
    // proof. The first is answered with 200 and the second is refused with 409.
    const QByteArray twice = test::runTask(test::rawHttpExchange(port, captured + captured, 2));
    EXPECT_TRUE(twice.startsWith("HTTP/1.1 200 ")) << twice.toStdString();
    EXPECT_TRUE(twice.contains("HTTP/1.1 409 ") && twice.contains("LAN_PROOF_REPLAYED")) << twice.toStdString();

    // Only the till's clock goes back, so a proof signed now is 301 seconds old to the Main
    // register. The clock is put forward again afterwards, or the next request would be refused as
    // well.
    till.clock().advanceSeconds(-301);
    const QByteArray stale = test::runTask(test::rawHttpExchange(port, signedGet(target), 1));
    EXPECT_TRUE(stale.startsWith("HTTP/1.1 401 ") && stale.contains("LAN_PROOF_EXPIRED")) << stale.toStdString();
    till.clock().advanceSeconds(301);

    // Through the HTTP client, as the port sends: the target it signs is the one on the wire.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) +
                                           QByteArray::fromStdString(target) + "&note=a%20b~c",
                                       QUrl::StrictMode);
    QNetworkRequest request(url);
    // Keeps the exchange on HTTP/1.1, the version the raw requests above use.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Here the whole encoded address is signed, where the raw requests signed only the path and
    // query. The %20 and the ~ must read the same when signed and when sent, or the proof would
    // not verify.
    for (const auto& [name, value] :
         LanRequestProof::headersFor("", "GET", grant->token(), url.toEncoded().toStdString(), till.clock())) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    QNetworkAccessManager network;
    // Declared after the manager so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it too.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // The reply is passed as a parameter because parameters are copied into the coroutine's frame,
    // while a capture would stay in the temporary lambda object.
    test::runTask([](QNetworkReply* pending) -> QCoro::Task<void> {
        co_await qCoro(pending).waitForFinished(std::chrono::seconds(10));
    }(reply.get()));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->readAll().toStdString();
}

TEST_F(LanSyncEndToEndTest, AnswersLostAfterTheMainCommittedStillApplyEveryChangeOnce) {
    test::LoopbackRelay relay(kLoopback, port);
    // Three in ten answers are dropped on average, and the fixed seed keeps the choice repeatable.
    // The loss hits the way back, after the Main register has committed.
    relay.setFaults(test::FaultSchedule{.seed = 7, .dropRate = 0.3});
    connectTill(relay.port());
    const int customers = 12;
    for (int number = 0; number < customers; ++number) {
        saveCustomer(till, *tillCoordinator, "cust_" + std::to_string(number), "Akosua " + std::to_string(number));
        // One microsecond between saves gives each customer its own timestamp.
        till.clock().advanceMicros(1);
    }
    // The limit of 40 rounds ends the test if the queue never empties. At 301 seconds a round that
    // is about three hours and twenty minutes, far within the grant's 30 days.
    for (int round = 0; round < 40 && !till.store().getAllSyncTasks().empty(); ++round) {
        flush();
        // Time passes between rounds so that tasks whose answer was lost can be tried again, on
        // both clocks to keep the proofs fresh.
        advanceBoth(301);
    }
    EXPECT_TRUE(till.store().getAllSyncTasks().empty());
    // Guards the test itself: if no answer had been lost, the checks below would not show that a
    // repeated push is harmless.
    EXPECT_GT(relay.answersDropped(), 0);
    // A customer sent again after a lost answer must add no second journal entry and no second
    // task for the cloud.
    EXPECT_EQ(journal().size(), static_cast<std::size_t>(customers));
    EXPECT_EQ(main.store().getAllSyncTasks().size(), static_cast<std::size_t>(customers));
    for (int number = 0; number < customers; ++number) {
        EXPECT_TRUE(main.repository().getCustomerById("cust_" + std::to_string(number)));
    }
}

TEST_F(LanSyncEndToEndTest, AnUnsignedAnswerIsNotAReceipt) {
    // A host that answers in the Main register's place, with receipts that pass every other check.
    test::FakeCloud impostor;
    // The token and scope stay genuine and only the host and port change, so the missing signature
    // is what sets these answers apart.
    LanClientCredential elsewhere = credential(impostor.port());
    elsewhere.host = impostor.baseUrl().host().toStdString();
    tillCoordinator = std::make_unique<SyncCoordinator>(
        till.store(), std::make_shared<LanBackendSyncPort>(elsewhere, till.clock()), test::kShopSyncContext,
        till.clock());
    saveCustomer(till, *tillCoordinator, "cust_forged", "Esi Appiah");
    EXPECT_EQ(flush(), 0);
    // The change must stay queued with its error recorded, ready for the real Main register.
    ASSERT_EQ(till.store().getAllSyncTasks().size(), 1u);
    EXPECT_NE(till.store().getAllSyncTasks()[0].lastError.value_or("").find("LAN answer is not signed by the Main register."),
              std::string::npos)
        << till.store().getAllSyncTasks()[0].lastError.value_or("");
}

TEST_F(LanSyncEndToEndTest, OnlyTheMainRegistersSignedRefusalReadsAsAWithdrawnPairing) {
    // A device in the middle answers in the Main register's place with trust refusals in every shape the sync
    // engine reads a refusal in.
    test::FakeCloud impostor;
    LanClientCredential elsewhere = credential(impostor.port());
    elsewhere.host = impostor.baseUrl().host().toStdString();
    const auto impostorPort = std::make_shared<LanBackendSyncPort>(elsewhere, till.clock());
    tillCoordinator = std::make_unique<SyncCoordinator>(till.store(), impostorPort, test::kShopSyncContext, till.clock());
    saveCustomer(till, *tillCoordinator, "cust_held", "Esi Appiah");
    using Shape = test::FakeCloud::RefusalShape;
    // The outer code is an ordinary sync failure; the trust code sits only in the nested
    // structuredError, so this row covers that one place.
    JsonMap structured = test::FakeCloud::refusalBody(Shape::errorObject, "SYNC_FAILED", "Sync failed.");
    structured["error"]["structuredError"] = JsonMap{{"code", "LAN_SCOPE_FORBIDDEN"}};
    // The rows vary where the trust code sits and how it is spelled, with a leading space, lower
    // case or mixed case, as well as the status it comes with.
    const struct {
        const char* name;
        int status;
        JsonMap body;
    } forged[] = {
        {"a flat code", 401, test::FakeCloud::refusalBody(Shape::flat, "LAN_TRUST_REJECTED", "Pair again.")},
        {"a lower-case code", 401, test::FakeCloud::refusalBody(Shape::errorObject, " lan_proof_expired", "Late.")},
        {"a code under message", 401, test::FakeCloud::refusalBody(Shape::messageObject, "LAN_PROOF_INVALID", "No.")},
        {"a code named in the message", 400,
         test::FakeCloud::refusalBody(Shape::errorObject, "BAD_INPUT", "Lan_Trust_Rejected: pair again")},
        {"a structured error's code", 422, structured},
    };
    for (const auto& refusal : forged) {
        SCOPED_TRACE(refusal.name);
        impostor.scriptNext("/api/sync/push", test::FakeAnswer::json(refusal.status, refusal.body));
        // One task serves all the rows. A day passes before each flush so that the task is tried
        // again after its last failure.
        till.clock().advanceSeconds(86'400);
        EXPECT_EQ(flush(), 0);
        // The push's refusal, or the receipt lookup that follows it: neither is the Main register's word.
        const std::string error = till.store().getAllSyncTasks().at(0).lastError.value_or("");
        EXPECT_NE(error.find("is not signed by the Main register."), std::string::npos) << error;
        // The stored error must not contain a trust code from the forged body, since the till
        // would then take its pairing as withdrawn.
        EXPECT_FALSE(mentionsLanTrustRefusal(error)) << error;
    }
    impostor.scriptNext("/api/sync/pull", test::FakeAnswer::json(401, forged[0].body));
    RemotePullRequest pull{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
    // A pull has no task to record an error on, so the exception is checked directly. It has to be
    // a transport failure, not a refusal.
    EXPECT_THROW(test::runTask(impostorPort->pull(pull)), RemoteTransportException);

    // The Main register's own refusal of a revoked pairing is signed, and reads as one.
    connectTill(port);
    // The grant id is the trustId the constructor stored, so this withdraws the pairing the till
    // is using.
    main.store().revokeLanTrustedDevice(grant->grantId());
    till.clock().advanceSeconds(86'400);
    // The till has moved ahead six days by now, five in the loop and one just above. Bringing the
    // Main clock level makes the revocation the reason for the refusal, not a proof with the wrong
    // time.
    main.clock().set(till.clock().nowUtc());
    EXPECT_EQ(flush(), 0);
    const std::string error = till.store().getAllSyncTasks().at(0).lastError.value_or("");
    EXPECT_TRUE(mentionsLanTrustRefusal(error)) << error;
}

}  // namespace
}  // namespace pos
