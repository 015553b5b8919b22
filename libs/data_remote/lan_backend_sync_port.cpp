#include "data_remote/lan_backend_sync_port.h"

#include <QString>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include <nlohmann/json.hpp>
#include "data_remote/sync_response_readers.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_trust_refusal.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace {

std::optional<std::string> headerValue(const HttpRemoteBackend::Headers& headers, std::string_view name) {
    try {
        return LanRequestProof::singleHeader(headers, name);
    } catch (const StateError&) {
        return std::nullopt;
    }
}

// The code of a refusal body ({"error": {"code": ...}}), or empty.
std::string refusalCode(const std::string& body) {
    try {
        const JsonMap refusal = json::parse(body);
        const JsonMap* error = refusal.is_object() && refusal.contains("error") ? &refusal["error"] : nullptr;
        if (!error || !error->is_object()) return {};
        const JsonMap code = error->value("code", JsonMap());
        return code.is_string() ? code.get<std::string>() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Whether an unsigned refusal, read as the sync engine will read it, would name a withdrawn pairing: by its codes,
// or anywhere in the text a failed task keeps.
bool namesTrustRefusal(const HttpRemoteBackend::ReceivedAnswer& answer) {
    try {
        const RemoteSyncRejectedException refusal =
            buildSyncRejectedException(headerValue(answer.headers, "x-request-id"),
                                       sync_wire::decodeResponseObject(answer.body), answer.statusCode, answer.uri);
        return isLanTrustRefusal(refusal) || mentionsLanTrustRefusal(refusal.what());
    } catch (const std::exception&) {
        // Unreadable as a refusal: it fails as such, with a text of its own.
        return false;
    }
}

}  // namespace

void LanBackendSyncPort::checkAnswer(const std::string& token, const HttpRemoteBackend::Headers& sent,
                                     const HttpRemoteBackend::ReceivedAnswer& answer) {
    const std::optional<std::string> nonce = headerValue(sent, LanRequestProof::kNonceHeader);
    const std::optional<std::string> signature = headerValue(answer.headers, LanRequestProof::kAnswerSignatureHeader);
    const bool success = answer.statusCode >= 200 && answer.statusCode <= 299;
    if (!success && !signature) {
        // The HTTP stack sends a request again, proof and all, when a kept-alive connection closed before its
        // answer; the Main register then took the first copy and refuses the second. The first answer is lost,
        // not refused: back off and find the receipt.
        const std::string code = refusalCode(answer.body);
        if (answer.statusCode == 409 && code == "LAN_PROOF_REPLAYED") {
            throw RemoteTransportException("LAN answer was lost before it arrived.", answer.uri, false);
        }
        // Anybody on the network can send an unsigned trust refusal: it settles nothing about the pairing.
        if (namesTrustRefusal(answer)) {
            throw RemoteTransportException("LAN refusal is not signed by the Main register.", answer.uri, false);
        }
        return;
    }
    if (!nonce || !LanRequestProof::answerIsSigned(token, *nonce, static_cast<int>(answer.statusCode), answer.body,
                                                   signature)) {
        throw RemoteTransportException("LAN answer is not signed by the Main register.", answer.uri, false);
    }
}

std::shared_ptr<HttpRemoteBackend> LanBackendSyncPort::backendFor(const LanClientCredential& credential,
                                                                  const Clock& clock,
                                                                  std::chrono::milliseconds timeout) {
    QUrl base;
    base.setScheme("http");
    base.setHost(QString::fromStdString(credential.host));
    base.setPort(static_cast<int>(credential.port));
    const std::string token = credential.token;
    auto sign = [token, &clock](const std::string& method, const std::string& uri, const std::string& body) {
        return LanRequestProof::headersFor(body, method, token, uri, clock);
    };
    auto check = [token](const HttpRemoteBackend::Headers& sent, const HttpRemoteBackend::ReceivedAnswer& answer) {
        checkAnswer(token, sent, answer);
    };
    return std::make_shared<HttpRemoteBackend>(base, HttpRemoteBackend::Headers{{"accept", "application/json"}}, sign,
                                               check, timeout);
}

LanBackendSyncPort::LanBackendSyncPort(const LanClientCredential& credential, const Clock& clock)
    : _backend(backendFor(credential, clock)) {}

LanBackendSyncPort::LanBackendSyncPort(std::shared_ptr<HttpRemoteBackend> backend) : _backend(std::move(backend)) {}

RemoteSyncRequest LanBackendSyncPort::pushRequestFor(const SyncTask& task) const {
    return RemoteSyncRequest::fromTaskLocalScope(task);
}

QCoro::Task<RemotePullResponse> LanBackendSyncPort::pull(RemotePullRequest request) {
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    co_return co_await backend->pull(std::move(request));
}

QCoro::Task<RemotePullResponse> LanBackendSyncPort::pullCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    // A drain that stops aborts the page it asked for ahead instead of leaving the Main register to answer it.
    QCoro::Task<RemotePullResponse> pulling = backend->pull(std::move(request), cancellation);
    RemotePullResponse page = co_await std::move(pulling);
    if (cancellation) cancellation->throwIfCancelled();
    co_return page;
}

QCoro::Task<SyncPushResult> LanBackendSyncPort::pushTaskCancellable(
    SyncTask task, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    const RemoteSyncRequest request = pushRequestFor(task);
    QCoro::Task<RemotePushResponse> pushing = backend->push(request, cancellation);
    const RemotePushResponse response = co_await std::move(pushing);
    if (cancellation) cancellation->throwIfCancelled();
    co_return SyncPushResult{.syncedAt = response.syncedAt,
                             .responseBody = response.body,
                             .receiptId = response.receiptId,
                             .statusCode = response.statusCode};
}

QCoro::Task<RemoteReceiptListResponse> LanBackendSyncPort::listReceiptsCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    QCoro::Task<RemoteReceiptListResponse> listing = backend->listReceipts(std::move(request), cancellation);
    RemoteReceiptListResponse page = co_await std::move(listing);
    if (cancellation) cancellation->throwIfCancelled();
    co_return page;
}

}  // namespace pos
