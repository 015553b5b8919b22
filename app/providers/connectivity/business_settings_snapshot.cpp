/*
 * Fetches the store's business settings from the remote side and adopts them into the local store
 * profile and system settings. A snapshot is first checked in full: schema, tenant/store/branch
 * scope, texts, rates and tax components. Then its revision is compared with the one last applied,
 * and only a newer one is written to the repository and after that to memory. The checks throw on
 * the first bad value, before anything has changed, and the refresh coroutine swallows the error.
 */
#include <cmath>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "core_domain/bounded_regex.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::size_t kMaxEmailLength = 254;
constexpr std::size_t kMaxTaxCodeLength = 24;

// Tab, line feed and carriage return are the only control characters a business text may hold.
bool hasUnsafeControl(std::string_view text) {
    // The cast to unsigned matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise
    // be negative and count as below 0x20, refusing accented text.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) return true;
    }
    return false;
}

// The pointer refers into the map, so it is valid only while the map lives unchanged. A null
// pointer means the key is absent; a JSON null comes back as a value.
const JsonMap* member(const JsonMap& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

// Absent, null and "" all count as absent.
std::optional<std::string> optionalCanonicalBusinessText(const JsonMap& map, const std::string& key,
                                                         std::size_t limit) {
    const JsonMap* value = member(map, key);
    if (!value || value->is_null()) return std::nullopt;
    const std::string unsafe = "Business settings " + key + " contains unsafe text.";
    // A value of the wrong type, such as the number 5, is refused and not treated as absent.
    if (!value->is_string()) throw FormatException(unsafe);
    const std::string text = value->get<std::string>();
    if (text.empty()) return std::nullopt;
    // Text is refused and not repaired: " Shop" fails because trimming would change it, and so
    // does a text of spaces alone. The limit counts UTF-16 units, so an emoji outside the basic
    // plane uses two.
    if (text::trim(text) != text || text::utf16Length(text) > limit || hasUnsafeControl(text)) {
        throw FormatException(unsafe);
    }
    return text;
}

std::string requiredCanonicalBusinessText(const JsonMap& map, const std::string& key, std::size_t limit) {
    std::optional<std::string> text = optionalCanonicalBusinessText(map, key, limit);
    if (!text) throw FormatException("Business settings " + key + " is missing.");
    return *text;
}

const JsonMap& requiredBusinessSettingsMap(const JsonMap& map, const std::string& key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_object()) throw FormatException("Business settings " + key + " object is missing.");
    return *value;
}

// Takes the pointer from member() directly, so an absent key fails like a wrong type. Both ends of
// the range are allowed: 0 and 100 pass, 100.5 and the string "15" do not.
double requiredBusinessSettingsRate(const JsonMap* value, const std::string& label) {
    const bool rate = value && value->is_number() && std::isfinite(value->get<double>()) &&
                      value->get<double>() >= 0 && value->get<double>() <= 100;
    if (!rate) throw FormatException("Business settings " + label + " is invalid.");
    return value->get<double>();
}

