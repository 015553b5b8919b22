/*
 * Makes, reads, writes and checks the pack that carries a shop's identity to a joining register.
 * create() fills a map, adds its checksum and reads it back through fromMap(), where the file and
 * setup code paths also end. Reading checks only that values are present and well formed; mode,
 * expiry and checksum wait for validateForDeviceJoin(), which a caller must run before relying on
 * a pack. toMap(false) has to give the same keys and texts that create() hashed, or that check
 * fails.
 */
#include "core_domain/entities/device_setup_pack.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Matched anywhere inside a lower-cased key, so the words must be lower case too. A new pack key
// that happens to contain one, as "shippingNote" contains "pin", would make validateNoSecrets()
// refuse every pack.
constexpr std::array<std::string_view, 10> kPrivateFieldWords{
    "pin",           "password",    "accesstoken", "refreshtoken", "authheader",
    "authorization", "databaseurl", "dburl",       "secret",       "privatemetadata"};

// Absent, null and blank values all count as missing and throw StateError, while a value of
// another kind throws FormatException. The text returned is trimmed and never empty.
std::string requiredPackText(const JsonMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) throw StateError("Setup file is missing " + key + ".");
    if (!it->is_string()) throw FormatException("Setup file " + key + " must be text.");
    std::string value = text::trim(it->get<std::string>());
    if (value.empty()) throw StateError("Setup file is missing " + key + ".");
    return value;
}

std::optional<std::string> optionalPackText(const JsonMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw FormatException("Setup file " + key + " must be text.");
    return it->get<std::string>();
}

// An absent, non-text or unreadable time gets the same StateError. Turning the result to UTC gives
// toMap() one form to write, which matters because the checksum covers the time as text.
DateTime packTime(const JsonMap& map, const std::string& key) {
    const auto it = map.find(key);
    std::optional<DateTime> parsed;
    if (it != map.end() && it->is_string()) parsed = DateTime::tryParse(text::trim(it->get<std::string>()));
    if (!parsed) throw StateError("Setup file has an invalid " + key + " value.");
    return parsed->toUtc();
}

constexpr const char* kEditionKey = "desktopProductEdition";

// Text goes in without JSON quotes, and null counts the same as empty text.
std::string checksumValueText(const JsonMap& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return json::compact(value);
}

}  // namespace

std::string DeviceSetupPack::buildSetupPackId(std::string_view localBranchId, const DateTime& issuedAt) {
    std::string slug = text::asciiSlug(localBranchId, '-');
    // Keeps the middle part of the id from being empty when the branch id yields no slug.
    if (slug.empty()) slug = "branch";
    // The cast makes the number unsigned for base 36; a time before 1970 would wrap to a very
    // large value instead of carrying a minus sign.
    const auto micros = static_cast<std::uint64_t>(issuedAt.toUtc().microsecondsSinceEpoch());
    return "setup-" + slug + "-" + text::toBase36(micros);
}

std::string DeviceSetupPack::checksumFor(const JsonMap& mapWithoutChecksum) {
    // The map sorts the entries, so the order of keys in the input does not affect the result.
    // Keys are held as UTF-16 because UTF-8 can sort characters beyond the 16-bit range
    // differently, which would change the hash.
    std::map<std::u16string, std::string> sorted;
    for (const auto& [key, value] : mapWithoutChecksum.items()) sorted[text::toUtf16(key)] = checksumValueText(value);
    std::u16string joined;
    for (const auto& [key, value] : sorted) {
        // The entries b=2 and a=1 become "a=1|b=2".
        if (!joined.empty()) joined += u'|';
        joined += key + u"=" + text::toUtf16(value);
    }
    // Each step mixes in a whole 16-bit unit, and the product wraps at 32 bits by unsigned
    // arithmetic. For ASCII text this equals the usual byte-wise hash. An empty map leaves the
    // starting value, giving "811c9dc5".
    std::uint32_t hash = 0x811C9DC5u;
    for (char16_t unit : joined) {
        hash ^= unit;
        hash *= 0x01000193u;
    }
    return fmt::format("{:08x}", hash);
}

