/*
 * Checks which release manifests are accepted, how accepted ones are normalised into the signed
 * payload, and what the signature check and the version helpers answer. The manifest tests start
 * from a valid document of the fake feed, change a fresh copy per case and pass it through
 * fromJson. Refusals are compared by their full sentence, so a case also fixes which rule is
 * reported when several are broken. The verifier test signs one such document and then alters the
 * document or the keyring around the unchanged signature.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "self_update/manifest_verifier.h"
#include "self_update/release_manifest.h"
#include "test_support/qt_application.h"
#include "test_support/release_feed/fake_release_feed.h"

namespace pos {
namespace {

using test::FakeReleaseFeed;

constexpr const char* kManifestHost = FakeReleaseFeed::kHost;

// Builds a new document on each call, so a change made for one case cannot leak into the next.
JsonMap validDocument() { return FakeReleaseFeed::manifestDocument("0.0.24", QByteArray("bundle bytes")); }

// Turns the outcome into text that one EXPECT_EQ can compare. Only FormatException is caught: an
// exception of another type leaves the function and fails the test instead of passing for a
// refusal.
std::string refusal(const JsonMap& document) {
    try {
        DesktopReleaseManifest::fromJson(document, kManifestHost);
    } catch (const FormatException& error) {
        return error.message();
    }
    return "accepted";
}

// Ends in a slash so that cases can append a file name. Used alone it is itself a broken value: a
// URL that names a folder and no file.
const std::string kStableFolder =
    std::string("https://") + kManifestHost + "/pos/desktop-updates/stable/linux-x86_64/0.0.24/";

// The cases cover types, ranges, URL forms and agreement between fields. An expected sentence that
// changes here means that either the wording or the order of the rules in fromJson has changed.
TEST(DesktopReleaseManifest, EachBrokenRuleIsRefusedWithItsSentence) {
    struct Case {
        const char* what;
        std::function<void(JsonMap&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"extra key", [](JsonMap& d) { d["extra"] = 1; }, "Desktop release manifest contains unsupported fields: extra."},
        {"token in notes", [](JsonMap& d) { d["notes"] = "Rotates the Token cache."; },
         "Desktop release manifest must not contain private config marker token."},
        {"no milliseconds", [](JsonMap& d) { d["publishedAt"] = "2026-01-15T09:30:00Z"; },
         "Desktop release publishedAt must be a canonical UTC timestamp with milliseconds."},
        {"offset", [](JsonMap& d) { d["publishedAt"] = "2026-01-15T09:30:00.000+00:00"; },
         "Desktop release publishedAt must be a canonical UTC timestamp with milliseconds."},
        {"port 8443",
         [](JsonMap& d) {
             // Both bundle URLs get the port. With both broken in the same way the sentence names
             // packageUrl, so that field is the one reported first.
             const std::string url = std::string("https://") + kManifestHost + ":8443" +
                                     FakeReleaseFeed::artifactPath(DesktopReleaseChannel::stable, "0.0.24").toStdString();
             d["downloadUrl"] = url;
             d["packageUrl"] = url;
         },
         "Desktop release manifest field packageUrl must use default HTTPS without query or fragment values."},
        {"query", [](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder + "notes.html?x=1"; },
         "Desktop release manifest field releaseNotesUrl must use default HTTPS without query or fragment values."},
        {"plain http", [](JsonMap& d) { d["releaseNotesUrl"] = std::string("http://") + kManifestHost + "/a"; },
         "Desktop release manifest field releaseNotesUrl must be a safe HTTPS URL."},
        {"artifact too large", [](JsonMap& d) { d["artifactSize"] = 536'870'913; },
         "Desktop release artifactSize is outside the supported limit."},
        {"artifact empty", [](JsonMap& d) { d["artifactSize"] = 0; },
         "Desktop release artifactSize is outside the supported limit."},
        {"rollout 50.0", [](JsonMap& d) { d["rolloutPercent"] = 50.0; },
         "Desktop release manifest field rolloutPercent must be an integer."},
        {"rollout 101", [](JsonMap& d) { d["rolloutPercent"] = 101; },
         "Desktop release rolloutPercent must be 0 through 100."},
        {"63-byte signature", [](JsonMap& d) { d["manifestSignature"] = crypto::base64Encode(std::string(63, 'x')); },
         "Desktop release manifest field manifestSignature is invalid base64."},
        {"unpadded signature",
         [](JsonMap& d) {
             // 64 bytes encode to 88 base64 characters, the last two of them '='. The loop strips
             // these to 86, so the length of the signature is right and only the padding is
             // missing.
             std::string text = crypto::base64Encode(std::string(64, 'x'));
             while (text.back() == '=') text.pop_back();
             d["manifestSignature"] = text;
         },
         "Desktop release manifest field manifestSignature is invalid base64."},
        {"notes url ends in slash", [](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder; },
         "Desktop release URL path must reference a concrete update file."},
        {"encoded backslash", [](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder + "a%5Cb.html"; },
         "Desktop release URL path must not contain traversal markers."},
        {"two dots in a name", [](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder + "a..b"; },
         "Desktop release URL path must not contain traversal markers."},
        {"other host", [](JsonMap& d) { d["releaseNotesUrl"] = "https://elsewhere.test/pos/desktop-updates/stable/a"; },
         "Desktop release URLs must use one host."},
        {"exe bundle",
         [](JsonMap& d) {
             // Host and folder stay right and only the file name changes. It no longer matches
             // artifactName either, so the expected sentence also shows that the file type is
             // reported before the name mismatch.
             const std::string url = kStableFolder + "Nelbar_POS_Setup_0.0.24.exe";
             d["downloadUrl"] = url;
             d["packageUrl"] = url;
         },
         "Desktop self-update accepts only a signed Linux bundle zip."},
        {"name mismatch", [](JsonMap& d) { d["artifactName"] = "Nelbar_POS_0.0.25_linux_x86_64.zip"; },
         "Desktop release artifactName must match the download filename."},
        {"windows install mode", [](JsonMap& d) { d["installMode"] = "windows_setup_exe"; },
         "Desktop release installMode is not supported for self-update."},
        {"checksum differs", [](JsonMap& d) { d["checksum"] = std::string(64, 'e'); },
         "Desktop release manifest checksum must match sha256."},
        {"schema 3", [](JsonMap& d) { d["schemaVersion"] = 3; }, "Desktop release manifest schemaVersion must be 2."},
        {"blank source commit", [](JsonMap& d) { d["sourceCommit"] = " "; },
         "Desktop release manifest field sourceCommit must be null or hexadecimal."},
        {"channel case", [](JsonMap& d) { d["channel"] = "Stable"; }, "Desktop release channel is invalid."},
        {"version", [](JsonMap& d) { d["version"] = "1.2"; }, "Desktop release manifest field version must be semantic."},
        {"critical text", [](JsonMap& d) { d["critical"] = "false"; },
         "Desktop release manifest field critical must be boolean."},
        {"unsafe key id", [](JsonMap& d) { d["signingKeyId"] = "../key"; },
         "Desktop release manifest field signingKeyId is not a safe identifier."},
        {"testing path on stable",
         [](JsonMap& d) {
             // The host is the expected one and the document still says stable, so the path of the
             // other channel is the one thing wrong.
             d["releaseNotesUrl"] =
                 std::string("https://") + kManifestHost + "/pos-staging/desktop-updates/testing/notes.html";
         },
         "Desktop release channel does not match its expected update path."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the printed case name tells which rule
    // failed.
    for (const Case& c : cases) {
        JsonMap document = validDocument();
        c.change(document);
        EXPECT_EQ(refusal(document), c.expected) << c.what;
    }
}

// A pattern over text of any length overflows the stack (std::regex recurses once per character), and the manifest
// is read before its signature is checked: each over-long field is refused by its length first.
TEST(DesktopReleaseManifest, OverLongFieldsAreRefusedByTheirLengthBeforeAnyPattern) {
    // Sets the four members that name the bundle together. Were only one changed, the document
    // could be refused because the fields disagree, and the length rule would not be what the case
    // tests.
    const auto bundleAt = [](JsonMap& d, const std::string& folder, const std::string& name) {
        d["downloadUrl"] = folder + name;
        d["packageUrl"] = folder + name;
        d["artifactName"] = name;
        d["artifactProvenanceUrl"] = folder + name + ".provenance.json";
    };
    // Lives in the test body because the cases below capture it by reference and run later in the
    // loop.
    const std::string longSegment(60'000, 'a');
    struct Case {
        const char* what;
        std::function<void(JsonMap&)> change;
        std::string expected;
    };
    // The cases show three limits: 32 characters for a version, 2048 for a URL, and 255 for the
    // artifact name and for one path segment. The very long inputs are far over their limit; the
    // last two lie between the smaller and the larger limit to show that each is checked by
    // itself.
    const std::vector<Case> cases = {
        {"35,000-digit version", [](JsonMap& d) { d["version"] = std::string(35'000, '7') + ".0.0"; },
         "Desktop release manifest field version is longer than 32 characters."},
        {"35,000-digit minimum version", [](JsonMap& d) { d["minimumVersion"] = "0.0." + std::string(35'000, '7'); },
         "Desktop release manifest field minimumVersion is longer than 32 characters."},
        {"60,000-character folder in the bundle URLs",
         [&](JsonMap& d) { bundleAt(d, kStableFolder + longSegment + "/", FakeReleaseFeed::artifactName("0.0.24")); },
         "Desktop release manifest field packageUrl is longer than 2048 characters."},
        {"60,000-character folder in downloadUrl only",
         [&](JsonMap& d) {
             // packageUrl stays valid, so the check gets past it and reports downloadUrl. In the
             // case above both URLs are too long and packageUrl is named.
             d["downloadUrl"] = kStableFolder + longSegment + "/" + FakeReleaseFeed::artifactName("0.0.24");
         },
         "Desktop release manifest field downloadUrl is longer than 2048 characters."},
        {"60,000-character notes file name", [&](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder + longSegment; },
         "Desktop release manifest field releaseNotesUrl is longer than 2048 characters."},
        {"60,000-digit bundle name",
         [&](JsonMap& d) {
             // The name is too long as well, but it is part of the URL, and the URL limit is
             // reported first.
             bundleAt(d, kStableFolder, "Nelbar_POS_" + std::string(60'000, '7') + ".0.24_linux_x86_64.zip");
         },
         "Desktop release manifest field packageUrl is longer than 2048 characters."},
        {"1,800-digit bundle name within the URL limit",
         [&](JsonMap& d) {
             // The name is 11 + 1,800 + 22 = 1,833 characters. With the folder in front the URL
             // still stays below 2,048, so the name's own limit of 255 has to refuse it.
             bundleAt(d, kStableFolder, "Nelbar_POS_" + std::string(1'800, '7') + ".0.24_linux_x86_64.zip");
         },
         "Desktop release manifest field artifactName is longer than 255 characters."},
        {"256-character folder within the URL limit",
         [&](JsonMap& d) { d["releaseNotesUrl"] = kStableFolder + std::string(256, 'a') + "/notes.html"; },
         "Desktop release URL path segment is longer than 255 characters."},
    };
    for (const Case& c : cases) {
        JsonMap document = validDocument();
        c.change(document);
        EXPECT_EQ(refusal(document), c.expected) << c.what;
    }
    // The other side of the boundary: a segment of 255 characters is accepted where 256 was
    // refused just above. Without this check a limit set too low would go unnoticed.
    JsonMap longest = validDocument();
    longest["releaseNotesUrl"] = kStableFolder + std::string(255, 'a') + "/notes.html";
    EXPECT_EQ(refusal(longest), "accepted");
}

// Each case spells a valid manifest in another permitted way. The checks are the same for all of
// them, since normalising has to bring every spelling to the same form before the payload is
// signed or verified.
TEST(DesktopReleaseManifest, AcceptedFormsAreNormalisedIntoTheSignedPayload) {
    struct Case {
        const char* what;
        std::function<void(JsonMap&)> change;
    };
    const std::vector<Case> cases = {
        {"milliseconds", [](JsonMap& d) { d["publishedAt"] = "2026-01-15T09:30:00.000Z"; }},
        {"upper-case checksum", [](JsonMap& d) { d["checksum"] = text::asciiUpper(d["sha256"].get<std::string>()); }},
        {"explicit port 443",
         [](JsonMap& d) {
             // 443 is the default HTTPS port, so the normal text form of the URL leaves it out.
             // The search for ":443" in the payload below checks that, while port 8443 is refused
             // in the test above.
             const std::string url = std::string("https://") + kManifestHost + ":443" +
                                     FakeReleaseFeed::artifactPath(DesktopReleaseChannel::stable, "0.0.24").toStdString();
             d["downloadUrl"] = url;
             d["packageUrl"] = url;
         }},
        {"largest size", [](JsonMap& d) { d["artifactSize"] = 536'870'912; }},
        {"absent commit", [](JsonMap& d) { d.erase("sourceCommit"); }},
        {"spaces and host case", [](JsonMap& d) {
             // The spaces around the version must be gone from the payload, and the mixed-case
             // host must come out in lower case. The path keeps its case, since only scheme and
             // host ignore case in a URL.
             d["version"] = " 0.0.24 ";
             d["releaseNotesUrl"] = "https://UPDATES.Nelbar-POS.test/pos/desktop-updates/stable/linux-x86_64/0.0.24/notes.html";
         }},
    };
    for (const Case& c : cases) {
        JsonMap document = validDocument();
        c.change(document);
        // Called directly and not through refusal: a refused document throws here and fails the
        // test.
        const DesktopReleaseManifest manifest = DesktopReleaseManifest::fromJson(document, kManifestHost);
        const JsonMap payload = json::parse(manifest.canonicalSignedPayload());
        // Meant above all for the upper-case checksum: it equals sha256 only after both are
        // brought to lower case.
        EXPECT_EQ(payload["checksum"], payload["sha256"]) << c.what;
        EXPECT_EQ(payload["version"], "0.0.24") << c.what;
        EXPECT_EQ(payload["downloadUrl"].get<std::string>().find(":443"), std::string::npos) << c.what;
        EXPECT_TRUE(text::startsWith(payload["releaseNotesUrl"].get<std::string>(), "https://updates.nelbar-pos.test/"))
            << c.what;
        // A signature cannot cover itself, so the payload leaves it out, while toJson carries it.
        EXPECT_FALSE(payload.contains("manifestSignature"));
        // Reading the output of toJson again must give the same output. If normalising changed a
        // value a second time, a stored manifest would no longer match its signature.
        EXPECT_EQ(DesktopReleaseManifest::fromJson(manifest.toJson(), kManifestHost).toJson(), manifest.toJson())
            << c.what;
    }
}

// The signature covers exact bytes, so a different key order, added white space or another way of
// escaping would break every manifest already signed. The test therefore compares text and not
// parsed JSON.
TEST(DesktopReleaseManifest, ThePayloadKeepsTheFixedKeyOrderAndEscapes) {
    JsonMap document = validDocument();
    // Mixes characters that JSON must escape (line feed, tab, quotes) with ones it may leave
    // alone: an accented letter given as the UTF-8 bytes C3 A9, and a slash.
    document["notes"] = "Line one\nTabs\there, \"quoted\" and caf\xC3\xA9 / slash";
    const DesktopReleaseManifest manifest = DesktopReleaseManifest::fromJson(document, kManifestHost);
    const std::string payload = manifest.canonicalSignedPayload();
    EXPECT_TRUE(text::startsWith(payload, "{\"schemaVersion\":2,\"channel\":\"stable\",\"version\":\"0.0.24\","));
    // Line feed, tab and quotes come out as \n, \t and \", while the accented letter stays as its
    // two raw bytes and the slash gets no backslash.
    EXPECT_NE(payload.find("\"notes\":\"Line one\\nTabs\\there, \\\"quoted\\\" and caf\xC3\xA9 / slash\""),
              std::string::npos);
    // signatureAlgorithm closes the payload although the manifest struct has no field for it.
    // Being inside the signed bytes, the algorithm name cannot be changed without breaking the
    // signature.
    EXPECT_TRUE(text::endsWith(payload, "\"signingKeyId\":\"nelbar-release-test-1\",\"signatureAlgorithm\":\"ed25519\"}"));
    EXPECT_EQ(manifest.releaseId(), "stable:0.0.24:" + manifest.sha256);
}

// First come two spellings that must verify, then single changes to the document or the keyring,
// each with its own sentence. The signature is made once and reused, so no failure comes from
// signing again.
TEST(DesktopUpdateManifestVerifier, OnlyTheSignedNormalisedPayloadUnderAKnownKeyVerifies) {
    test::qtApplication();
    const FakeReleaseFeed feed;
    const DesktopUpdateManifestVerifier verifier(feed.keyringText());
    JsonMap signedDocument = feed.sign(validDocument());
    EXPECT_NO_THROW(verifier.verify(DesktopReleaseManifest::fromJson(signedDocument, kManifestHost)));

    JsonMap hostCase = signedDocument;
    // Upper-cases scheme and host but not the path. The raw text now differs from what was signed,
    // yet it verifies, because verify works on the normalised manifest.
    hostCase["releaseNotesUrl"] = text::asciiUpper("https://updates.nelbar-pos.test") +
                                  "/pos/desktop-updates/stable/linux-x86_64/0.0.24/notes.html";
    EXPECT_NO_THROW(verifier.verify(DesktopReleaseManifest::fromJson(hostCase, kManifestHost)));

    // The verifier is built inside the try, so a bad keyring gives its sentence whether the
    // constructor or verify throws it. Errors from fromJson would show up here too, which is why
    // the changed documents below stay well formed.
    const auto failure = [&](const JsonMap& document, const std::string& keyring) {
        try {
            DesktopUpdateManifestVerifier(keyring).verify(DesktopReleaseManifest::fromJson(document, kManifestHost));
        } catch (const FormatException& error) {
            return error.message();
        }
        // Spelled as std::string because all returns of a lambda without a declared return type
        // must have the same type.
        return std::string("verified");
    };
    JsonMap notes = signedDocument;
    // Valid notes in themselves, so fromJson accepts them and only the old signature no longer
    // fits.
    notes["notes"] = "Faster receipts and a clearer shift summary!";
    EXPECT_EQ(failure(notes, feed.keyringText()), "Desktop update manifest signature is invalid.");
    JsonMap unknownKey = signedDocument;
    // A well-formed id that passes the key id rule but is not in the keyring. It is reported as an
    // untrusted key, apart from a signature that does not match.
    unknownKey["signingKeyId"] = "other-key";
    EXPECT_EQ(failure(unknownKey, feed.keyringText()), "Desktop update manifest uses an untrusted signing key.");
    // This keyring and the blank one below count as not configured. The two after them are valid
    // base64 around valid JSON and are reported as invalid instead.
    EXPECT_EQ(failure(signedDocument, "REPLACE_ME"), "Desktop update manifest trust keyring is not configured.");
    EXPECT_EQ(failure(signedDocument, " "), "Desktop update manifest trust keyring is not configured.");
    // The one key's value is eight base64 characters, which is six bytes at most, while an Ed25519
    // public key has 32.
    EXPECT_EQ(failure(signedDocument, crypto::base64Encode("{\"k\":\"c2hvcnQ=\"}")),
              "Desktop update manifest trust keyring is invalid.");
    // Valid JSON again, but a list where the case above has an object of key ids.
    EXPECT_EQ(failure(signedDocument, crypto::base64Encode("[]")), "Desktop update manifest trust keyring is invalid.");
}

TEST(SemanticVersions, AreThreeNumbersAndAnOptionalBuildOfAtMost32Characters) {
    EXPECT_TRUE(isSemanticVersion("0.0.24+7"));
    // Three numbers of ten digits and two dots make exactly 32 characters. The next line adds one
    // digit, and 33 is refused.
    EXPECT_TRUE(isSemanticVersion("1234567890.1234567890.1234567890"));
    EXPECT_FALSE(isSemanticVersion("1234567890.1234567890.12345678901"));
    EXPECT_FALSE(isSemanticVersion(std::string(35'000, '7') + ".0.0"));
}

TEST(SemanticVersions, CompareOnThreeNumbersOnly) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    // 0.0.9 comes before 0.0.23 because 9 < 23 as numbers, though as text "9" sorts after "2". The
    // last two pairs have a side that does not parse and give 0, so a caller must not read 0 as
    // proof that two versions are equal.
    for (const Case& c : std::vector<Case>{{"0.0.23", "0.0.23+4", 0},
                                           {"0.0.9", "0.0.23", -1},
                                           {"1.0.0", "0.9.9", 1},
                                           {"1.2", "1.2.0", 0},
                                           {"x.1.2", "0.0.1", 0}}) {
        EXPECT_EQ(compareSemanticVersions(c.left, c.right), c.expected) << c.left << " vs " << c.right;
    }
}

}  // namespace
}  // namespace pos