bool isEmailForm(const std::string& text) {
    static const std::regex form(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    return bounded_regex::matches(text, kMaxEmailLength, form);
}

// Only a JSON true or false counts; 1 and "true" give an empty result just as an absent key does.
// The callers here throw on that, so a flag is never defaulted.
std::optional<bool> booleanOf(const JsonMap& map, const std::string& key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

}  // namespace

QCoro::Task<void> Connectivity::refreshRemoteBusinessSettingsCache() {
    if (!hasCloudIdentityLink() || !hasRemoteSyncCredentials() || backendIsLocalOnly()) co_return;
    try {
        const std::optional<JsonMap> snapshot = co_await businessSettingsOnActiveCoordinator();
        // The context may have been disposed while the request was suspended, so this is checked
        // before any of its state is changed.
        if (_context.isDisposed()) co_return;
        if (snapshot) applyRemoteBusinessSettingsSnapshot(*snapshot);
    } catch (...) {
        // The next sync tries again; a refused snapshot changes nothing and says nothing.
    }
}

// Throws FormatException for a malformed snapshot and StateError for a foreign scope or a reused
// revision. The local copies are complete before the first write, so a refusal leaves profile,
// settings and revision as they were.
void Connectivity::applyRemoteBusinessSettingsSnapshot(const JsonMap& snapshot) {
    if (!snapshot.is_object()) throw FormatException("Business settings schema is unsupported.");
    const JsonMap* schema = member(snapshot, "schemaVersion");
    // Compared as a double, so both 1 and 1.0 are accepted, while the string "1" is refused.
    if (!schema || !schema->is_number() || schema->get<double>() != 1) {
        throw FormatException("Business settings schema is unsupported.");
    }
    const std::string tenantId = requiredCanonicalBusinessText(snapshot, "tenantId", 160);
    const std::string storeId = requiredCanonicalBusinessText(snapshot, "storeId", 160);
    const std::string branchId = requiredCanonicalBusinessText(snapshot, "branchId", 160);
    const SyncContext& scope = _context.syncContext;
    // Compared with the scope at the time of applying: an answer requested before a change of
    // store is refused here when it arrives after it.
    if (tenantId != scope.tenantId || storeId != scope.storeId || branchId != scope.branchId) {
        throw StateError("Business settings response crossed the active tenant/store/branch boundary.");
    }
    const JsonMap* revisionValue = member(snapshot, "revision");
    // Must be a JSON integer, so 3.0 is refused. Zero is a valid first revision.
    if (!revisionValue || !revisionValue->is_number_integer() || revisionValue->get<std::int64_t>() < 0) {
        throw FormatException("Business settings revision is invalid.");
    }
    const std::int64_t revision = revisionValue->get<std::int64_t>();
    const JsonMap& business = requiredBusinessSettingsMap(snapshot, "business");
    const JsonMap& receipt = requiredBusinessSettingsMap(snapshot, "receipt");
    const JsonMap& tax = requiredBusinessSettingsMap(snapshot, "tax");

    const std::string storeName = requiredCanonicalBusinessText(business, "storeName", 120);
    const std::string branchName = requiredCanonicalBusinessText(business, "branchName", 120);
    const auto phone = optionalCanonicalBusinessText(business, "phone", 40);
    const auto email = optionalCanonicalBusinessText(business, "email", kMaxEmailLength);
    if (email && !isEmailForm(*email)) throw FormatException("Business settings email is invalid.");
    const auto address = optionalCanonicalBusinessText(business, "address", 180);
    const auto mobileMoney = optionalCanonicalBusinessText(business, "mobileMoneyNumber", 40);
    const auto currencyCode = optionalCanonicalBusinessText(business, "currencyCode", 12);
    const auto countryCode = optionalCanonicalBusinessText(business, "countryCode", 12);
    const auto timeZone = optionalCanonicalBusinessText(business, "timeZone", 80);

    const auto footer = optionalCanonicalBusinessText(receipt, "footer", 500);
    const auto taxDisplayName = optionalCanonicalBusinessText(receipt, "taxDisplayName", 80);
    const auto taxRegistration = optionalCanonicalBusinessText(receipt, "taxRegistrationNumber", 80);
    const std::optional<bool> showTax = booleanOf(receipt, "showTaxOnReceipts");
    if (!showTax) throw FormatException("Receipt tax visibility is invalid.");

    const std::string mode = requiredCanonicalBusinessText(tax, "mode", 20);
    if (mode != "off" && mode != "generic" && mode != "ghana" && mode != "custom") {
        throw FormatException("Business tax mode is invalid.");
    }
    const std::string priceMode = requiredCanonicalBusinessText(tax, "priceMode", 20);
    if (priceMode != "inclusive" && priceMode != "exclusive") {
        throw FormatException("Business tax price mode is invalid.");
    }
    const double defaultRate = requiredBusinessSettingsRate(member(tax, "defaultRatePercent"), "default tax rate");
    const JsonMap* componentList = member(tax, "components");
    if (!componentList || !componentList->is_array() || componentList->size() > 12) {
        throw FormatException("Business tax components are invalid.");
    }
    static const std::regex codeForm("^[A-Z0-9][A-Z0-9_-]*$");
    std::vector<TaxComponent> components;
    std::set<std::string> codes;
    double activeRate = 0;
    for (const JsonMap& entry : *componentList) {
        if (!entry.is_object()) throw FormatException("Business tax component is invalid.");
        // Upper-cased before the duplicate check, so "vat" and "VAT" in one list collide and the
        // snapshot is refused.
        const std::string code = text::asciiUpper(requiredCanonicalBusinessText(entry, "code", kMaxTaxCodeLength));
        if (!bounded_regex::matches(code, kMaxTaxCodeLength, codeForm) || !codes.insert(code).second) {
            throw FormatException("Business tax component code is invalid.");
        }
        const std::string label = requiredCanonicalBusinessText(entry, "label", 80);
        const double rate = requiredBusinessSettingsRate(member(entry, "ratePercent"), "tax component rate");
        const std::optional<bool> active = booleanOf(entry, "isActive");
        if (!active) throw FormatException("Business tax component state is invalid.");
        // Inactive components are kept, and count for the list limit and the duplicate check, but
        // add nothing to the effective rate.
        if (*active) activeRate += rate;
        components.push_back(TaxComponent{.code = code, .label = label, .ratePercent = rate, .isActive = *active});
    }
    // Only these two modes need components and have their sum checked; in the others the list is
    // still validated and stored. Active rates of 60 and 41 make 101 and are refused, while 60
    // active with 50 inactive counts as 60.
    if (mode == "ghana" || mode == "custom") {
        if (components.empty()) throw FormatException("Selected business tax mode needs components.");
        // The small margin above 100 lets through a sum that passes 100 only by floating-point
        // rounding.
        if (activeRate > 100.000001) throw FormatException("Effective business tax rate is invalid.");
    }
    std::optional<DateTime> updatedAt;
    // An absent stamp is allowed and replaced by the current time further down; one that is
    // present but unreadable refuses the snapshot.
    if (const auto stamp = optionalCanonicalBusinessText(snapshot, "updatedAt", 64)) {
        updatedAt = DateTime::tryParse(*stamp);
        if (!updatedAt) throw FormatException("Business settings timestamp is invalid.");
    }

    // The three objects as received, their members in the order they came.
    JsonMap print = JsonMap::object();
    // The fingerprint leaves out updatedAt, so a repeat that differs only in its time stamp counts
    // as the same content.
    print["tenantId"] = tenantId;
    print["storeId"] = storeId;
    print["branchId"] = branchId;
    print["revision"] = revision;
    print["business"] = business;
    print["receipt"] = receipt;
    print["tax"] = tax;
    const std::string fingerprint = json::compact(print);
    // With revision 7 applied, 6 is ignored, 7 with the same fingerprint is ignored, 7 with
    // another one throws, and 8 goes on to be written.
    if (revision < _businessSettingsRevision) return;
    if (revision == _businessSettingsRevision) {
        if (_businessSettingsFingerprint == fingerprint) return;
        throw StateError("Business settings revision was reused with different content.");
    }

    StoreProfile profile = _context.storeProfile;
    profile.name = storeName;
    profile.branchName = branchName;
    // Optional texts are assigned even when absent, so a value removed remotely is cleared here
    // too. Currency, country and time zone below keep their present value instead.
    profile.phone = phone;
    profile.email = email;
    profile.address = address;
    profile.mobileMoneyNumber = mobileMoney;
    profile.receiptFooter = footer;
    profile.taxDisplayName = taxDisplayName;
    profile.taxRegistrationNumber = taxRegistration;
    if (currencyCode) profile.currencyCode = *currencyCode;
    if (countryCode) profile.countryCode = *countryCode;
    if (timeZone) profile.timeZone = *timeZone;
    const SystemSettings settings =
        _backOffice.systemSettings().copyWith({.defaultTaxRate = defaultRate,
                                               .taxMode = taxModeFromName(mode),
                                               .taxPriceMode = taxPriceModeFromName(priceMode),
                                               .showTaxOnReceipts = *showTax,
                                               .taxComponents = components,
                                               .updatedAt = (updatedAt ? *updatedAt : _context.clock.nowUtc()).toUtc()});
    // The commit comes first. If it throws, the memory copies and the revision stay unchanged, so
    // the same snapshot can be applied on a later sync.
    _context.repository->commitScopedMutationBatch(ScopedMutationBatch{.storeProfile = profile, .systemSettings = settings});
    _context.storeProfile = profile;
    _backOffice.adoptCommittedSystemSettings(settings);
    _businessSettingsRevision = revision;
    _businessSettingsFingerprint = fingerprint;
}

}  // namespace pos
