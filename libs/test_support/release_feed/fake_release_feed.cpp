/*
 * Serves a signed release feed through a FakeCloud with TLS. manifestDocument describes a bundle,
 * sign puts in a signature made with the key pair from the constructor, and publish routes the
 * manifest and the bundle to the paths that its channel and version give. Each artifact request
 * then takes one fault from the queue, and _artifactAnswer shapes status, content range and body
 * by it.
 */
#include "test_support/release_feed/fake_release_feed.h"

#include <sodium.h>

#include <QFile>
#include <QSslKey>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"

namespace pos::test {

namespace {

QByteArray readTestData(const char* name) {
    QFile file(QStringLiteral(POS_TEST_SUPPORT_DIR "/release_feed/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing test data ") + name);
    return file.readAll();
}

QSslCertificate testCertificate() { return QSslCertificate(readTestData("test_feed_cert.pem"), QSsl::Pem); }

}  // namespace

FakeReleaseFeed::FakeReleaseFeed()
    : _server(QHostAddress(QStringLiteral("127.0.0.1")),
              FakeCloud::Tls{testCertificate(), QSslKey(readTestData("test_feed_key.pem"), QSsl::Ec, QSsl::Pem)}) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    // libsodium writes through plain pointers and does not grow the strings, so they need their
    // full size first.
    _publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    _secretKey.resize(crypto_sign_SECRETKEYBYTES);
    // Every feed object has a new pair, so a manifest signed by one does not verify against the
    // keyring of another.
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(_publicKey.data()),
                        reinterpret_cast<unsigned char*>(_secretKey.data()));
}

QSslConfiguration FakeReleaseFeed::clientSslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the CA list, leaving only the certificate that the server itself presents.
    configuration.setCaCertificates({testCertificate()});
    return configuration;
}

std::string FakeReleaseFeed::keyringText() const {
    JsonMap keyring = JsonMap::object();
    keyring[kKeyId] = crypto::base64Encode(_publicKey);
    return crypto::base64Encode(json::compact(keyring));
}

QString FakeReleaseFeed::feedPath(DesktopReleaseChannel channel) {
    return QString::fromUtf8(channelPathPrefix(channel).data(), static_cast<qsizetype>(channelPathPrefix(channel).size())) +
           QStringLiteral("linux-x86_64/latest.json");
}

std::string FakeReleaseFeed::artifactName(const std::string& version) {
    return "Nelbar_POS_" + version + "_linux_x86_64.zip";
}

QString FakeReleaseFeed::artifactPath(DesktopReleaseChannel channel, const std::string& version) {
    return QString::fromStdString(std::string(channelPathPrefix(channel)) + "linux-x86_64/" + version + "/" +
                                  artifactName(version));
}

JsonMap FakeReleaseFeed::manifestDocument(const std::string& version, const QByteArray& bundle,
                                          DesktopReleaseChannel channel) {
    const std::string origin = std::string("https://") + kHost;
    // publish routes the bundle through artifactPath as well, so the URL in the manifest and the
    // served path cannot drift apart.
    const std::string download = origin + artifactPath(channel, version).toStdString();
    // Digest and size describe this bundle. publish serves the bundle it is handed, so passing
    // different bytes there gives a download that does not match its manifest.
    const std::string digest = crypto::sha256Hex(std::string_view(bundle.constData(), bundle.size()));
    // The origin ends without a slash and the parts are joined as they stand, so the channel
    // prefix has to begin and end with one.
    const std::string folder = origin + std::string(channelPathPrefix(channel)) + "linux-x86_64/" + version + "/";
    JsonMap m = JsonMap::object();
    m["schemaVersion"] = 2;
    m["channel"] = std::string(name(channel));
    m["version"] = version;
    m["minimumVersion"] = "0.0.1";
    m["notes"] = "Faster receipts and a clearer shift summary.";
    m["publishedAt"] = "2024-03-01T08:00:00.000Z";
    m["packageUrl"] = download;
    m["downloadUrl"] = download;
    m["sha256"] = digest;
    m["checksum"] = digest;
    m["releaseNotesUrl"] = folder + "notes.html";
    m["rolloutPercent"] = 100;
    m["critical"] = false;
    m["installMode"] = std::string(DesktopReleaseManifest::kInstallMode);
    m["artifactName"] = artifactName(version);
    m["artifactSize"] = bundle.size();
    m["artifactProvenanceUrl"] = folder + artifactName(version) + ".provenance.json";
    m["sourceTreeSha256"] = std::string(64, 'a');
    m["sourceCommit"] = std::string(40, 'b');
    m["signerThumbprint"] = std::string(40, 'c');
    m["timestampSignerThumbprint"] = std::string(40, 'd');
    m["signingKeyId"] = kKeyId;
    m["signatureAlgorithm"] = "ed25519";
    m["manifestSignature"] = crypto::base64Encode(std::string(64, '\0'));
    return m;
}

