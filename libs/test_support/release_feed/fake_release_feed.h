#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <deque>
#include <string>

#include "core_domain/json.h"
#include "self_update/release_manifest.h"
#include "test_support/fake_cloud/fake_cloud.h"

namespace pos::test {

// The signed release feed on 127.0.0.1 over TLS, with a test-only certificate for kHost that the updater trusts
// through its injected SSL configuration. It signs manifests with a key pair of its own (keyringText() is the
// matching trust keyring), serves release bundles with range requests, and through server() redirects, refuses,
// drops and delays answers like the cloud fake.
class FakeReleaseFeed {
public:
    static constexpr const char* kHost = "updates.nelbar-pos.test";
    static constexpr const char* kKeyId = "nelbar-release-test-1";

    // What the next artifact answer does wrong.
    enum class RangeFault {
        none,
        // 200 with the whole file, whatever range was asked.
        ignoreRange,
        // 206 whose content range ends one byte short.
        shortContentRange,
        // 206 whose content range names another total.
        otherTotal,
        // 206 whose content range names a total of 60,000 digits.
        longTotal,
        // One byte more than the file, sent without a length.
        extraByte,
        // 416 to a range.
        refuseRange,
    };

    FakeReleaseFeed();

    FakeCloud& server() { return _server; }
    quint16 port() const { return _server.port(); }
    QSslConfiguration clientSslConfiguration() const;
    // Base64 of {"<kKeyId>": base64 public key}.
    std::string keyringText() const;

    static QString feedPath(DesktopReleaseChannel channel);
    static QString artifactPath(DesktopReleaseChannel channel, const std::string& version);
    static std::string artifactName(const std::string& version);
    // A valid, unsigned manifest of the bundle (signature placeholder of 64 zero bytes).
    static JsonMap manifestDocument(const std::string& version, const QByteArray& bundle,
                                    DesktopReleaseChannel channel = DesktopReleaseChannel::stable);
    // The document with manifestSignature over its normalised payload.
    JsonMap sign(JsonMap document) const;
    // Serves the signed manifest at its channel's feed and the bundle at its download path.
    void publish(const JsonMap& signedDocument, const QByteArray& bundle);
    void publishManifestText(DesktopReleaseChannel channel, const QByteArray& text);
    void nextArtifactFault(RangeFault fault) { _faults.push_back(fault); }

private:
    FakeAnswer _artifactAnswer(const FakeRequest& request, const QByteArray& bundle);

    FakeCloud _server;
    std::string _publicKey;
    std::string _secretKey;
    std::deque<RangeFault> _faults;
};

}  // namespace pos::test
