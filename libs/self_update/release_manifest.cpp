/*
 * Reads a release manifest from JSON, refuses whatever breaks its rules and produces the exact
 * text that its signature covers. Parsing first reads and normalises the single fields, then
 * compares them with each other, with the expected host and with the path of the channel. The
 * signed text is rebuilt from the normalised fields, not from the received bytes, so a change to
 * any normalisation here also changes what must have been signed. The signature itself only has
 * its form checked here; verifying it against a key is a separate step for the caller.
 */
#include "self_update/release_manifest.h"

#include <QUrl>
#include <array>
#include <charconv>
#include <regex>

#include "core_domain/bounded_regex.h"
#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {

namespace {

// The keys fromJson accepts: the ones signedFields writes plus manifestSignature. A new field has
// to be added here, in fromJson and in signedFields; left out of the last, it would be accepted
// without being covered by the signature.
constexpr std::array<std::string_view, 24> kManifestKeys = {
    "schemaVersion",    "channel",         "version",          "minimumVersion",
    "notes",            "publishedAt",     "packageUrl",       "downloadUrl",
    "sha256",           "checksum",        "releaseNotesUrl",  "rolloutPercent",
    "critical",         "installMode",     "artifactName",     "artifactSize",
    "artifactProvenanceUrl", "sourceTreeSha256", "sourceCommit", "signerThumbprint",
    "timestampSignerThumbprint", "signingKeyId", "signatureAlgorithm", "manifestSignature"};

// The longest texts the patterns below read; a longer field is refused before any pattern runs over it.
constexpr std::size_t kMaxVersionLength = 32;
constexpr std::size_t kMaxUrlLength = 2048;
constexpr std::size_t kMaxPathSegmentLength = 255;
// Equals the longest text safeIdentifierPattern can match: one leading character plus up to 63
// more.
constexpr std::size_t kMaxKeyIdLength = 64;

constexpr std::array<std::string_view, 7> kUrlMarkers = {"password", "secret",    "token",    "authorization",
                                                         "apikey",   "api_key",   "signature"};
// Searched in the whole document, so "signature" from the URL list cannot be here: the required
// keys signatureAlgorithm and manifestSignature contain it.
constexpr std::array<std::string_view, 8> kDocumentMarkers = {"password", "secret",  "token",      "authorization",
                                                              "apikey",   "api_key", "backendurl", "backend_url"};

// Three numeric parts and an optional numeric build: "1.4.0" and "1.4.0+12" match, "1.4" and
// "1.4.0-rc1" do not. The static is compiled once, on the first call.
const std::regex& semanticVersionPattern() {
    static const std::regex pattern(R"(^\d+\.\d+\.\d+(\+\d+)?$)");
    return pattern;
}

const std::regex& safeIdentifierPattern() {
    static const std::regex pattern(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$)");
    return pattern;
}

// Case matters and the whole name must match, for example "Nelbar_POS_1.4.0+12_linux_x86_64.zip".
const std::regex& approvedBundlePattern() {
    static const std::regex pattern(R"(^Nelbar_POS_\d+\.\d+\.\d+(\+\d+)?_linux_x86_64\.zip$)");
    return pattern;
}

// The percent sign is not in the set, so a segment that still holds an escape after normalisation
// is refused.
const std::regex& safeSegmentPattern() {
    static const std::regex pattern(R"(^[a-zA-Z0-9._+\-]+$)");
    return pattern;
}

// Being noreturn, it lets callers use a value right after the check that guards it, as
// requiredString does with its pointer.
[[noreturn]] void refuse(std::string message) { throw FormatException(std::move(message)); }

[[noreturn]] void refuseField(std::string_view key, std::string_view tail) {
    refuse("Desktop release manifest field " + std::string(key) + std::string(tail));
}

// Null means the key is absent; a key holding JSON null gives a valid pointer. The pointer refers
// into the map and must not outlive it.
const JsonMap* member(const JsonMap& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

// A blank string counts as missing. Callers get trimmed text, and it is the trimmed text that goes
// into the signed payload.
std::string requiredString(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_string() || text::isBlank(value->get_ref<const std::string&>())) {
        refuseField(key, " is required.");
    }
    return text::trim(value->get_ref<const std::string&>());
}

std::string boundedString(const JsonMap& map, std::string_view key, std::size_t maxLength) {
    std::string value = requiredString(map, key);
    // The length is taken after trimming and in UTF-16 units, so a character outside the basic
    // plane counts as two.
    if (text::utf16Length(value) > maxLength) {
        refuseField(key, " is longer than " + std::to_string(maxLength) + " characters.");
    }
    return value;
}

std::int64_t requiredInteger(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    // A number written with a fraction, such as 2.0, is a float in JSON parsing and is refused.
    if (!value || !value->is_number_integer()) refuseField(key, " must be an integer.");
    // Values above INT64_MAX are capped instead of wrapping: 18446744073709551615 would turn into
    // -1, but as INT64_MAX it fails an upper limit such as that of rolloutPercent.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                      : static_cast<std::int64_t>(unsignedValue);
    }
    return value->get<std::int64_t>();
}

