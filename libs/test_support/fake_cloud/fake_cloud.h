#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core_domain/json.h"
#include "test_support/fake_cloud/fault_schedule.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace pos::test {

// One request as the fake received it.
struct FakeRequest {
    QByteArray method;
    // Path and query exactly as sent, e.g. "/api/sync/pull?tenantId=T%201&limit=200".
    QString target;
    QString path;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, any letter case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    JsonMap json() const;
};

// What the fake answers.
struct FakeAnswer {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sent without Content-Length, the end marked by closing the connection (a body of any length).
    bool closeWithoutLength = false;

    static FakeAnswer json(int status, const JsonMap& body,
                           std::vector<std::pair<QByteArray, QByteArray>> headers = {});
    // A body sent as is (malformed JSON, an HTML error page), with its content type.
    static FakeAnswer text(int status, QByteArray body, QByteArray contentType = "application/json");
};

// The shop's cloud as a real HTTP server on a loopback address, for every suite that talks to it: a table of
// routes (method and path below /api), a log of every request, answers scripted per route, and a seeded fault
// schedule that drops, delays and repeats answers. Sync routes are built in: pull, push and receipt list over an
// in-memory log whose receipts pass the client's evidence checks. Other suites add their routes with route().
class FakeCloud {
public:
    using Handler = std::function<FakeAnswer(const FakeRequest&)>;
    // The body shapes a refusal may take.
    enum class RefusalShape { flat, errorObject, messageObject };

