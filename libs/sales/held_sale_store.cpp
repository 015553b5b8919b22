/*
 * Keeps parked baskets in one JSON file and hands back those of one terminal. Listing, saving and
 * deleting start from readAll, which checks the entire file through decodeFile; saving and
 * deleting then change the list in memory and give it to writeAll, which validates, encodes and
 * replaces the file. The checksum covers the compact text of the payload object, so a stored value
 * has to come out of parsing and re-encoding unchanged. The size and count limits are tested on
 * the write path as well as the read path, because a file written beyond them could no longer be
 * opened.
 */
#include "sales/held_sale_store.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/record_fields.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "platform/atomic_file.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Lowering one of these limits makes files that already hold larger values unreadable, since
// decodeFile validates each stored draft again.
constexpr std::size_t kStoredIdLimit = 512;
constexpr std::size_t kStoredLabelLimit = 80;
constexpr std::size_t kStoredTokenLimit = 600;
// The refusal text in validateDraft spells out 200, so the two change together.
constexpr std::size_t kStoredMaxLines = 200;
constexpr std::int64_t kStoredMaxQuantity = 999'999;
// Copies an interrupted write of an earlier version left beside the file: "<name>.previous.<stamp>".
constexpr std::string_view kAsideMarker = ".previous.";

// Turns the fault found by canonical_id::faultOf into a StateError that names the field. Control
// characters and excess length get their own sentence; the last check catches whatever other fault
// remains, so a new kind of fault is refused too.
void requireCanonical(const std::string& value, std::string_view label, std::size_t limit) {
    const canonical_id::Fault fault = canonical_id::faultOf(value, limit);
    if (fault == canonical_id::Fault::controlCharacter) {
        throw StateError(std::string(label) + " contains unsupported characters.");
    }
    if (fault == canonical_id::Fault::tooLong) {
        throw StateError(std::string(label) + " is longer than " + std::to_string(limit) + " characters.");
    }
    if (fault != canonical_id::Fault::none) throw StateError(std::string(label) + " is not canonical.");
}

// An absent value passes; a present one, even an empty string, goes through the same check as a
// required field.
void requireCanonical(const std::optional<std::string>& value, std::string_view label, std::size_t limit) {
    if (value) requireCanonical(*value, label, limit);
}

bool isRegularOrMissing(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a symbolic link is neither regular nor missing
    // and is refused even when it points to a regular file.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) return true;
    return status.type() == fs::file_type::regular;
}

// operatorId is not compared: another operator on the same terminal may replace the held sale.
bool sameScope(const HeldSaleDraft& a, const HeldSaleDraft& b) {
    return a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId && a.deviceId == b.deviceId;
}

// Writer and reader both hash through this function; a change to the text form here makes the
// checksums of existing files fail.
std::string payloadChecksum(const JsonMap& payload) { return crypto::sha256Hex(json::compact(payload)); }

}  // namespace

// --- Records ----------------------------------------------------------------------------------------------------------

std::int64_t HeldSaleDraft::itemCount() const {
    // A validated draft holds at most 200 x 999,999 = 199,999,800 units, far inside the 64-bit
    // range.
    std::int64_t count = 0;
    for (const HeldSaleLineSnapshot& line : lines) count += line.quantity;
    return count;
}

double HeldSaleDraft::subtotalSnapshot() const {
    // Binary fractions show in the result: three units at 1.10 give 3.3000000000000003.
    double subtotal = 0;
    for (const HeldSaleLineSnapshot& line : lines) subtotal += line.product.unitPrice * static_cast<double>(line.quantity);
    return subtotal;
}

// Each key is set even when its optional value is absent. Names and text forms here must match
// what fromMap reads, and they are part of the hashed payload.
JsonMap HeldSaleDraft::toMap() const {
    using fields::nullable;
    JsonMap lineMaps = JsonMap::array();
    for (const HeldSaleLineSnapshot& line : lines) {
        JsonMap entry = JsonMap::object();
        entry["product"] = line.product.toMap();
        entry["quantity"] = line.quantity;
        lineMaps.push_back(std::move(entry));
    }
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = storeId;
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["operatorId"] = operatorId;
    m["label"] = label;
    m["lines"] = std::move(lineMaps);
    m["customerId"] = nullable(customerId);
    m["discountSelectionToken"] = nullable(discountSelectionToken);
    m["createdAt"] = createdAt.toUtc().toIso8601();
    m["updatedAt"] = updatedAt.toUtc().toIso8601();
    return m;
}