JsonMap FakeReleaseFeed::sign(JsonMap document) const {
    // The signature covers the canonical payload of the parsed manifest, not the JSON text, so the
    // indentation that publish adds is no part of the signed bytes. Change fields before signing,
    // not after.
    const std::string payload = DesktopReleaseManifest::fromJson(document, kHost).canonicalSignedPayload();
    std::string signature(crypto_sign_BYTES, '\0');
    // The null pointer declines the signature length, which is fixed at crypto_sign_BYTES.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         reinterpret_cast<const unsigned char*>(_secretKey.data()));
    document["manifestSignature"] = crypto::base64Encode(signature);
    return document;
}

void FakeReleaseFeed::publish(const JsonMap& signedDocument, const QByteArray& bundle) {
    // Parsed only for the channel and version that choose the paths. No signature is checked here,
    // so a test can also publish a document whose signature is wrong.
    const DesktopReleaseManifest manifest = DesktopReleaseManifest::fromJson(signedDocument, kHost);
    publishManifestText(manifest.channel, QByteArray::fromStdString(json::indented(signedDocument)));
    // The handler keeps its own bundle and looks at the fault queue when a request comes, so
    // faults may be queued after publishing.
    _server.route("GET", artifactPath(manifest.channel, manifest.version),
                  [this, bundle](const FakeRequest& request) { return _artifactAnswer(request, bundle); });
}

// The text is served as given, without parsing, so it may be a malformed manifest.
void FakeReleaseFeed::publishManifestText(DesktopReleaseChannel channel, const QByteArray& text) {
    _server.route("GET", feedPath(channel),
                  [text](const FakeRequest&) { return FakeAnswer::text(200, text, "application/json"); });
}

FakeAnswer FakeReleaseFeed::_artifactAnswer(const FakeRequest& request, const QByteArray& bundle) {
    // Each artifact request uses up one fault, even where it has no effect: shortContentRange on a
    // request without a range is spent on a plain 200.
    const RangeFault fault = _faults.empty() ? RangeFault::none : _faults.front();
    if (!_faults.empty()) _faults.pop_front();
    const qsizetype size = bundle.size();
    const QByteArray range = request.header("range");
    qsizetype offset = 0;
    // Reads the open-ended form only: "bytes=500-" has 10 characters, so mid(6, 3) gives 500.
    // Other forms leave the offset at 0.
    if (range.startsWith("bytes=") && range.endsWith("-")) offset = range.mid(6, range.size() - 7).toLongLong();
    FakeAnswer answer{.status = 200, .headers = {{"content-type", "application/zip"}}, .body = bundle};
    // Handled before the range checks, so it also works on a request without a range. For 1000
    // bytes from offset 400 the body has 601 bytes, while the header still says 400-999/1000.
    if (fault == RangeFault::extraByte) {
        answer.body = bundle.mid(offset) + QByteArray(1, 'x');
        answer.status = offset > 0 ? 206 : 200;
        answer.closeWithoutLength = true;
        if (offset > 0) {
            answer.headers.emplace_back("content-range", QStringLiteral("bytes %1-%2/%3")
                                                             .arg(offset)
                                                             .arg(size - 1)
                                                             .arg(size)
                                                             .toUtf8());
        }
        return answer;
    }
    if (range.isEmpty() || fault == RangeFault::ignoreRange) return answer;
    // An offset equal to the size has no byte left to send: with 1000 bytes, 999 still gets one
    // byte and 1000 gets 416.
    if (fault == RangeFault::refuseRange || offset >= size) {
        return FakeAnswer{.status = 416, .headers = {{"content-range", "bytes */" + QByteArray::number(size)}}};
    }
    // These faults change the header alone; the body stays right. For 1000 bytes from offset 400,
    // shortContentRange says 400-998/1000 and otherTotal says 400-999/1001.
    const qsizetype last = fault == RangeFault::shortContentRange ? size - 2 : size - 1;
    const qsizetype total = fault == RangeFault::otherTotal ? size + 1 : size;
    answer.status = 206;
    answer.body = bundle.mid(offset);
    // A number of 60,000 digits is far beyond what a 64-bit integer holds.
    const QByteArray totalText = fault == RangeFault::longTotal ? QByteArray(60'000, '9') : QByteArray::number(total);
    answer.headers.emplace_back("content-range",
                                QStringLiteral("bytes %1-%2/").arg(offset).arg(last).toUtf8() + totalText);
    return answer;
}

}  // namespace pos::test
