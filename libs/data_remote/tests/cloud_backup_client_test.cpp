#include "data_remote/cloud_backup_client.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QFile>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_remote/file_system_exception.h"
#include "data_remote/streamed_exchange.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "data_remote/tests/failure_text.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/release_feed/fake_release_feed.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

const QString kUpload = QStringLiteral("/api/domain/backup-snapshots/device-upload-binary");
const QString kList = QStringLiteral("/api/domain/backup-snapshots/device-list");
const QString kDownload = QStringLiteral("/api/domain/backup-snapshots/device-download-binary");

QByteArray backupBytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 251);
    return bytes;
}

class CloudBackupTest : public ::testing::Test {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    CloudBackupSnapshotUploadRequest uploadOf(const QString& path, std::string token = "dev-token") {
        return CloudBackupSnapshotUploadRequest{.tenantId = "ct_1",
                                                .storeId = "cs_1",
                                                .branchId = "cb_1",
                                                .deviceId = "cd_1",
                                                .backupFilePath = path.toStdString(),
                                                .backupSnapshotId = "snap_1",
                                                .manifest = JsonMap{{"backupFileName", "pos.db"}},
                                                .backupType = "verified",
                                                .note = "   ",
                                                .deviceAccessToken = std::move(token)};
    }
    CloudBackupSnapshotDownloadRequest downloadTo(const QString& path, std::string id = "snap_1") {
        return CloudBackupSnapshotDownloadRequest{.tenantId = "ct_1",
                                                  .storeId = "cs_1",
                                                  .branchId = "cb_1",
                                                  .deviceId = "cd_1",
                                                  .backupSnapshotId = std::move(id),
                                                  .destinationPath = path.toStdString(),
                                                  .deviceAccessToken = "dev-token"};
    }
    // Stores a snapshot at the fake as if uploaded earlier.
    QByteArray seed(int size = 70'000) {
        const QByteArray bytes = backupBytes(size);
        cloud.backups()["snap_1"] = {.fileName = "pos.db", .manifest = R"({"exportedAt":"x"})", .bytes = bytes};
        return bytes;
    }
    template <class Call>
    static std::string failureOf(Call call) {
        return test::failureTextOf(call);
    }

    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    QTemporaryDir dir;
    // The client's own limits: a loaded machine never turns a slow answer into a timeout here. Tests about
    // timeouts use an impatient client of their own.
    HttpCloudBackupPort port{cloud.baseUrl(), ""};
};

