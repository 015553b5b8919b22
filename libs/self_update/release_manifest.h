#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

enum class DesktopReleaseChannel { testing, stable };

std::string_view name(DesktopReleaseChannel channel);
// The URL path every release URL of the channel begins with.
std::string_view channelPathPrefix(DesktopReleaseChannel channel);

// The one kind of document the self-updater trusts: a signed description of one Linux release bundle zip on one
// release channel. Values are held normalised: strings trimmed, hex lower case, URLs in their normal text form.
struct DesktopReleaseManifest {
    static constexpr std::int64_t kMaxArtifactSize = 536'870'912;
    static constexpr std::string_view kInstallMode = "linux_bundle_zip";

    int schemaVersion = 2;
    DesktopReleaseChannel channel = DesktopReleaseChannel::stable;
    std::string version{};
    std::string minimumVersion{};
    std::string notes{};
    DateTime publishedAt{};
    std::string packageUrl{};
    std::string downloadUrl{};
    std::string sha256{};
    std::string checksum{};
    std::string releaseNotesUrl{};
    std::int64_t rolloutPercent = 0;
    bool critical = false;
    std::string artifactName{};
    std::int64_t artifactSize = 0;
    std::string artifactProvenanceUrl{};
    std::string sourceTreeSha256{};
    std::optional<std::string> sourceCommit{};
    std::string signerThumbprint{};
    std::string timestampSignerThumbprint{};
    std::string signingKeyId{};
    std::string manifestSignature{};

    // Validates every rule in order; the first broken one throws FormatException with its sentence. Release URLs
    // must lie on `releaseHost` under the channel's path prefix.
    static DesktopReleaseManifest fromJson(const JsonMap& map, std::string_view releaseHost);
    static DesktopReleaseManifest fromJsonString(std::string_view text, std::string_view releaseHost);
    // The signed fields in payload order, then manifestSignature; fromJson reads it back unchanged.
    JsonMap toJson() const;
    // Keys 1 to 23 in their fixed order, compact: the bytes the signature covers.
    std::string canonicalSignedPayload() const;
    // channel ":" version ":" sha256.
    std::string releaseId() const;
};

// Three decimal numbers and an optional numeric build suffix after "+", 32 characters at most.
bool isSemanticVersion(std::string_view text);
// A letter or digit, then at most 63 letters, digits, '.', '_' and '-': a signing key's id.
bool isSafeKeyId(std::string_view text);
// 1, -1 or 0 on major, minor and patch; build suffixes never count and an unparsable side gives 0.
int compareSemanticVersions(std::string_view left, std::string_view right);

// "2026-01-15T09:30:00.000Z": microseconds dropped.
std::string utcMillisecondText(const DateTime& at);

}  // namespace pos