DeviceSetupPack DeviceSetupPack::create(const CreateArgs& args, const Clock& clock) {
    // One reading of the clock serves the id, the issue time and the expiry, so the three agree.
    const DateTime now = clock.nowUtc();
    JsonMap map = JsonMap::object();
    map["setupPackId"] = buildSetupPackId(args.localBranchId, now);
    map["shopName"] = text::trim(args.shopName);
    map["branchName"] = text::trim(args.branchName);
    map["localTenantId"] = text::trim(args.localTenantId);
    map["localStoreId"] = text::trim(args.localStoreId);
    map["localBranchId"] = text::trim(args.localBranchId);
    map["allowedDeviceRole"] = "cashier";
    map["issuedAt"] = now.toIso8601();
    map["expiresAt"] = now.addSeconds(kValiditySeconds).toIso8601();
    map["issuerDeviceId"] = text::trim(args.issuerDeviceId);
    map["setupMode"] = std::string(name(DeviceSetupMode::joinExistingShop));
    // Must come after the other keys and before the edition. toMap(false) leaves the edition out,
    // so hashing it here would make every pack that has one fail validateForDeviceJoin().
    map["integrityChecksum"] = checksumFor(map);
    if (args.desktopProductEdition) map[kEditionKey] = std::string(code(*args.desktopProductEdition));
    // Reading the map back throws StateError for a blank name or id, so create() does not return
    // such a pack.
    return fromMap(map);
}

DeviceSetupPack DeviceSetupPack::fromMap(const JsonMap& map) {
    DeviceSetupPack pack;
    pack.setupPackId = requiredPackText(map, "setupPackId");
    pack.shopName = requiredPackText(map, "shopName");
    pack.branchName = requiredPackText(map, "branchName");
    pack.localTenantId = requiredPackText(map, "localTenantId");
    pack.localStoreId = requiredPackText(map, "localStoreId");
    pack.localBranchId = requiredPackText(map, "localBranchId");
    // Only an absent or null role falls back to "cashier"; one that is given is kept as written,
    // apart from trimming.
    const auto role = optionalPackText(map, "allowedDeviceRole");
    pack.allowedDeviceRole = role ? text::trim(*role) : "cashier";
    pack.issuedAt = packTime(map, "issuedAt");
    pack.expiresAt = packTime(map, "expiresAt");
    pack.issuerDeviceId = requiredPackText(map, "issuerDeviceId");
    pack.setupMode = deviceSetupModeFromName(optionalPackText(map, "setupMode"));
    pack.integrityChecksum = requiredPackText(map, "integrityChecksum");
    if (const auto edition = optionalPackText(map, kEditionKey)) {
        pack.desktopProductEdition = desktopProductEditionFromName(edition);
    }
    return pack;
}

DeviceSetupPack DeviceSetupPack::fromJson(std::string_view text) {
    const JsonMap decoded = json::parse(text);
    // Valid JSON such as [1] gets past the parser, but fromMap() needs an object to look keys up
    // in.
    if (!decoded.is_object()) throw StateError("Setup file is not a valid device setup pack.");
    return fromMap(decoded);
}

DeviceSetupPack DeviceSetupPack::fromSetupCode(std::string_view text) {
    const std::string trimmed = text::trim(text);
    // The prefix is compared in upper case, so a code typed in lower case is accepted; the part
    // after it keeps its case, which base64 depends on. A text shorter than the prefix simply
    // fails to match, as substr() stops at the end.
    if (!text::startsWith(text::asciiUpper(trimmed.substr(0, kSetupCodePrefix.size())), kSetupCodePrefix)) {
        throw StateError(
            "Setup code is not valid. Use a setup file, QR payload, or a code generated from the main "
            "device.");
    }
    try {
        const auto decoded =
            crypto::base64Decode(text::trim(std::string_view(trimmed).substr(kSetupCodePrefix.size())));
        if (!decoded) throw FormatException("Setup code is not base64url.");
        // Inside the try on purpose of the single message: a missing field or bad time found by
        // fromJson() is also reported as an unreadable code.
        return fromJson(*decoded);
    } catch (const std::exception&) {
        throw StateError("Setup code could not be read. Generate a new code from the main device.");
    }
}