    // Listens on the given loopback address (127.0.0.2 by default: the controller counts 127.0.0.1 and
    // localhost as this computer only) on a free port. Make the Qt application first.
    explicit FakeCloud(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.2")));
    // The same over TLS with this certificate and key.
    struct Tls {
        QSslCertificate certificate;
        QSslKey key;
    };
    FakeCloud(const QHostAddress& address, const Tls& tls);
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // "http://<address>:<port>/api" ("https" over TLS).
    QUrl baseUrl() const;

    quint16 port() const { return _port; }

    // Route table. A request without a route is answered 404 with code "Route-Not-Found".
    void route(const QByteArray& method, const QString& path, Handler handler);
    // The next request to that path gets this answer instead of its handler's (refusals, malformed bodies).
    void scriptNext(const QString& path, FakeAnswer answer);
    // The next request to that path gets this fault (drop, delay or repeat) instead of a drawn one.
    void faultNext(const QString& path, FaultDecision fault);
    void setFaultSchedule(const FaultSchedule& schedule);
    // The next upload to that path that the fake reads as it arrives (a backup upload opening its connection, over
    // plain HTTP) loses its connection once this many body bytes are in: a link lost mid-upload. Nothing is logged.
    void cutBodyNext(const QString& path, qint64 bodyBytes) { _bodyCuts[path].push_back(bodyBytes); }
    // Called with each request as it arrives, before it is answered.
    void onRequest(std::function<void(const FakeRequest&)> observer) { _observer = std::move(observer); }

    const std::vector<FakeRequest>& requests() const { return _requests; }
    std::vector<FakeRequest> requestsTo(const QString& path) const;
    // Answers still waiting behind a delay.
    std::size_t pendingAnswers() const { return _delayed.size(); }
    // Of those, the ones whose client still holds its connection open for the answer (it has not aborted).
    std::size_t awaitedAnswers() const;
    // Sends every delayed answer now, so a test decides when a slow answer arrives.
    void releaseDelayed();

    // A refusal body of the given shape; with an operation id it also carries "requestId".
    static JsonMap refusalBody(RefusalShape shape, const std::string& code, const std::string& message,
                               std::optional<bool> retryable = std::nullopt);

    // --- Sync -----------------------------------------------------------------------------------------------------
    // How often the fake applied each idempotency key (a repeat push is a "DUPLICATE", not applied again).
    const std::map<std::string, int>& appliedCounts() const { return _applied; }
    // The next push of this key is recorded as a conflict: a "CONFLICT" receipt.
    void scriptConflict(const std::string& idempotencyKey) { _conflictKeys.insert(idempotencyKey); }
    // Items the pull route serves, in revision order; each needs a "revision" (whole number as text). The route
    // answers pages after sinceRevision, or after a cursor it issued ("c<revision>"; another is refused 400
    // "Invalid-Cursor"), each page's nextRevision that of its last item and posSync.materializedPull true.
    std::vector<JsonMap>& pullItems() { return _pullItems; }
    // Adds an item to the pull log with the next revision; returns that revision.
    std::int64_t appendPullItem(JsonMap item);
    // From now on, each push applied (not a repeat, not a conflict) of a record the tills share also joins the
    // pull log, as a server shared by several registers of one shop serves them each other's changes.
    void relayAppliedPushes() { _relayPushes = true; }
    // The most items one pull page holds, whatever the request's limit (as a server with a smaller page).
    void setPullPageSize(std::int64_t items) { _pullPageSize = items; }
    // The business-settings object every pull page carries (none when unset).
    std::optional<JsonMap>& businessSettings() { return _businessSettings; }
    // Stored receipts by idempotency key.
    const std::map<std::string, JsonMap>& receipts() const { return _receipts; }

    // --- Support sessions -------------------------------------------------------------------------------------------
    struct SupportSession {
        JsonMap session;
        JsonMap actor;
        std::string controlCredential;
        bool redeemed = false;
        // What redeem would have said; status and end answer the live state from here.
        std::string status = "ACTIVE";
    };
    // A one-time credential that redeems to this session (its "id" is the key) and actor, with a control credential
    // of the authority's form. Redeeming it twice is refused 409.
    std::string issueSupportCredential(JsonMap session, JsonMap actor);
    std::map<std::string, SupportSession>& supportSessions() { return _supportSessions; }
    // The authority's clock, as status answers carry it.
    std::string supportServerTime = "2024-06-01T09:00:00.000Z";

    // --- Onboarding ------------------------------------------------------------------------------------------------
    // The answer of a successful provisioning or duplicate resolution: cloud ids under "mapping" and a token.
    static JsonMap onboardingMapping();

    // --- Shop recovery ---------------------------------------------------------------------------------------------
    // Sign-in accepts this account only; it recovers tenant "ct_1", store "cs_1", branch "cb_1".
    static constexpr const char* kRecoveryEmail = "owner@adwoa.example";
    static constexpr const char* kRecoveryPassword = "correct horse";

    // --- Cloud backups ---------------------------------------------------------------------------------------------
    struct StoredBackup {
        std::string fileName;
        // The manifest's JSON text.
        std::string manifest;
        QByteArray bytes;
        // The bytes' SHA-256, taken once at upload; one a test stores without it is hashed when asked.
        std::string checksumSha256{};
    };
    // Snapshots by id, as uploaded (or stored by a test); listed in id order.
    std::map<std::string, StoredBackup>& backups() { return _backups; }
    // The download answer of a stored snapshot, with its verification headers.
    FakeAnswer backupDownloadAnswer(const std::string& backupSnapshotId) const;

    // --- Support bundles -------------------------------------------------------------------------------------------
    // POST target of the support upload; the archive bytes received by bundle id.
    static constexpr const char* kSupportUploadPath = "/api/support-bundles/upload";
    std::map<std::string, QByteArray>& supportBundles() { return _supportBundles; }

    // --- Hotel -----------------------------------------------------------------------------------------------------
    // The hotel API below /api: GET /policy/session answers {"desktopHotel": desktopHotel}; POST
    // /domain/hotel/folios/pos/targets answers {"rows": targets}; a list path answers its listAnswers entry (an
    // empty page when none); any other POST below /domain/hotel/ is a write, applied once per "idempotencyKey"
    // (a repeat gets the stored answer). A posting to /domain/hotel/folios/pos/post is confirmed from the target
    // of its folioId.
    struct Hotel {
        JsonMap desktopHotel = JsonMap::object();
        JsonMap targets = JsonMap::array();
        std::map<std::string, JsonMap> listAnswers;
        // How often each idempotency key was applied, and the answer it got.
        std::map<std::string, int> applied;
        std::map<std::string, JsonMap> answers;
        // Writes in the order they were applied: path and body.
        std::vector<std::pair<std::string, JsonMap>> writes;
    };
    Hotel& hotel() { return _hotel; }
    // A policy granting every hotel right for this boundary, with the module enabled.
    static JsonMap hotelPolicyFor(const JsonMap& boundary);
    // An active stay with an open folio, in the targets' wire form.
    static JsonMap hotelTarget(const std::string& folioId, const std::string& roomNumber, const std::string& stayId);
    // Routes every request whose path begins with `prefix` (and has no route of its own) to the handler.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);

    // Where an answer is written: the HTTP server's responder, or a connection the fake reads itself.
    class AnswerSink;

private:
    class StreamingListener;
    struct Decision {
        FakeAnswer answer;
        FaultDecision fault;
    };
    // Logs the request, then picks its answer (scripted, routed or 404) and its fault.
    Decision _decide(const FakeRequest& request);
    void _deliver(std::shared_ptr<AnswerSink> sink, Decision decision);
    // Where the part of a streamed body that is hashed on arrival begins, read from the body's first bytes; none
    // while too few are in.
    using DigestStart = std::function<std::optional<qint64>(const QByteArray& start)>;
    // Over plain HTTP, a POST to this path that opens a connection has its body read as it arrives (large
    // uploads), and hashed from `digestStart` on; elsewhere the HTTP server reads it.
    void _streamBodiesOf(const QString& path, DigestStart digestStart);
    // The SHA-256 of a streamed body from `from` on, taken as it arrived.
    struct ArrivalDigest {
        qint64 from = 0;
        std::string sha256Hex;
    };
    // A request read whole by the streaming listener, answered on its own connection, which then closes.
    void _handleStreamed(QTcpSocket* socket, FakeRequest request, std::optional<ArrivalDigest> digest);
    void _installHotelRoutes();
    FakeAnswer _hotelWrite(const FakeRequest& request);
    FakeCloud(const QHostAddress& address, const std::optional<Tls>& tls);
    void _installBackupRoutes();
    void _installSupportRoutes();
    FakeAnswer _redeemSupport(const FakeRequest& request);
    FakeAnswer _supportSessionState(const FakeRequest& request, bool end);
    void _installSupportBundleRoutes();
    FakeAnswer _uploadBackup(const FakeRequest& request);
    void _installOnboardingRoutes();
    void _installRecoveryRoutes();
    void _handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void _installSyncRoutes();
    FakeAnswer _push(const FakeRequest& request);
    FakeAnswer _listReceipts(const FakeRequest& request);
    FakeAnswer _pull(const FakeRequest& request);
    std::string _nextProcessedAt();
    void _answerDelayed(std::uint64_t id);

    std::unique_ptr<QHttpServer> _server;
    QHostAddress _address;
    quint16 _port = 0;
    bool _tls = false;
    std::map<std::pair<QByteArray, QString>, Handler> _routes;
    std::vector<std::tuple<QByteArray, QString, Handler>> _prefixRoutes;
    Hotel _hotel;
    std::map<QString, std::deque<FakeAnswer>> _scripted;
    std::map<QString, std::deque<FaultDecision>> _scriptedFaults;
    std::map<QString, std::deque<qint64>> _bodyCuts;
    std::map<QString, FakeAnswer> _lastAnswers;
    std::optional<FaultDraw> _faults;
    std::function<void(const FakeRequest&)> _observer;
    std::vector<FakeRequest> _requests;
    // Plain HTTP only: a backup upload is read here as it arrives instead of by the HTTP server.
    StreamingListener* _listener = nullptr;
    // Set while a streamed request is handled.
    std::optional<ArrivalDigest> _arrivalDigest;
    struct Delayed {
        std::shared_ptr<AnswerSink> sink;
        QPointer<QTcpSocket> socket;
        FakeAnswer answer;
        std::unique_ptr<QTimer> timer;
    };
    std::map<std::uint64_t, Delayed> _delayed;
    std::uint64_t _delayCounter = 0;

    std::map<std::string, int> _applied;
    std::map<std::string, JsonMap> _receipts;
    std::set<std::string> _conflictKeys;
    std::vector<JsonMap> _pullItems;
    bool _relayPushes = false;
    std::optional<JsonMap> _businessSettings;
    std::map<std::string, StoredBackup> _backups;
    std::map<std::string, QByteArray> _supportBundles;
    std::int64_t _pullPageSize = 0;
    std::int64_t _receiptCounter = 0;

    std::map<std::string, SupportSession> _supportSessions;
    std::map<std::string, std::string> _oneTimeCredentials;
};

}  // namespace pos::test
