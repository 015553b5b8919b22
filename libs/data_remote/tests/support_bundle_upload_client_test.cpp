/*
 * Exercises the support bundle upload over HTTP against an in-process fake cloud, with real files
 * in a temporary folder. Each test writes a bundle, builds a port from settingsFor(), runs the
 * upload to its end and then reads what the cloud recorded. The tests cover the packed archive and
 * its JSON envelope, the choice of token and the failure texts. The cloud keeps its requests for
 * the length of a test, so checks pick one by position or take the last.
 */
#include "data_remote/support_bundle_upload_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_remote/file_system_exception.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "data_remote/tests/failure_text.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

const QString kUploadPath = QString::fromLatin1(FakeCloud::kSupportUploadPath);

class SupportBundleUploadTest : public ::testing::Test {
protected:
    // Creates missing parent folders first, as QFile does not. The assertion leaves only this
    // helper, so the calling test carries on after a failed open. The file is closed, and its
    // bytes flushed, when the QFile goes out of scope.
    void writeFile(const QString& relative, const QByteArray& bytes) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A loaded machine can take seconds over an ordinary upload: only the late-answer case asks for a short time-out.
    HttpSupportBundleUploadPort::Settings settingsFor(const FakeCloud& target,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        // Only the upload address follows the target; the API base stays on the fixture's cloud.
        // Passing a second FakeCloud therefore gives an upload address on another origin than the
        // API.
        QUrl upload = target.baseUrl();
        upload.setPath(kUploadPath);
        return {.uploadUri = upload, .apiBaseUri = cloud.baseUrl(), .timeout = timeout};
    }
    // The blank email and the padded note are deliberate input: the first test expects no email
    // key in the body and the note without its outer spaces.
    SupportBundleUploadRequest requestFor(const QString& path) {
        return SupportBundleUploadRequest{.tenantId = "ct_1",
                                          .storeId = "cs_1",
                                          .branchId = "cb_1",
                                          .deviceId = "cd_1",
                                          .bundlePath = path.toStdString(),
                                          .supportCaseId = "case_7",
                                          .notifyEmail = "  ",
                                          .note = " Uploaded from desktop Recovery tools after explicit manager action. ",
                                          .manifest = JsonMap{{"files", 3}}};
    }
    template <class Call>
    static std::string failureOf(Call call) {
        return test::failureTextOf(call);
    }

    // Declared before the cloud so that the Qt application exists when the cloud is constructed.
    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    QTemporaryDir dir;
};

TEST_F(SupportBundleUploadTest, AFolderIsPackedAsASortedZipAndUploaded) {
    writeFile("bundle-42/summary.json", R"({"ok":true})");
    writeFile("bundle-42/logs/b.log", QByteArray(20'000, 'b'));
    writeFile("bundle-42/logs/a.log", "first");
    writeFile("bundle-42/db/queue.csv", "id,status\n");
    // The link sits inside the folder but is absent from the archive listing expected below, so
    // links are left out of the bundle.
    ASSERT_TRUE(QFile::link(dir.filePath("bundle-42/summary.json"), dir.filePath("bundle-42/zz-link.json")));
    HttpSupportBundleUploadPort port(settingsFor(cloud));
    const SupportBundleUploadResult result =
        test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("bundle-42"))));

    // The expected key list is not alphabetical, so comparing vectors fixes the order of the
    // fields as well as their names.
    const JsonMap sent = cloud.requestsTo(kUploadPath).at(0).json();
    std::vector<std::string> keys;
    for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"tenantId", "storeId", "branchId", "deviceId", "supportBundleId",
                                              "supportCaseId", "fileName", "sizeBytes", "checksumSha256",
                                              "contentBase64", "manifest", "notes"}));
    EXPECT_EQ(sent["fileName"], "bundle-42.zip");
    EXPECT_EQ(sent["notes"], "Uploaded from desktop Recovery tools after explicit manager action.");
    // The id is "support_", 14 digits, then two groups of 12 lowercase hex digits, joined by
    // underscores. The anchors refuse any extra text, and the storage key is checked against this
    // same id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^support_\d{14}_[0-9a-f]{12}_[0-9a-f]{12}$)"))
                    .match(QString::fromStdString(result.supportBundleId))
                    .hasMatch())
        << result.supportBundleId;
    EXPECT_EQ(result.supportCaseId, "case_7");
    EXPECT_EQ(result.storageKey, "support/" + result.supportBundleId + ".zip");
    EXPECT_FALSE(result.emailQueued);
    const QByteArray archive = cloud.supportBundles().at(result.supportBundleId);
    EXPECT_EQ(result.sizeBytes, archive.size()) << "a size given as text is read as a number";
    EXPECT_EQ(cloud.requestsTo(kUploadPath).at(0).header("authorization"), "") << "no token, no sign-in";
    EXPECT_EQ(cloud.requestsTo(kUploadPath).at(0).header("x-support-upload-token"), "");

    // The received bytes go to disk so that the unzip program, which must be installed, judges
    // them independently of the packing code. The file is closed before unzip reads it, otherwise
    // buffered bytes could be missing.
    const QString zipPath = dir.filePath("received.zip");
    QFile zip(zipPath);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(archive);
    zip.close();
    QProcess test;
    // With -t unzip extracts in memory and checks each entry's CRC, so exit code 0 covers the
    // contents and not only the directory.
    test.start("unzip", {"-t", zipPath});
    ASSERT_TRUE(test.waitForFinished(30'000));
    EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardOutput().toStdString();
    QProcess list;
    // With -Z1 the output is one entry name per line, in archive order. Names are relative to the
    // bundle folder, and b.log was written before a.log, so the expected order comes from sorting
    // and not from creation.
    list.start("unzip", {"-Z1", zipPath});
    ASSERT_TRUE(list.waitForFinished(30'000));
    EXPECT_EQ(list.readAllStandardOutput().toStdString(), "db/queue.csv\nlogs/a.log\nlogs/b.log\nsummary.json\n");

    // An archive file goes as it is, under its own name; an empty folder as an empty archive.
    writeFile("ready.zip", archive);
    test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("ready.zip"))));
    // Position 1 is the second upload of this test; the empty folder below is position 2.
    const JsonMap ready = cloud.requestsTo(kUploadPath).at(1).json();
    EXPECT_EQ(ready["fileName"], "ready.zip");
    EXPECT_EQ(ready["contentBase64"], archive.toBase64().toStdString());
    QDir().mkpath(dir.filePath("empty"));
    test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("empty"))));
    // A ZIP without entries is just its end record: 4 signature bytes and 18 zero bytes, 22 in
    // all.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(
                  cloud.requestsTo(kUploadPath).at(2).json()["contentBase64"].get<std::string>())),
              QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("gone")))); }),
              "Support bundle file or directory does not exist.");
}