HeldSaleDraft HeldSaleDraft::fromMap(const JsonMap& map) {
    // Only the shape is checked here. An empty list, a quantity of 0 or a negative price gets past
    // this function's own tests, so decodeFile calls validateDraft on the result.
    const auto linesIt = map.find("lines");
    if (linesIt == map.end() || !linesIt->is_array()) throw FormatException("Held sale lines are invalid.");
    HeldSaleDraft draft;
    draft.id = fields::requiredText(map, "id");
    draft.tenantId = fields::optionalText(map, "tenantId");
    draft.storeId = fields::requiredText(map, "storeId");
    draft.branchId = fields::optionalText(map, "branchId");
    draft.deviceId = fields::optionalText(map, "deviceId");
    draft.operatorId = fields::requiredText(map, "operatorId");
    draft.label = fields::requiredText(map, "label");
    for (const JsonMap& line : *linesIt) {
        // The contains test has to come before line["product"]: on a const JSON object, operator[]
        // requires the key to exist.
        if (!line.is_object() || !line.contains("product") || !line["product"].is_object()) {
            throw FormatException("Held sale line is missing its product snapshot.");
        }
        const auto quantity = line.find("quantity");
        if (quantity == line.end() || !quantity->is_number()) throw FormatException("Held sale line quantity is invalid.");
        draft.lines.push_back(
            {.product = Product::fromMap(line["product"]), .quantity = fields::requiredInteger(line, "quantity")});
    }
    draft.customerId = fields::optionalText(map, "customerId");
    draft.discountSelectionToken = fields::optionalText(map, "discountSelectionToken");
    draft.createdAt = fields::requiredDateTime(map, "createdAt").toUtc();
    draft.updatedAt = fields::requiredDateTime(map, "updatedAt").toUtc();
    return draft;
}

bool HeldSaleScope::matches(const HeldSaleDraft& draft) const {
    // The draft's storeId is wrapped in an optional for the comparison, so a scope without a store
    // id matches no draft at all.
    return tenantId == draft.tenantId && storeId == std::optional<std::string>(draft.storeId) &&
           branchId == draft.branchId && deviceId == draft.deviceId;
}

// --- Validation and the file's text -------------------------------------------------------------------------------------

void HeldSaleStore::validateDraft(const HeldSaleDraft& draft) {
    // Fields are checked in a fixed order and the first broken rule throws, so the cashier sees
    // one sentence at a time. The same rules run before a save, before a write and after a read.
    requireCanonical(draft.id, "Held sale ID", kStoredIdLimit);
    requireCanonical(draft.tenantId, "Held sale tenant ID", kStoredIdLimit);
    requireCanonical(draft.storeId, "Held sale store ID", kStoredIdLimit);
    requireCanonical(draft.branchId, "Held sale branch ID", kStoredIdLimit);
    requireCanonical(draft.deviceId, "Held sale device ID", kStoredIdLimit);
    requireCanonical(draft.operatorId, "Held sale operator ID", kStoredIdLimit);
    requireCanonical(draft.label, "Held sale label", kStoredLabelLimit);
    requireCanonical(draft.customerId, "Held sale customer ID", kStoredIdLimit);
    requireCanonical(draft.discountSelectionToken, "Held sale discount selection", kStoredTokenLimit);
    if (draft.lines.empty() || draft.lines.size() > kStoredMaxLines) {
        throw StateError("Held sale must contain between 1 and 200 lines.");
    }
    // Equal timestamps are accepted, as for a basket held once and not updated since.
    if (draft.createdAt > draft.updatedAt) throw StateError("Held sale timestamps are inconsistent.");
    std::unordered_set<std::string> productIds;
    for (const HeldSaleLineSnapshot& line : draft.lines) {
        requireCanonical(line.product.id, "Held sale product ID", kStoredIdLimit);
        // One line per product: two units and then three more of the same product must arrive as
        // one line of 5.
        if (!productIds.insert(line.product.id).second) throw StateError("Held sale repeats a product line.");
        if (line.quantity < 1 || line.quantity > kStoredMaxQuantity) {
            throw StateError("Held sale quantity is outside the supported range.");
        }
        const double price = line.product.unitPrice;
        // NaN is not less than 0, so the sign test alone would let it through; isfinite stops it.
        if (!std::isfinite(price) || price < 0) throw StateError("Held sale product price is invalid.");
        // A finite price can still overflow once multiplied: 1e305 x 999,999 is beyond the range
        // of a double and becomes infinite.
        const double total = price * static_cast<double>(line.quantity);
        if (!std::isfinite(total) || total < 0) throw StateError("Held sale line total is invalid.");
    }
}

