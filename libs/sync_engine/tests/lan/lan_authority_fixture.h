/*
 * Gives LAN tests a complete Main register in memory of the test process: store, recording port,
 * coordinator and authority, all tied to one context and one clock. A test builds a request,
 * signedRequest() adds the proof headers, send() runs the authority's handler to its end, and the
 * static helpers read the answer. Since signing and trust periods both follow the store's clock, a
 * test controls expiry by moving that clock.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/recording_sync_port.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"

namespace pos::test {

inline const SyncContext kMainRegister{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "main"};
inline const char* const kTillToken = "till-token-0123456789";

// A Main register store with its LAN server (not listening: requests go straight to the router) and one paired
// till "d2"; the store's fixed clock is the server's and the signer's.
class LanAuthorityFixture : public ::testing::Test {
protected:
    LanAuthorityFixture() {
        qtApplication();
        // The clock must be set before the trust record is built, because trustFor() derives both
        // of its dates from the current time.
        main.clock().set(DateTime::utc(2024, 5, 1, 10));
        main.store().upsertLanTrustedDevice(trustFor("d2", kTillToken));
    }

    // The record holds only the token's SHA-256, while signedRequest() needs the plain token. The
    // period runs from an hour before now to 30 days after: at 10:00 on 1 May that is 09:00 the
    // same day to 10:00 on 31 May.
    LanTrustedDeviceRecord trustFor(const std::string& client, const std::string& token) {
        return LanTrustedDeviceRecord{.trustId = "trust_" + client,
                                      .tenantId = "t1",
                                      .storeId = "s1",
                                      .branchId = "b1",
                                      .authorityDeviceId = "main",
                                      .clientDeviceId = client,
                                      .tokenSha256 = crypto::sha256Hex(token),
                                      .issuedAt = main.clock().nowUtc().addSeconds(-3600),
                                      .expiresAt = main.clock().nowUtc().addSeconds(30 * 86400)};
    }

    LanHttpRequest signedRequest(const std::string& method, const std::string& target, const std::string& body,
                                 const std::string& token = kTillToken) {
        // Without a '?' find() returns npos, and substr() then keeps the whole target as the path.
        LanHttpRequest request{.method = method, .target = target, .path = target.substr(0, target.find('?'))};
        // The proof is computed from the body, method, token, target and current clock time.
        // Changing one of these on the finished request, or moving the clock, leaves the headers
        // describing the earlier state, which tests use on purpose.
        request.headers = LanRequestProof::headersFor(body, method, token, target, main.clock());
        request.body = body;
        return request;
    }
    LanHttpAnswer send(const LanHttpRequest& request) { return runTask(authority.handle(request)); }
    LanHttpAnswer send(const std::string& method, const std::string& target, const std::string& body = "",
                       const std::string& token = kTillToken) {
        return send(signedRequest(method, target, body, token));
    }
    LanHttpAnswer post(const std::string& target, const JsonMap& body, const std::string& token = kTillToken) {
        return send("POST", target, json::compact(body), token);
    }

    // The till's request for one change, as its LAN port sends it.
    static RemoteSyncRequest change(const std::string& entityType, const JsonMap& payload,
                                    const std::string& key, const std::string& operation = "update",
                                    const std::string& device = "d2") {
        // The plain and local ids carry the same values, so a caller varies only the device. The
        // key has no default: whoever sends two changes decides whether they share one.
        return RemoteSyncRequest{.entityType = entityType,
                                 .payloadJson = json::compact(payload),
                                 .operation = operation,
                                 .tenantId = "t1",
                                 .storeId = "s1",
                                 .branchId = "b1",
                                 .deviceId = device,
                                 .localTenantId = "t1",
                                 .localStoreId = "s1",
                                 .localBranchId = "b1",
                                 .localDeviceId = device,
                                 .idempotencyKey = key,
                                 .createdAtLocal = "2024-05-01T09:00:00.000Z"};
    }
    static JsonMap customer(const std::string& id, const std::string& name = "Abena Owusu") {
        return JsonMap{{"id", id}, {"name", name}};
    }

    static JsonMap body(const LanHttpAnswer& answer) { return json::parse(answer.body); }
    static std::string errorCode(const LanHttpAnswer& answer) {
        // get() copies the text out before the parsed temporary is destroyed at the end of the
        // statement.
        return body(answer)["error"]["code"].get<std::string>();
    }
    static std::string errorMessage(const LanHttpAnswer& answer) {
        return body(answer)["error"]["message"].get<std::string>();
    }
    // Compares names exactly, case included, and returns the first match. An absent header gives
    // nullopt, which differs from one present but empty.
    static std::optional<std::string> header(const LanHttpAnswer& answer, const std::string& name) {
        for (const auto& [key, value] : answer.headers) {
            if (key == name) return value;
        }
        return std::nullopt;
    }
    std::int64_t journalRevision() { return main.store().currentLanSyncRevision("b1", "s1", "t1"); }

    // Members are constructed in this order: the coordinator uses main and port, and the authority
    // uses main and coordinator. Moving a user above what it uses would pass on an object not yet
    // built. Destruction runs in reverse.
    TempStore main;
    std::shared_ptr<RecordingSyncPort> port = std::make_shared<RecordingSyncPort>();
    SyncCoordinator coordinator{main.store(), port, kMainRegister, main.clock()};
    LanSyncAuthority authority{main.store(), main.repository(), coordinator, kMainRegister, {}, main.clock()};
};

}  // namespace pos::test