TEST_F(SupportBundleUploadTest, TokensSignInAndWhereTheDeviceTokenMayGo) {
    writeFile("b/x.txt", "x");
    const QString bundle = dir.filePath("b");
    FakeCloud elsewhere;  // another port: another origin

    // Each row sets the tokens, whether there is a sign-in, and whether the upload goes to the
    // other origin. An upload token is trimmed and wins, even on a foreign origin. The device
    // token goes out on the API's own origin but is withheld from a foreign one: row two sends
    // "dev-tok", row three sends nothing. Row four is row three plus a sign-in, whose token is
    // then used.
    const struct {
        std::string uploadToken;
        std::string deviceToken;
        bool credentials;
        bool foreign;
        std::string expected;  // the token the upload carries, or "" for none
    } cases[] = {
        {" upload-tok ", "dev-tok", false, true, "upload-tok"},
        {"", "dev-tok", false, false, "dev-tok"},
        {"", "dev-tok", false, true, ""},
        {"", "dev-tok", true, true, "account-token"},
        {"", "", false, false, ""},
    };
    for (const auto& c : cases) {
        FakeCloud& target = c.foreign ? elsewhere : cloud;
        HttpSupportBundleUploadPort::Settings settings = settingsFor(target);
        settings.accessToken = c.uploadToken;
        settings.deviceSyncToken = c.deviceToken;
        if (c.credentials) {
            settings.credentials = RemoteAuthCredentials{.tenantId = "ct_1",
                                                         .email = FakeCloud::kRecoveryEmail,
                                                         .password = FakeCloud::kRecoveryPassword,
                                                         .deviceId = "cd_1"};
        }
        HttpSupportBundleUploadPort port(settings);
        test::runTask(port.uploadSupportBundle(requestFor(bundle)));
        // Earlier rows have left requests on the same cloud, so the last one belongs to this row.
        const test::FakeRequest sent = target.requestsTo(kUploadPath).back();
        EXPECT_EQ(sent.header("x-support-upload-token").toStdString(), c.expected);
        // The same token travels in both headers; with no token, both read as empty.
        EXPECT_EQ(sent.header("authorization").toStdString(), c.expected.empty() ? "" : "Bearer " + c.expected);
    }

    HttpSupportBundleUploadPort::Settings refused = settingsFor(cloud);
    refused.credentials = RemoteAuthCredentials{.tenantId = "ct_1", .email = "x@y.example", .password = "wrong"};
    HttpSupportBundleUploadPort port(refused);
    // A refused sign-in ends the call with its own message and status, distinct from an upload
    // failure.
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(bundle))); }),
              "Support upload login failed with HTTP 401.");
    // The scripted answer has status 200 but names its field "token", so success of the sign-in
    // alone is not enough: accessToken must be there.
    cloud.scriptNext("/api/auth/login", FakeAnswer::json(200, JsonMap{{"token", "t"}}));
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(bundle))); }),
              "Support upload login did not return accessToken.");
}

TEST_F(SupportBundleUploadTest, RefusedDroppedAndLateUploadsFailOnce) {
    writeFile("b/x.txt", "x");
    // Short against the 5 s delay below, so the late answer always loses.
    HttpSupportBundleUploadPort port(settingsFor(cloud, std::chrono::milliseconds(400)));
    // The HTML page is not quoted in the failure; only the status is.
    cloud.scriptNext(kUploadPath, FakeAnswer::text(413, "<html>too big</html>", "text/html"));
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("b")))); }),
              "Support bundle upload failed with HTTP 413.");
    cloud.faultNext(kUploadPath, {test::Fault::drop});
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("b")))); }), "transport");
    // The answer comes after 5 s while the port waits 400 ms, giving the time-out text instead of
    // the one for a dropped connection.
    cloud.faultNext(kUploadPath, {test::Fault::delay, std::chrono::seconds(5)});
    EXPECT_EQ(failureOf([&] { test::runTask(port.uploadSupportBundle(requestFor(dir.filePath("b")))); }), "timed out");
    // Three calls and three requests: a refusal, a drop and a time-out each cost one attempt, with
    // no retry behind them.
    EXPECT_EQ(cloud.requestsTo(kUploadPath).size(), 3u);
    EXPECT_TRUE(QFile::exists(dir.filePath("b/x.txt"))) << "the local bundle stays";
}

}  // namespace
}  // namespace pos