TEST_F(CloudBackupTest, UploadStreamsTheFramedBodyAndTheSnapshotComesBack) {
    const QByteArray bytes = backupBytes(300'000);
    const QString path = writeFile("pos-backup.db", bytes);
    const CloudBackupSnapshotUploadResult uploaded = test::runTask(port.uploadBackupSnapshot(uploadOf(path)));
    const test::FakeRequest sent = cloud.requestsTo(kUpload).at(0);
    EXPECT_EQ(sent.header("content-type"), "application/vnd.nelbar.backup-framed");
    EXPECT_EQ(sent.header("authorization"), "Bearer dev-token");
    const quint32 length = qFromBigEndian<quint32>(sent.body.constData());
    EXPECT_EQ(sent.header("content-length").toLongLong(), 4 + length + bytes.size());
    EXPECT_EQ(sent.body.mid(4 + length), bytes);
    const std::string checksum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(sent.body.mid(4, length).toStdString(),
              R"({"tenantId":"ct_1","storeId":"cs_1","branchId":"cb_1","deviceId":"cd_1","backupSnapshotId":"snap_1",)"
              R"("fileName":"pos-backup.db","sizeBytes":300000,"checksumSha256":")" +
                  checksum + R"(","backupType":"verified","manifest":{"backupFileName":"pos.db"}})");
    EXPECT_EQ(uploaded.storageKey, "backups/snap_1.db");
    EXPECT_EQ(uploaded.checksumSha256, checksum);
    EXPECT_EQ(uploaded.sizeBytes, 300'000);
    EXPECT_EQ(uploaded.uploadedAt, DateTime::utc(2026, 3, 3, 12));

    const QString restored = dir.filePath("restore/staging/pos.db");
    const CloudBackupSnapshotDownloadResult downloaded = test::runTask(port.downloadBackupSnapshot(downloadTo(restored)));
    EXPECT_EQ(downloaded.destinationPath, restored.toStdString());
    EXPECT_EQ(downloaded.fileName, "pos-backup.db");
    EXPECT_EQ(downloaded.checksumSha256, checksum);
    EXPECT_EQ(downloaded.fileSizeBytes, 300'000);
    EXPECT_EQ(downloaded.manifest, (JsonMap{{"backupFileName", "pos.db"}}));
    QFile file(restored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CloudBackupTest, MetadataLimitAndAuthenticationAreCheckedBeforeConnecting) {
    const QString path = writeFile("small.db", "abc");
    CloudBackupSnapshotUploadRequest request = uploadOf(path);
    request.manifest = JsonMap{{"pad", ""}};
    test::runTask(port.uploadBackupSnapshot(request));
    const quint32 base = qFromBigEndian<quint32>(cloud.requestsTo(kUpload).at(0).body.constData());
    request.manifest = JsonMap{{"pad", std::string(524'288 - base, 'p')}};
    test::runTask(port.uploadBackupSnapshot(request));
    EXPECT_EQ(qFromBigEndian<quint32>(cloud.requestsTo(kUpload).at(1).body.constData()), 524'288u);

    request.manifest = JsonMap{{"pad", std::string(524'288 - base + 1, 'p')}};
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadBackupSnapshot(request)); }),
              "Cloud backup metadata exceeds the framed transport limit.");
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadBackupSnapshot(uploadOf(path, "  "))); }),
              "Cloud backup authentication is not available.");
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadBackupSnapshot(uploadOf(dir.filePath("none.db")))); }),
              "Backup file does not exist.");
    CloudBackupSnapshotDownloadRequest anonymous = downloadTo(dir.filePath("x.db"));
    anonymous.deviceAccessToken = "";
    EXPECT_EQ(failureOf([&] { test::runTask(port.downloadBackupSnapshot(anonymous)); }),
              "Cloud backup authentication is not available.");
    EXPECT_EQ(cloud.requests().size(), 2u) << "nothing else left the register";

    HttpCloudBackupPort withServiceToken(cloud.baseUrl(), " svc ");
    const BackupRequestAuthPlan plan = withServiceToken.resolveBackupRequestAuth("", "/device", "/service");
    EXPECT_EQ(plan.route, "/service");
    EXPECT_EQ(plan.headers.at("x-backup-snapshot-token"), "svc");
}