DeviceSetupPack DeviceSetupPack::fromJoinSource(std::string_view text) {
    const std::string trimmed = text::trim(text);
    return text::startsWith(trimmed, "{") ? fromJson(trimmed) : fromSetupCode(trimmed);
}

JsonMap DeviceSetupPack::toMap(bool includeChecksum) const {
    JsonMap map = JsonMap::object();
    map["setupPackId"] = setupPackId;
    map["shopName"] = shopName;
    map["branchName"] = branchName;
    map["localTenantId"] = localTenantId;
    map["localStoreId"] = localStoreId;
    map["localBranchId"] = localBranchId;
    map["allowedDeviceRole"] = allowedDeviceRole;
    map["issuedAt"] = issuedAt.toIso8601();
    map["expiresAt"] = expiresAt.toIso8601();
    map["issuerDeviceId"] = issuerDeviceId;
    map["setupMode"] = std::string(name(setupMode));
    // Without the checksum it is the map the checksum covers, which leaves the workspace out.
    if (includeChecksum) {
        if (desktopProductEdition) map[kEditionKey] = std::string(code(*desktopProductEdition));
        map["integrityChecksum"] = integrityChecksum;
    }
    return map;
}

std::string DeviceSetupPack::toJson() const { return json::compact(toMap()); }

std::string DeviceSetupPack::toSetupCode() const {
    return std::string(kSetupCodePrefix) + crypto::base64UrlEncode(toJson());
}

bool DeviceSetupPack::isExpired(const Clock& clock) const { return clock.nowUtc().isAfter(expiresAt); }

// Returns quietly when the pack passes and otherwise throws StateError at the first failed test.
// The order decides which message the user sees: a pack that is both expired and damaged is
// reported as expired.
void DeviceSetupPack::validateForDeviceJoin(const Clock& clock) const {
    if (setupMode != DeviceSetupMode::joinExistingShop) {
        throw StateError("Setup file is not for joining an existing shop.");
    }
    if (isExpired(clock)) throw StateError("Setup file has expired. Generate a new setup file from the main device.");
    if (text::isBlank(shopName) || text::isBlank(branchName)) {
        throw StateError("Setup file is missing shop or branch details.");
    }
    if (text::isBlank(localTenantId) || text::isBlank(localStoreId) || text::isBlank(localBranchId) ||
        text::isBlank(issuerDeviceId)) {
        throw StateError("Setup file is missing shop identity details.");
    }
    validateNoSecrets();
    // Recomputed from the fields as read, not from the file's text, so spacing, key order and keys
    // that fromMap() does not read play no part.
    if (checksumFor(toMap(false)) != integrityChecksum) {
        throw StateError("Setup file integrity check failed. Generate a new setup file from the main device.");
    }
}

// Keys only: the values are names, ids and times, and searching them would refuse a shop whose name merely
// contains a word such as "pin" or "secret".
void DeviceSetupPack::validateNoSecrets() const {
    const JsonMap map = toMap();
    for (const auto& entry : map.items()) {
        const std::string lowered = text::asciiLower(entry.key());
        for (std::string_view word : kPrivateFieldWords) {
            if (lowered.find(word) != std::string::npos) {
                throw StateError("Setup file contains private fields and cannot be used.");
            }
        }
    }
}

// Does no checking itself, so validateForDeviceJoin() belongs before it. The issuer, issue time,
// setup mode, checksum and edition are not handed on.
OnboardingJoinPayload DeviceSetupPack::toJoinPayload() const {
    return {.setupPackId = setupPackId,
            .shopName = shopName,
            .branchName = branchName,
            .localTenantId = localTenantId,
            .localStoreId = localStoreId,
            .localBranchId = localBranchId,
            .allowedDeviceRole = allowedDeviceRole,
            .expiresAt = expiresAt};
}

}  // namespace pos
