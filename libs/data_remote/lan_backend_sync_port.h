#pragma once

#include <memory>

#include "core_domain/entities/lan_client_credential.h"
#include "data_remote/http_remote_backend.h"
#include "sync_engine/port/remote_pull_lookup_port.h"

namespace pos {

// The sync port of a client register paired with a Main register on the shop LAN: the cloud's pull, push and
// receipt-list requests over plain HTTP to the Main register, each signed with the LAN request proof instead of a
// bearer token, and each answer refused unless the Main register signed it for that request. Tasks travel with
// their local scope ids, never cloud ids; no business-settings pull.
class LanBackendSyncPort final : public RemotePullLookupPort {
public:
    // The client for the credential's host and port: "http://<host>:<port>", routes below "/api".
    // Proofs are stamped with the clock's time, which must outlive the client.
    static std::shared_ptr<HttpRemoteBackend> backendFor(
        const LanClientCredential& credential, const Clock& clock = SystemClock::instance(),
        std::chrono::milliseconds timeout = HttpRemoteBackend::kDefaultTimeout);

    // The check of every answer against the request it answers: a success only counts when the Main register
    // signed it for this very request; a refusal may come unsigned (it settles nothing, and one naming a withdrawn
    // pairing is a lost answer), but one that carries a signature must carry the right one. Throws
    // RemoteTransportException to refuse the answer.
    static void checkAnswer(const std::string& token, const HttpRemoteBackend::Headers& sent,
                            const HttpRemoteBackend::ReceivedAnswer& answer);

    explicit LanBackendSyncPort(const LanClientCredential& credential, const Clock& clock = SystemClock::instance());
    explicit LanBackendSyncPort(std::shared_ptr<HttpRemoteBackend> backend);

    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override;
    QCoro::Task<RemotePullResponse> pullCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask task,
                                                    std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    RemoteSyncRequest pushRequestFor(const SyncTask& task) const override;

private:
    std::shared_ptr<HttpRemoteBackend> _backend;
};

}  // namespace pos