bool isLowerHex(std::string_view value, std::size_t digits) {
    return value.size() == digits &&
           value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Upper-case digits are accepted and folded to lower case, so digests can be compared as plain
// text and are signed in lower case.
std::string requiredHex(const JsonMap& map, std::string_view key, std::size_t digits) {
    std::string value = text::asciiLower(requiredString(map, key));
    if (!isLowerHex(value, digits)) refuseField(key, " is invalid.");
    return value;
}

std::string requiredSemanticVersion(const JsonMap& map, std::string_view key) {
    std::string value = boundedString(map, key, kMaxVersionLength);
    if (!isSemanticVersion(value)) refuseField(key, " must be semantic.");
    return value;
}

// Characters that mean the same in a URL whether escaped or not, so decoding them cannot change
// its structure.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-escapes of unreserved characters decoded, the others in upper-case hex.
std::string normalisedEscapes(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape needs two hex digits after the sign; a cut-off one such as "%4" at the end is
        // copied as it is.
        if (encoded[i] == '%' && i + 2 < encoded.size() + 0 && hexValue(encoded[i + 1]) >= 0 &&
            hexValue(encoded[i + 2]) >= 0) {
            const char decoded = static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            // For example "%41" is 4 * 16 + 1 = 65 and becomes "A", while "%2f" stays escaped as
            // "%2F", so an escaped slash never turns into a separator.
            if (isUnreserved(decoded)) {
                out += decoded;
            } else {
                out += '%';
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(encoded[i + 1])));
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(encoded[i + 2])));
            }
            // Skips the two digits; the loop's own increment passes the percent sign.
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view encoded) {
    return QUrl::fromPercentEncoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size()))).toStdString();
}

// The URL in its normal form, checked to be plain HTTPS without credentials, query, fragment or private markers.
QUrl safeHttpsUrl(const JsonMap& map, std::string_view key) {
    const std::string raw = boundedString(map, key, kMaxUrlLength);
    // StrictMode reports malformed input as an error instead of repairing it.
    QUrl url(QString::fromStdString(raw), QUrl::StrictMode);
    if (!url.isValid()) refuse(url.errorString().toStdString());
    // Resolves "." and ".." segments before the channel path is compared, so the prefix test in
    // fromJson sees the path that would really be requested.
    url = url.adjusted(QUrl::NormalizePathSegments);
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    // TolerantMode reads the percent signs in this text as escapes; DecodedMode would take them
    // literally and escape them again.
    url.setPath(QString::fromStdString(normalisedEscapes(url.path(QUrl::FullyEncoded).toStdString())),
                QUrl::TolerantMode);
    if (url.scheme() == QLatin1String("https") && url.port() == 443) url.setPort(-1);
    if (url.scheme().isEmpty() || url.hasFragment() || url.scheme() != QLatin1String("https") ||
        !url.userInfo().isEmpty() || url.host().isEmpty()) {
        refuseField(key, " must be a safe HTTPS URL.");
    }
    if ((url.hasQuery() && !url.query().isEmpty()) || url.port() != -1) {
        refuseField(key, " must use default HTTPS without query or fragment values.");
    }
    // Searches host and path alike, after escapes are normalised, so "%74oken" is found as
    // "token".
    const std::string lower = text::asciiLower(url.toString(QUrl::FullyEncoded).toStdString());
    for (std::string_view marker : kUrlMarkers) {
        if (lower.find(marker) != std::string::npos) refuseField(key, " must not contain private markers.");
    }
    return url;
}

