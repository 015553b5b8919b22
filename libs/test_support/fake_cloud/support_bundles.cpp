/*
 * Takes uploaded bundles on one POST route, decodes them and compares the result with the declared
 * size and SHA-256. A bundle that passes is kept in memory under its id, where a later upload of
 * the same id replaces it.
 */
#include <QCryptographicHash>

#include "core_domain/json_text.h"
#include "test_support/fake_cloud/fake_cloud.h"

// The support storage: a bundle arrives base64-encoded beside its size and checksum, which must match.
namespace pos::test {

void FakeCloud::_installSupportBundleRoutes() {
    route("POST", QString::fromLatin1(kSupportUploadPath), [this](const FakeRequest& request) {
        const JsonMap body = request.json();
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(body.value("contentBase64", "")));
        const std::string checksum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        // The defaults cannot match: no hash is empty and no size is -1, so leaving out either
        // field is refused. The checksum is compared as lowercase hex text.
        if (body.value("checksumSha256", "") != checksum || body.value("sizeBytes", std::int64_t(-1)) != bytes.size()) {
            return FakeAnswer::json(400, JsonMap{{"message", "Bundle bytes do not match their checksum."}});
        }
        const std::string id = body.value("supportBundleId", "");
        _supportBundles[id] = bytes;
        JsonMap answer = JsonMap::object();
        answer["supportBundleId"] = id;
        answer["storageKey"] = "support/" + id + ".zip";
        // The size comes in as a number but goes back as text.
        answer["sizeBytes"] = std::to_string(bytes.size());
        answer["emailQueued"] = body.contains("notifyEmail");
        return FakeAnswer::json(200, answer);
    });
}

}  // namespace pos::test