std::string HeldSaleStore::encodeFile(const std::vector<HeldSaleDraft>& drafts) {
    JsonMap list = JsonMap::array();
    for (const HeldSaleDraft& draft : drafts) list.push_back(draft.toMap());
    JsonMap payload = JsonMap::object();
    payload["drafts"] = std::move(list);
    JsonMap envelope = JsonMap::object();
    envelope["version"] = 1;
    // Hash before the move in the next statement; afterwards payload no longer holds the drafts.
    envelope["sha256"] = payloadChecksum(payload);
    envelope["payload"] = std::move(payload);
    // "version", "payload", "sha256" in that order.
    JsonMap ordered = JsonMap::object();
    ordered["version"] = envelope["version"];
    ordered["payload"] = envelope["payload"];
    ordered["sha256"] = envelope["sha256"];
    return json::compact(ordered);
}

std::vector<HeldSaleDraft> HeldSaleStore::decodeFile(const std::string& text) {
    // An empty file is refused, unlike a missing one. A store whose last held sale was deleted
    // still has an envelope with an empty draft list, so no valid file has zero bytes.
    if (text.empty() || text.size() > kMaxFileBytes) {
        throw StateError("Held sale storage is empty or exceeds its safety limit.");
    }
    const JsonMap envelope = json::parse(text);
    if (!envelope.is_object()) throw FormatException("Held sale storage envelope is invalid.");
    const auto version = envelope.find("version");
    // The comparison as a double accepts 1 and 1.0 alike.
    if (version == envelope.end() || !version->is_number() || version->get<double>() != 1) {
        throw FormatException("Held sale storage version is unsupported.");
    }
    const auto payload = envelope.find("payload");
    const auto checksum = envelope.find("sha256");
    if (payload == envelope.end() || !payload->is_object() || checksum == envelope.end() || !checksum->is_string()) {
        throw FormatException("Held sale storage integrity fields are missing.");
    }
    // The parsed payload is encoded again and hashed, so spaces between JSON tokens make no
    // difference while a changed price does. The stored digest may be in either letter case. This
    // comes before any draft is read, so altered content is not interpreted.
    if (payloadChecksum(*payload) != text::asciiLower(checksum->get<std::string>())) {
        throw FormatException("Held sale storage checksum does not match.");
    }
    const auto list = payload->find("drafts");
    if (list == payload->end() || !list->is_array()) throw FormatException("Held sale storage draft list is invalid.");
    if (list->size() > kMaxDrafts) throw FormatException("Held sale storage contains too many drafts.");

    std::vector<HeldSaleDraft> drafts;
    std::unordered_set<std::string> ids;
    for (const JsonMap& entry : *list) {
        if (!entry.is_object()) throw FormatException("Held sale storage contains an invalid draft.");
        HeldSaleDraft draft = HeldSaleDraft::fromMap(entry);
        validateDraft(draft);
        // saveDraft and deleteDraft find a held sale by id, which must therefore be unique across
        // all scopes, not just within one.
        if (!ids.insert(draft.id).second) throw FormatException("Held sale storage repeats a draft identity.");
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

// --- File -------------------------------------------------------------------------------------------------------------

std::vector<HeldSaleDraft> HeldSaleStore::readAll() const {
    if (!isRegularOrMissing(_path)) throw StateError("Held sale storage path is not a regular file.");
    // A main file that cannot be read or fails a check throws from here. The copies set aside are
    // tried only when the main file is absent, so damage is reported instead of being hidden
    // behind an older state.
    if (fs::exists(_path)) {
        const std::optional<std::string> text = platform::readWholeFile(_path);
        if (!text) throw StateError("Held sale storage could not be read.");
        return decodeFile(*text);
    }
    // No file under the main name: an earlier write may have been interrupted after moving the file aside. The newest
    // such copy that passes every check holds the held sales.
    std::vector<std::pair<std::string, fs::path>> asides;
    const std::string prefix = _path.filename().string() + std::string(kAsideMarker);
    std::error_code error;
    if (_path.has_parent_path() && fs::is_directory(_path.parent_path(), error)) {
        for (const auto& entry : fs::directory_iterator(_path.parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            if (!text::startsWith(name, prefix) || !entry.is_regular_file(error)) continue;
            std::string stamp = name.substr(prefix.size());
            // Left-padding to 20 characters makes text order equal numeric order for digit stamps:
            // "999" would sort above "1000", but with zeros in front it sorts below.
            stamp.insert(0, 20 - std::min<std::size_t>(stamp.size(), 20), '0');
            asides.emplace_back(std::move(stamp), entry.path());
        }
    }
    // Descending by padded stamp, so the loop below meets the newest copy first.
    std::sort(asides.begin(), asides.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [stamp, path] : asides) {
        try {
            // Returns at the first copy that decodes. One that gives no text falls through to the
            // next, just as one that throws does.
            if (const auto text = platform::readWholeFile(path)) return decodeFile(*text);
        } catch (const std::exception&) {
            // A damaged copy is passed over for an older one.
        }
    }
    return {};
}

void HeldSaleStore::writeAll(const std::vector<HeldSaleDraft>& drafts) const {
    // Every refusal comes before the write, so a list that breaks a rule leaves the present file
    // as it was.
    for (const HeldSaleDraft& draft : drafts) validateDraft(draft);
    if (drafts.size() > kMaxDrafts) throw StateError("Held sale storage would exceed its safety limit.");
    const std::string text = encodeFile(drafts);
    // The same bound as in decodeFile: 500 drafts can be within the count limit and still encode
    // to more than 524,288 bytes.
    if (text.size() > kMaxFileBytes) throw StateError("Held sale storage would exceed its safety limit.");
    if (_path.has_parent_path()) fs::create_directories(_path.parent_path());
    if (!isRegularOrMissing(_path)) throw StateError("Held sale storage path is not a regular file.");
    platform::writeFileAtomically(_path, text);
}

std::vector<HeldSaleDraft> HeldSaleStore::listForScope(const HeldSaleScope& scope) const {
    // Because the whole file is read, one invalid draft of another terminal refuses this list as
    // well.
    std::vector<HeldSaleDraft> drafts = readAll();
    std::erase_if(drafts, [&](const HeldSaleDraft& draft) { return !scope.matches(draft); });
    std::sort(drafts.begin(), drafts.end(), [](const HeldSaleDraft& a, const HeldSaleDraft& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
        // Ids are unique in the file, so this tie-break gives drafts of the same update time a
        // fixed order.
        return a.id > b.id;
    });
    return drafts;
}

void HeldSaleStore::saveDraft(const HeldSaleDraft& draft) const {
    // Checked before reading, so a bad draft is refused without touching the file.
    validateDraft(draft);
    std::vector<HeldSaleDraft> drafts = readAll();
    const auto existing =
        std::find_if(drafts.begin(), drafts.end(), [&](const HeldSaleDraft& d) { return d.id == draft.id; });
    if (existing == drafts.end()) {
        // The limit counts only on insertion. With 50 held sales in the scope a new id is refused,
        // while an existing one can still be replaced.
        const auto sharing = std::count_if(drafts.begin(), drafts.end(),
                                           [&](const HeldSaleDraft& d) { return sameScope(d, draft); });
        if (static_cast<std::size_t>(sharing) >= kMaxDraftsPerScope) {
            throw StateError("This terminal already has the maximum of 50 held sales.");
        }
        drafts.push_back(draft);
    } else {
        // Without this check a save from one terminal could take over another terminal's held sale
        // by reusing its id.
        if (!sameScope(*existing, draft)) throw StateError("Held sale identity belongs to another terminal scope.");
        *existing = draft;
    }
    writeAll(drafts);
}

bool HeldSaleStore::deleteDraft(const std::string& id, const HeldSaleScope& scope) const {
    requireCanonical(id, "Held sale ID", kStoredIdLimit);
    std::vector<HeldSaleDraft> drafts = readAll();
    // Id and scope must both match; an id held by another terminal counts as not found and stays
    // in place.
    const auto removed =
        std::erase_if(drafts, [&](const HeldSaleDraft& draft) { return draft.id == id && scope.matches(draft); });
    if (removed == 0) return false;
    writeAll(drafts);
    return true;
}

}  // namespace pos