TEST_F(CloudBackupTest, AFailedUploadSaysWhatWentWrongAndIsNotRetried) {
    // Larger than the client keeps in flight, so a cut link finds it still sending.
    const QString path = writeFile("large.db", backupBytes(6 * 1024 * 1024));
    HttpCloudBackupPort impatient{cloud.baseUrl(), "", std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    const struct {
        std::function<void()> arrange;
        HttpCloudBackupPort* client;
        std::string failure;
    } cases[] = {
        {[&] { cloud.cutBodyNext(kUpload, 64 * 1024); }, &port, "transport"},
        {[&] { cloud.faultNext(kUpload, test::FaultDecision{test::Fault::drop}); }, &port, "transport"},
        {[&] { cloud.faultNext(kUpload, test::FaultDecision{test::Fault::delay, std::chrono::seconds(5)}); },
         &impatient, "timed out"},
        {[&] { cloud.scriptNext(kUpload, FakeAnswer::json(403, JsonMap{{"message", "Backups are off for this shop."}})); },
         &port, "Backups are off for this shop."},
        {[&] { cloud.scriptNext(kUpload, FakeAnswer::text(502, "bad gateway", "text/plain")); }, &port,
         "Cloud backup binary upload failed with HTTP 502."},
        {[&] { cloud.scriptNext(kUpload, FakeAnswer::text(200, "\xff\xfe")); }, &port,
         "Cloud backup service response body is not valid UTF-8."},
        {[&] { cloud.scriptNext(kUpload, FakeAnswer{.status = 201, .body = "{}", .closeWithoutLength = true}); }, &port,
         "(none)"},
        {[&] { cloud.scriptNext(kUpload, FakeAnswer::text(201, QByteArray(2 * 1024 * 1024, ' '))); }, &port,
         "transport"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(failureOf([&] { test::runTask(c.client->uploadBackupSnapshot(uploadOf(path))); }), c.failure);
    }
    // The cut upload never arrived whole, so the fake logged it not at all.
    EXPECT_EQ(cloud.requestsTo(kUpload).size(), std::size(cases) - 1) << "nothing is retried";

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QUrl nowhere(QStringLiteral("http://127.0.0.2:%1/api").arg(closed.serverPort()));
    closed.close();
    HttpCloudBackupPort refused{nowhere, "", std::chrono::seconds(5), std::chrono::seconds(5)};
    EXPECT_EQ(failureOf([&] { test::runTask(refused.uploadBackupSnapshot(uploadOf(path))); }), "transport");
}

// Over TLS the body goes through the encrypted socket, and a server the register does not trust gets nothing.
TEST_F(CloudBackupTest, UploadOverTlsReachesOnlyATrustedServer) {
    test::FakeReleaseFeed tls;
    // More than the client keeps in flight, so the encrypted socket is refilled as it drains.
    const QByteArray bytes = backupBytes(6 * 1024 * 1024 + 7);
    const QString path = writeFile("tls.db", bytes);
    HttpCloudBackupPort secure{tls.server().baseUrl(), ""};
    EXPECT_EQ(failureOf([&] { test::runTask(secure.uploadBackupSnapshot(uploadOf(path))); }), "transport");
    EXPECT_TRUE(tls.server().requestsTo(kUpload).empty());

    struct TrustedForThisTest {
        QSslConfiguration system = QSslConfiguration::defaultConfiguration();
        ~TrustedForThisTest() { QSslConfiguration::setDefaultConfiguration(system); }
    } trusted;
    QSslConfiguration::setDefaultConfiguration(tls.clientSslConfiguration());
    const CloudBackupSnapshotUploadResult uploaded = test::runTask(secure.uploadBackupSnapshot(uploadOf(path)));
    EXPECT_EQ(uploaded.sizeBytes, bytes.size());
    ASSERT_EQ(tls.server().backups().count("snap_1"), 1u);
    EXPECT_EQ(tls.server().backups().at("snap_1").bytes, bytes);
}

TEST_F(CloudBackupTest, DownloadOverTlsStreamsTheWholeSnapshot) {
    test::FakeReleaseFeed tls;
    // More than the bounded read buffer holds, so the encrypted socket is drained and refilled.
    const QByteArray bytes = backupBytes(6 * 1024 * 1024 + 7);
    tls.server().backups()["snap_1"] = {.fileName = "pos.db", .manifest = "{}", .bytes = bytes};
    HttpCloudBackupPort secure{tls.server().baseUrl(), ""};
    const QString restored = dir.filePath("tls-restored.db");
    struct TrustedForThisTest {
        QSslConfiguration system = QSslConfiguration::defaultConfiguration();
        ~TrustedForThisTest() { QSslConfiguration::setDefaultConfiguration(system); }
    } trusted;
    QSslConfiguration::setDefaultConfiguration(tls.clientSslConfiguration());
    EXPECT_EQ(test::runTask(secure.downloadBackupSnapshot(downloadTo(restored))).fileSizeBytes, bytes.size());
    QFile file(restored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST(StreamedExchangeAnswer, IsReadWholeWhateverItsFraming) {
    using State = StreamedExchange::AnswerState;
    const struct {
        QByteArray received;
        bool closed;
        State state;
        int status;
        QByteArray body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false, State::whole, 200, "{}"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}", false, State::incomplete, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}", true, State::incomplete, 0, ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: 1\r\n\r\nx", false, State::whole, 201, "x"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false,
         State::whole, 200, "abcde"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", false, State::incomplete, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::malformed, 0, ""},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\nbad", false, State::incomplete, 0, ""},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\nbad", true, State::whole, 502, "bad"},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, State::whole, 204, ""},
        {"SSH-2.0-x\r\n\r\n", false, State::malformed, 0, ""},
        {"HTTP/1.1 200 O", true, State::malformed, 0, ""},
    };
    for (const auto& c : cases) {
        StreamedExchange::Outcome outcome;
        EXPECT_EQ(StreamedExchange::parseAnswer(c.received, c.closed, outcome), c.state) << c.received.constData();
        EXPECT_EQ(outcome.status, c.status) << c.received.constData();
        if (c.state == State::whole) {
            EXPECT_EQ(outcome.body, c.body) << c.received.constData();
        }
    }
}

TEST_F(CloudBackupTest, ListItemsAreReadTolerantly) {
    cloud.scriptNext(kList, FakeAnswer::text(200, R"({"items":[]})"));
    EXPECT_TRUE(test::runTask(port.listBackupSnapshots({"t", "s", "b", "d", "dev-token"})).empty());
    cloud.scriptNext(kList, FakeAnswer::text(200, R"({"backups":[
        {"backupSnapshotId":"a","sizeBytes":"1024"},
        {"backupSnapshotId":"b","sizeBytes":1024.9,"manifest":{"exportedAt":"2026-01-02T03:04:05Z"}},
        {"sizeBytes":5}, 7,
        {"backupSnapshotId":"c","exportedAt":"2026-02-01T00:00:00+01:00","uploadedAt":"nope"}]})"));
    const auto items = test::runTask(port.listBackupSnapshots({"t", "s", "b", "d", "dev-token"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].sizeBytes, 1024);
    EXPECT_EQ(items[0].exportedAt, DateTime::fromMicros(0));
    EXPECT_EQ(items[1].sizeBytes, 1024);
    EXPECT_EQ(items[1].exportedAt, DateTime::utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(items[2].exportedAt, DateTime::utc(2026, 1, 31, 23));
    EXPECT_EQ(items[2].uploadedAt, items[2].exportedAt);
    cloud.scriptNext(kList, FakeAnswer::text(500, "<html></html>", "text/html"));
    EXPECT_EQ(failureOf([&] { test::runTask(port.listBackupSnapshots({"t", "s", "b", "d", "dev-token"})); }),
              "Cloud backup request failed with HTTP 500.");
}

// The body in chunked framing, in pieces of `piece` bytes, the last chunk and end line included.
QByteArray chunked(const QByteArray& body, qsizetype piece) {
    QByteArray framed;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        framed += QByteArray::number(part.size(), 16) + ";ext=1\r\n" + part + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

FakeAnswer framedChunked(FakeAnswer answer, qsizetype keep = -1) {
    answer.body = chunked(answer.body, 65'537);
    if (keep >= 0) answer.body.truncate(keep);
    answer.headers.emplace_back("Transfer-Encoding", "chunked");
    answer.closeWithoutLength = true;
    return answer;
}

TEST_F(CloudBackupTest, AChunkedDownloadIsDecodedAsItStreams) {
    const QByteArray bytes = seed(300'000);
    cloud.scriptNext(kDownload, framedChunked(cloud.backupDownloadAnswer("snap_1")));
    const QString restored = dir.filePath("chunked.db");
    const CloudBackupSnapshotDownloadResult downloaded = test::runTask(port.downloadBackupSnapshot(downloadTo(restored)));
    EXPECT_EQ(downloaded.fileSizeBytes, 300'000);
    QFile file(restored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CloudBackupTest, AFailedDownloadLeavesNoFile) {
    const QByteArray bytes = seed();
    const FakeAnswer good = cloud.backupDownloadAnswer("snap_1");
    auto variant = [&](auto change) {
        FakeAnswer answer = good;
        change(answer);
        return answer;
    };
    auto setHeader = [](FakeAnswer& answer, const QByteArray& name, const QByteArray& value) {
        for (auto& header : answer.headers) {
            if (header.first == name) header.second = value;
        }
    };
    const struct {
        std::optional<FakeAnswer> answer;
        std::optional<test::FaultDecision> fault;
        std::string failure;
    } cases[] = {
        {variant([](FakeAnswer& a) { a.body += "xx", a.closeWithoutLength = true; }), {},
         "Cloud backup binary download exceeded the verified size."},
        {variant([](FakeAnswer& a) { a.body[100] = static_cast<char>(a.body[100] ^ 1); }), {},
         "Downloaded cloud backup checksum did not match."},
        {variant([](FakeAnswer& a) { a.body.chop(3), a.closeWithoutLength = true; }), {},
         "Cloud backup binary download ended before the verified size was received."},
        {variant([&](FakeAnswer& a) { setHeader(a, "x-corvanstel-backup-size-bytes", "69999"); }), {},
         "Cloud backup binary metadata did not match the verified service list."},
        {variant([&](FakeAnswer& a) { setHeader(a, "content-type", "text/plain"); }), {},
         "Cloud backup binary download returned an unexpected media type."},
        {variant([](FakeAnswer& a) { a.body.chop(1); }), {},
         "Cloud backup binary content length did not match the verified size."},
        {FakeAnswer::json(403, JsonMap{{"message", "Device is not allowed to restore."}}), {},
         "Device is not allowed to restore."},
        {FakeAnswer::text(502, "bad gateway", "text/plain"), {}, "Cloud backup binary download failed with HTTP 502."},
        {variant([](FakeAnswer& a) {
             a.headers.emplace_back("Content-Length", QByteArray::number(a.body.size()));
             a.body.truncate(a.body.size() / 2);
         }),
         test::FaultDecision{test::Fault::drop}, "transport"},
        {{}, test::FaultDecision{test::Fault::delay, std::chrono::seconds(5)}, "timed out"},
        // Cut mid-body: the declared length never arrives.
        {variant([](FakeAnswer& a) {
             a.headers.emplace_back("Content-Length", QByteArray::number(a.body.size()));
             a.body.truncate(a.body.size() / 2);
             a.closeWithoutLength = true;
         }),
         {}, "transport"},
        // Chunked and cut inside a chunk, and between chunks before the last one.
        {framedChunked(good, 50'000), {}, "transport"},
        {framedChunked(good, 65'537 + 12), {}, "transport"},
        {variant([](FakeAnswer& a) { a = framedChunked(a), a.body.replace(0, 5, "zz;\r\n"); }), {}, "transport"},
        // Refusals are read whole and small; a redirect is not followed.
        {FakeAnswer{.status = 302, .headers = {{"Location", "/api/elsewhere"}}, .body = "{}"}, {},
         "Cloud backup binary download failed with HTTP 302."},
        {FakeAnswer::text(500, QByteArray(1024 * 1024 + 1, 'x'), "text/plain"), {}, "transport"},
        {variant([](FakeAnswer& a) { a.headers.emplace_back("x-padding", QByteArray(70 * 1024, 'p')); }), {},
         "transport"},
    };
    const QString destination = dir.filePath("staging/restore.db");
    HttpCloudBackupPort impatient{cloud.baseUrl(), "", std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    for (const auto& c : cases) {
        if (c.answer) cloud.scriptNext(kDownload, *c.answer);
        if (c.fault) cloud.faultNext(kDownload, *c.fault);
        HttpCloudBackupPort& client = c.failure == "timed out" ? impatient : port;
        EXPECT_EQ(failureOf([&] { test::runTask(client.downloadBackupSnapshot(downloadTo(destination))); }),
                  c.failure);
        EXPECT_FALSE(QFile::exists(destination)) << c.failure;
    }
    EXPECT_EQ(cloud.requestsTo(kDownload).size(), std::size(cases)) << "nothing is retried";
    EXPECT_EQ(failureOf([&] { test::runTask(port.downloadBackupSnapshot(downloadTo(destination))); }), "(none)");
}

TEST_F(CloudBackupTest, DestinationAndServiceListGuardTheDownload) {
    seed();
    const QString existing = writeFile("existing.db", "keep me");
    EXPECT_EQ(failureOf([&] { test::runTask(port.downloadBackupSnapshot(downloadTo(existing))); }),
              "Cloud backup destination already exists.");
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");

    EXPECT_EQ(failureOf([&] { test::runTask(port.downloadBackupSnapshot(downloadTo(dir.filePath("a.db"), "snap_9"))); }),
              "Requested cloud backup is not present in the verified service list.");
    cloud.scriptNext(kList, FakeAnswer::text(200, R"({"backups":[{"backupSnapshotId":"snap_1","sizeBytes":0}]})"));
    EXPECT_EQ(failureOf([&] { test::runTask(port.downloadBackupSnapshot(downloadTo(dir.filePath("b.db")))); }),
              "Cloud backup binary metadata did not match the verified service list.");
    EXPECT_FALSE(QFile::exists(dir.filePath("b.db")));
}

}  // namespace
}  // namespace pos