std::string urlText(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// Stays encoded so that the later segment checks can tell an escaped character from a plain one.
std::string encodedPath(const QUrl& url) { return url.path(QUrl::FullyEncoded).toStdString(); }

// Takes the path after the channel prefix. Empty segments are looked for across the whole path
// first, which refuses an empty rest, "a//b" and "a/" before any segment is examined further.
void checkSafeUpdatePath(std::string_view rest) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rest.find('/', start);
        segments.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (std::string_view segment : segments) {
        if (segment.empty()) refuse("Desktop release URL path must reference a concrete update file.");
    }
    for (std::string_view segment : segments) {
        if (segment.size() > kMaxPathSegmentLength) {
            refuse("Desktop release URL path segment is longer than " + std::to_string(kMaxPathSegmentLength) +
                   " characters.");
        }
        // Decoding brings out a backslash written as "%5C". Two dots are refused anywhere in a
        // segment, so "a..b" fails here although isSafeRelativePath accepts it.
        const std::string decoded = text::asciiLower(percentDecoded(segment));
        if (decoded == "." || decoded == ".." || decoded.find("..") != std::string::npos ||
            decoded.find('\\') != std::string::npos) {
            refuse("Desktop release URL path must not contain traversal markers.");
        }
        if (!bounded_regex::matches(segment, kMaxPathSegmentLength, safeSegmentPattern())) {
            refuse("Desktop release URL path contains unsupported characters.");
        }
    }
}

// Gives the three numbers before the "+": "1.4.0+12" becomes 1, 4, 0. Too few or too many parts,
// stray characters and numbers beyond 64 bits give nullopt.
std::optional<std::array<std::int64_t, 3>> parseVersion(std::string_view text) {
    const std::string_view core = text.substr(0, text.find('+'));
    std::array<std::int64_t, 3> parts{};
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = core.find('.', start);
        const std::string_view part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                        : dot - start);
        // The index is tested before parts[index] is written, so a fourth part ends the parse
        // instead of running past the array.
        if (index >= 3 || part.empty()) return std::nullopt;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[index]);
        // from_chars stops at the first character it cannot use; comparing end with the end of the
        // part refuses text such as "4x".
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        ++index;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (index != 3) return std::nullopt;
    return parts;
}

}  // namespace

// This text goes into the signed payload and the release id, so changing it invalidates existing
// signatures.
std::string_view name(DesktopReleaseChannel channel) {
    return channel == DesktopReleaseChannel::testing ? "testing" : "stable";
}

// The closing slash matters: it keeps a sibling such as "stable-old/" from matching and leaves the
// rest of the path starting at a file or folder name.
std::string_view channelPathPrefix(DesktopReleaseChannel channel) {
    return channel == DesktopReleaseChannel::testing ? "/pos-staging/desktop-updates/testing/"
                                                     : "/pos/desktop-updates/stable/";
}

// Used both to test publishedAt and to write it into the payload, so the two agree. For example
// "2024-05-01T09:03:07.040Z" takes 24 characters of the buffer.
std::string utcMillisecondText(const DateTime& at) {
    const DateTime::Fields f = at.toUtc().fields();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day, f.hour,
                  f.minute, f.second, f.millisecond);
    return buffer;
}

bool isSemanticVersion(std::string_view text) {
    return bounded_regex::matches(text, kMaxVersionLength, semanticVersionPattern());
}

// The keyring decoder applies the same rule to its key ids, so an id accepted here has a form the
// keyring can hold.
bool isSafeKeyId(std::string_view text) {
    return bounded_regex::matches(text, kMaxKeyIdLength, safeIdentifierPattern());
}

