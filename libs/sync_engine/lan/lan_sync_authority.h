#pragma once

#include <qcoro/qcorotask.h>

#include <QHostAddress>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "sync_engine/lan/lan_hotel_request.h"
#include "sync_engine/lan/lan_http_request.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"

namespace pos {

class LanHttpServer;
class PosRepository;
class SqliteLocalStore;
class SyncCoordinator;

// The Main register's LAN sync server. Paired client registers of the same shop push their changes to it, ask
// it for receipts of earlier pushes, pull the other registers' changes from its journal and relay hotel requests
// through it. Every route but the health probe needs an active trust record and a valid request proof; every
// answer to a request that passed authorization is signed for its client (LanRequestProof::answerSignature).
//
// Runs on the event loop: each request's store work runs without a wait between its checks and its commit.
class LanSyncAuthority {
public:
    static constexpr std::size_t kMaxBodyBytes = LanHttpRequestReader::kMaxBodyBytes;

    // Store, repository and coordinator must outlive the authority; the clock too. A null hotel handler means
    // the hotel workspace is not available on this register.
    LanSyncAuthority(SqliteLocalStore& store, PosRepository& repository, SyncCoordinator& coordinator,
                     SyncContext syncContext, LanHotelRequestHandler hotelHandler = {},
                     const Clock& clock = SystemClock::instance());
    ~LanSyncAuthority();
    LanSyncAuthority(const LanSyncAuthority&) = delete;
    LanSyncAuthority& operator=(const LanSyncAuthority&) = delete;

    // Listens on every IPv4 address (or the one given) and returns the bound port; a running server keeps its
    // port. StateError "LAN authority port must be between 1 and 65535." for a port outside the range, and the
    // bind failure when the port is taken. Port 0 is refused: pass listenAddress and port to bind a free port.
    std::uint16_t start(int port, const QHostAddress& listenAddress = QHostAddress::AnyIPv4);
    // Binds a free port (tests and benchmarks).
    std::uint16_t startOnFreePort(const QHostAddress& listenAddress);
    // Forgets the server, then drops its connections. Stopping a stopped server does nothing.
    void stop();
    std::optional<std::uint16_t> boundPort() const;

    // One request through the router: the answer it gets, refusals included. Never throws.
    QCoro::Task<LanHttpAnswer> handle(LanHttpRequest request);

    const SyncContext& syncContext() const { return _syncContext; }

private:
    struct Exchange;
    struct JsonBody {
        std::string rawBody;
        JsonMap object;
    };

    QCoro::Task<LanHttpAnswer> _route(std::shared_ptr<Exchange> exchange);
    LanHttpAnswer _health() const;
    LanHttpAnswer _push(Exchange& exchange);
    LanHttpAnswer _pull(Exchange& exchange);
    LanHttpAnswer _receiptList(Exchange& exchange);
    QCoro::Task<LanHttpAnswer> _hotel(std::shared_ptr<Exchange> exchange);

    std::uint16_t _listen(const QHostAddress& address, std::uint16_t port);
    static LanHttpAnswer _json(int status, const JsonMap& object);
    static LanHttpAnswer _error(int status, const std::string& code, const std::string& message);
    static JsonBody _readJsonObject(const LanHttpRequest& request);
    static std::string _requiredCanonical(const JsonMap& map, const std::string& key, std::size_t maxLength = 512);
    static void _requireExact(const JsonMap& map, const std::string& key, const std::string& expected);
    static void _requireOptionalExact(const JsonMap& map, const std::string& key, const std::string& expected);
    // Scope, trust record and request proof; the record is kept on the exchange so the answer is signed.
    const LanTrustedDeviceRecord& _authorize(Exchange& exchange, const std::string& tenantId,
                                             const std::string& storeId, const std::string& branchId,
                                             const std::string& deviceId, const std::string& rawBody);
    // The receipt object of one journaled (or just applied) change.
    JsonMap _receipt(const std::string& tenantId, const std::string& storeId, const std::string& branchId,
                     const std::string& deviceId, const std::string& idempotencyKey, const std::string& fingerprint,
                     const std::string& status, const DateTime& processedAt) const;
    LanHttpAnswer _receiptAnswer(const JsonMap& receipt, const DateTime& answeredAt) const;

    SqliteLocalStore& _store;
    PosRepository& _repository;
    SyncCoordinator& _coordinator;
    SyncContext _syncContext;
    LanHotelRequestHandler _hotelHandler;
    const Clock& _clock;
    PosMaterializedPullHydrator _hydrator;
    std::unique_ptr<LanHttpServer> _server;
    // Cleared on destruction, so a request still waiting on the hotel handler touches nothing afterwards.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// "lan_receipt_" + the first 32 hex of the SHA-256 of "tenant|store|branch|device|key|fingerprint".
std::string lanReceiptId(const std::string& tenantId, const std::string& storeId, const std::string& branchId,
                         const std::string& deviceId, const std::string& idempotencyKey,
                         const std::string& fingerprint);

// Whether a journaled change (its payload) was pushed by this client with this fingerprint; a null
// fingerprint asks only that the change carries one. Pushes name their client in lanClientDeviceId, older rows in
// localDeviceId.
bool lanJournalEvidenceMatches(const JsonMap& payload, const std::string& clientDeviceId,
                               const std::optional<std::string>& fingerprint);

}  // namespace pos