// Parts compare as numbers, so 1.10.0 is above 1.9.0. The build suffix is ignored: 1.4.0+1 and
// 1.4.0+9 give 0. Unparsable text also gives 0, so a caller that must tell it from equality has to
// check isSemanticVersion first.
int compareSemanticVersions(std::string_view left, std::string_view right) {
    const auto a = parseVersion(left);
    const auto b = parseVersion(right);
    if (!a || !b) return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((*a)[i] > (*b)[i]) return 1;
        if ((*a)[i] < (*b)[i]) return -1;
    }
    return 0;
}

DesktopReleaseManifest DesktopReleaseManifest::fromJsonString(std::string_view text, std::string_view releaseHost) {
    const JsonMap document = json::parse(text);
    if (!document.is_object()) refuse("Desktop release manifest must be an object.");
    return fromJson(document, releaseHost);
}

// Every field is read and checked alone before the comparisons start, so a document with several
// problems reports a missing or malformed field before a mismatch between fields. The result is
// returned only after the last check.
DesktopReleaseManifest DesktopReleaseManifest::fromJson(const JsonMap& map, std::string_view releaseHost) {
    if (!map.is_object()) refuse("Desktop release manifest must be an object.");
    DesktopReleaseManifest m;
    const std::int64_t schemaVersion = requiredInteger(map, "schemaVersion");
    const std::string channel = requiredString(map, "channel");
    if (channel == "testing") {
        m.channel = DesktopReleaseChannel::testing;
    } else if (channel == "stable") {
        m.channel = DesktopReleaseChannel::stable;
    } else {
        refuse("Desktop release channel is invalid.");
    }
    m.version = requiredSemanticVersion(map, "version");
    m.minimumVersion = requiredSemanticVersion(map, "minimumVersion");
    m.notes = requiredString(map, "notes");
    const std::string publishedAt = requiredString(map, "publishedAt");
    m.publishedAt = DateTime::parse(publishedAt).toUtc();
    // The parsed time must print back to the received text. "2024-05-01T09:03:07Z" is refused
    // because it prints with ".000", as is a time with another offset; the signed payload thus
    // carries the same timestamp text.
    if (utcMillisecondText(m.publishedAt) != publishedAt) {
        refuse("Desktop release publishedAt must be a canonical UTC timestamp with milliseconds.");
    }
    const QUrl packageUrl = safeHttpsUrl(map, "packageUrl");
    const QUrl downloadUrl = safeHttpsUrl(map, "downloadUrl");
    const QUrl notesUrl = safeHttpsUrl(map, "releaseNotesUrl");
    const QUrl provenanceUrl = safeHttpsUrl(map, "artifactProvenanceUrl");
    // The normalised URLs are stored, so these are the ones that get signed and compared.
    m.packageUrl = urlText(packageUrl);
    m.downloadUrl = urlText(downloadUrl);
    m.releaseNotesUrl = urlText(notesUrl);
    m.artifactProvenanceUrl = urlText(provenanceUrl);
    m.sha256 = requiredHex(map, "sha256", 64);
    m.checksum = requiredHex(map, "checksum", 64);
    m.rolloutPercent = requiredInteger(map, "rolloutPercent");
    const JsonMap* critical = member(map, "critical");
    if (!critical || !critical->is_boolean()) refuse("Desktop release manifest field critical must be boolean.");
    m.critical = critical->get<bool>();
    if (requiredString(map, "installMode") != kInstallMode) {
        refuse("Desktop release installMode is not supported for self-update.");
    }
    m.artifactName = boundedString(map, "artifactName", kMaxPathSegmentLength);
    m.artifactSize = requiredInteger(map, "artifactSize");
    m.sourceTreeSha256 = requiredHex(map, "sourceTreeSha256", 64);
    // An absent key and an explicit null both leave sourceCommit empty; the payload writes null
    // for either.
    if (const JsonMap* commit = member(map, "sourceCommit"); commit && !commit->is_null()) {
        if (!commit->is_string() || text::isBlank(commit->get_ref<const std::string&>())) {
            refuse("Desktop release manifest field sourceCommit must be null or hexadecimal.");
        }
        std::string value = text::asciiLower(text::trim(commit->get_ref<const std::string&>()));
        if (!isLowerHex(value, 40)) refuse("Desktop release manifest field sourceCommit is invalid.");
        m.sourceCommit = std::move(value);
    }
    m.signerThumbprint = requiredHex(map, "signerThumbprint", 40);
    m.timestampSignerThumbprint = requiredHex(map, "timestampSignerThumbprint", 40);
    m.signingKeyId = requiredString(map, "signingKeyId");
    if (!isSafeKeyId(m.signingKeyId)) {
        refuse("Desktop release manifest field signingKeyId is not a safe identifier.");
    }
    const std::string signatureAlgorithm = requiredString(map, "signatureAlgorithm");
    m.manifestSignature = requiredString(map, "manifestSignature");
    const auto signature = crypto::base64Decode(m.manifestSignature);
    // Tests the form alone: 64 bytes, and base64 that encodes back to the same text, so a
    // signature has one accepted spelling.
    if (!signature || signature->size() != 64 || crypto::base64Encode(*signature) != m.manifestSignature) {
        refuse("Desktop release manifest field manifestSignature is invalid base64.");
    }

    // Tested only now, so a document of another schema that also lacks a field reports the field
    // first.
    if (schemaVersion != 2) refuse("Desktop release manifest schemaVersion must be 2.");
    m.schemaVersion = 2;
    if (m.checksum != m.sha256) refuse("Desktop release manifest checksum must match sha256.");
    // Compares normalised texts, so a difference in host case or an explicit port 443 does not
    // matter. The checks below can then leave packageUrl out.
    if (m.packageUrl != m.downloadUrl) refuse("Desktop release packageUrl and downloadUrl must match.");
    const std::string downloadPath = encodedPath(downloadUrl);
    if (!text::endsWith(text::asciiLower(downloadPath), ".zip")) {
        refuse("Desktop self-update accepts only a signed Linux bundle zip.");
    }
    const std::size_t lastSlash = downloadPath.rfind('/');
    const std::string lastSegment = lastSlash == std::string::npos ? downloadPath : downloadPath.substr(lastSlash + 1);
    // Percent decoding leaves "+" alone, so a build suffix such as "+12" in the file name still
    // matches artifactName.
    if (lastSegment.empty() || percentDecoded(lastSegment) != m.artifactName) {
        refuse("Desktop release artifactName must match the download filename.");
    }
    if (!bounded_regex::matches(m.artifactName, kMaxPathSegmentLength, approvedBundlePattern())) {
        refuse("Desktop release artifactName is not an approved installer name.");
    }
    if (m.artifactSize < 1 || m.artifactSize > kMaxArtifactSize) {
        refuse("Desktop release artifactSize is outside the supported limit.");
    }
    if (m.rolloutPercent < 0 || m.rolloutPercent > 100) refuse("Desktop release rolloutPercent must be 0 through 100.");
    if (signatureAlgorithm != "ed25519") refuse("Desktop release signatureAlgorithm must be ed25519.");
    if (downloadUrl.host() != notesUrl.host() || downloadUrl.host() != provenanceUrl.host()) {
        refuse("Desktop release URLs must use one host.");
    }
    // The leading slash makes this match the whole last segment: "x" before the artifact name
    // would fail.
    if (!text::endsWith(encodedPath(provenanceUrl), "/" + m.artifactName + ".provenance.json")) {
        refuse("Desktop release provenance URL must match artifactName.");
    }
    // URL hosts were lower-cased when read, so the expected host has to be as well.
    const std::string host = text::asciiLower(releaseHost);
    for (const QUrl* url : {&downloadUrl, &notesUrl, &provenanceUrl}) {
        if (url->host().toStdString() != host) {
            refuse("Desktop release channel does not match its expected update host.");
        }
    }
    const std::string_view prefix = channelPathPrefix(m.channel);
    for (const QUrl* url : {&downloadUrl, &notesUrl, &provenanceUrl}) {
        const std::string path = encodedPath(*url);
        // Has to pass before the substr below, which cuts off the length of the prefix without
        // looking at the text.
        if (!text::startsWith(path, prefix)) refuse("Desktop release channel does not match its expected update path.");
        checkSafeUpdatePath(std::string_view(path).substr(prefix.size()));
    }

    // Unknown keys never reach the rebuilt payload, so the signature would not cover them; they
    // are refused, and collected first so that one message names them all.
    std::vector<std::string> unknown;
    for (const auto& [key, value] : map.items()) {
        if (std::find(kManifestKeys.begin(), kManifestKeys.end(), key) == kManifestKeys.end()) unknown.push_back(key);
    }
    if (!unknown.empty()) {
        std::string joined;
        for (const std::string& key : unknown) joined += (joined.empty() ? "" : ", ") + key;
        refuse("Desktop release manifest contains unsupported fields: " + joined + ".");
    }
    // Covers key names and values at any depth, so release notes that mention the word "password"
    // are refused as well.
    const std::string document = text::asciiLower(json::compact(map));
    for (std::string_view marker : kDocumentMarkers) {
        if (document.find(marker) != std::string::npos) {
            refuse("Desktop release manifest must not contain private config marker " + std::string(marker) + ".");
        }
    }
    return m;
}

namespace {

// Defines what is signed. Changing a key, a value's type or its spelling changes the text, and
// signatures made over the earlier form stop verifying.
JsonMap signedFields(const DesktopReleaseManifest& m) {
    JsonMap payload = JsonMap::object();
    payload["schemaVersion"] = m.schemaVersion;
    payload["channel"] = std::string(name(m.channel));
    payload["version"] = m.version;
    payload["minimumVersion"] = m.minimumVersion;
    payload["notes"] = m.notes;
    payload["publishedAt"] = utcMillisecondText(m.publishedAt);
    payload["packageUrl"] = m.packageUrl;
    payload["downloadUrl"] = m.downloadUrl;
    payload["sha256"] = m.sha256;
    payload["checksum"] = m.checksum;
    payload["releaseNotesUrl"] = m.releaseNotesUrl;
    payload["rolloutPercent"] = m.rolloutPercent;
    payload["critical"] = m.critical;
    payload["installMode"] = std::string(DesktopReleaseManifest::kInstallMode);
    payload["artifactName"] = m.artifactName;
    payload["artifactSize"] = m.artifactSize;
    payload["artifactProvenanceUrl"] = m.artifactProvenanceUrl;
    payload["sourceTreeSha256"] = m.sourceTreeSha256;
    // The key stays in the payload as null when there is no commit, so its absence is covered by
    // the signature too.
    payload["sourceCommit"] = m.sourceCommit ? JsonMap(*m.sourceCommit) : JsonMap(nullptr);
    payload["signerThumbprint"] = m.signerThumbprint;
    payload["timestampSignerThumbprint"] = m.timestampSignerThumbprint;
    payload["signingKeyId"] = m.signingKeyId;
    // Written as a constant because the struct does not keep the algorithm; fromJson accepts no
    // other value.
    payload["signatureAlgorithm"] = "ed25519";
    return payload;
}

}  // namespace

// Adds the signature to the signed fields, which gives exactly the key set that fromJson accepts.
JsonMap DesktopReleaseManifest::toJson() const {
    JsonMap document = signedFields(*this);
    document["manifestSignature"] = manifestSignature;
    return document;
}

// Leaves out manifestSignature, since a signature cannot cover itself. The verifier checks against
// this text, so the signer must produce the same compact form.
std::string DesktopReleaseManifest::canonicalSignedPayload() const { return json::compact(signedFields(*this)); }

// Includes the digest, so two packages published under the same channel and version get different
// ids, in the form "stable:1.4.0:" followed by 64 hex digits.
std::string DesktopReleaseManifest::releaseId() const {
    return std::string(name(channel)) + ":" + version + ":" + sha256;
}

}  // namespace pos
