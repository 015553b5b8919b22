/*
 * Decides whether a receipt that arrives again may be saved, and in what form. The incoming
 * receipt is first checked on its own: ids, UTC times, texts, lines and payments. If its id is
 * already stored, its fixed content must match the stored receipt, its status may only move
 * forward and its sync time may not go back. The result is either the incoming receipt as it came
 * or the stored one with a new status and sync time, with a flag telling the caller which write to
 * use. Each refusal is a StateError.
 */
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {

namespace {

// Shared by line ids, payment ids and product names.
constexpr std::size_t kReplayLineIdMaxLength = 1024;

// A number as the JSON writer prints it; the signatures of a damaged stored row must still compare.
JsonMap replaySignatureNumber(double value) {
    // JSON has no NaN or infinity, so these become words. That also makes two NaN amounts compare
    // equal, which they would not as doubles.
    if (std::isfinite(value)) return value;
    return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
}

// An absent text becomes JSON null and an empty one "", so the two do not match.
JsonMap replaySignatureText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }

// Sorting lets two lists be compared without regard to the order their entries came in.
std::vector<std::string> sortedSignatures(std::vector<std::string> encoded) {
    std::sort(encoded.begin(), encoded.end());
    return encoded;
}

// Tab, line feed and carriage return are allowed in free text; every other control character is not.
bool hasUnsupportedReplayControl(std::string_view value) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, fall below
    // 0x20 and get accented letters rejected.
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
    });
}

}  // namespace

// Incoming checks run before the database is read, so a malformed receipt is refused whether or
// not its id is known.
SqliteLocalStore::ReplayResolution SqliteLocalStore::_resolveReplaySaleForPersistence(const Sale& sale) {
    _assertReplaySaleIdentityGraphCanonical(sale);
    const std::optional<HydratedSale> found = _findStoredSale(sale.id);
    if (!found) return {.sale = sale, .stored = false};
    const Sale& stored = found->sale;
    // Unreadable stored tax lines cannot be compared; they are kept as stored, never replaced by the replay.
    if (!_replayImmutableGraphMatches(stored, sale, found->taxLinesReadable)) {
        throw StateError("Replayed receipt conflicts with immutable durable history");
    }
    // Equal statuses pass, so sending the same receipt twice is accepted and changes nothing but
    // possibly the sync time.
    if (!_replayStatusCanAdvance(stored.status, sale.status)) {
        throw StateError("Replayed receipt status cannot move backward or change terminal state");
    }
    if (stored.syncedAt && sale.syncedAt && sale.syncedAt->isBefore(*stored.syncedAt)) {
        throw StateError("Replayed receipt sync timestamp cannot regress");
    }
    // A stored time is kept unless the replay brings a later one. Stored 10:00 with none incoming
    // stays 10:00, with 10:05 incoming becomes 10:05, and none stored takes the incoming value.
    std::optional<DateTime> syncedAt = stored.syncedAt ? stored.syncedAt : sale.syncedAt;
    if (stored.syncedAt && sale.syncedAt && sale.syncedAt->isAfter(*stored.syncedAt)) syncedAt = sale.syncedAt;
    // Starts from the stored copy, so the reference check that follows sees the stored payments
    // and only these two fields come from the replay.
    Sale resolved = stored;
    resolved.status = sale.status;
    resolved.syncedAt = syncedAt;
    return {.sale = resolved, .stored = true};
}

// Refunded and voided are final: completed to voided passes, but voided to refunded does not, and
// neither does draft to refunded.
bool SqliteLocalStore::_replayStatusCanAdvance(SaleStatus from, SaleStatus to) {
    if (from == to) return true;
    if (from == SaleStatus::draft) return to == SaleStatus::completed;
    if (from == SaleStatus::completed) return to == SaleStatus::refunded || to == SaleStatus::voided;
    return false;
}

// Status and sync time are left out on purpose of the comparison, since those may change. Header
// amounts go through _saleMoneyMatches, while unit prices and payment amounts are compared in
// their printed form inside the signatures.
bool SqliteLocalStore::_replayImmutableGraphMatches(const Sale& stored, const Sale& incoming, bool compareTaxLines) {
    const bool sameParties =
        stored.id == incoming.id && stored.tenantId == incoming.tenantId && stored.storeId == incoming.storeId &&
        stored.branchId == incoming.branchId && stored.deviceId == incoming.deviceId &&
        stored.operatorId == incoming.operatorId && stored.sessionId == incoming.sessionId &&
        stored.originalSaleId == incoming.originalSaleId && stored.customerId == incoming.customerId &&
        stored.customerName == incoming.customerName && stored.notes == incoming.notes;
    if (!sameParties) return false;
    if (!_saleMoneyMatches(stored.receivableAmount, incoming.receivableAmount) ||
        stored.creditTermsDays != incoming.creditTermsDays) {
        return false;
    }
    // Compared as instants, so the same moment written with another offset still matches.
    if (!_sameNullableInstant(stored.dueDate, incoming.dueDate) ||
        !stored.createdAt.isAtSameMomentAs(incoming.createdAt)) {
        return false;
    }
    if (!_saleMoneyMatches(stored.subtotalAmount, incoming.subtotalAmount) ||
        !_saleMoneyMatches(stored.discountAmount, incoming.discountAmount) ||
        !_saleMoneyMatches(stored.taxAmount, incoming.taxAmount) ||
        !_saleMoneyMatches(stored.totalAmount, incoming.totalAmount)) {
        return false;
    }
    // Entries may come in another order, but their number must agree: a line sent twice makes the
    // lists differ.
    return _stringListsEqual(_originalLineSignatures(stored.lines), _originalLineSignatures(incoming.lines)) &&
           _stringListsEqual(_originalPaymentSignatures(stored.payments),
                             _originalPaymentSignatures(incoming.payments)) &&
           (!compareTaxLines ||
            _stringListsEqual(_taxLineSignatures(stored.taxLines), _taxLineSignatures(incoming.taxLines)));
}

// Encoding as a JSON array quotes each text, so characters inside a product name cannot shift the
// boundary between fields.
std::vector<std::string> SqliteLocalStore::_originalLineSignatures(const std::vector<SaleLine>& lines) {
    std::vector<std::string> encoded;
    for (const SaleLine& line : lines) {
        encoded.push_back(json::compact(JsonMap::array({line.id, line.saleId, line.productId, line.productName,
                                                        line.quantity, replaySignatureNumber(line.unitPrice)})));
    }
    return sortedSignatures(std::move(encoded));
}

// The time is turned to UTC first, so one instant gives one text whatever offset it was stored
// with.
std::vector<std::string> SqliteLocalStore::_originalPaymentSignatures(const std::vector<Payment>& payments) {
    std::vector<std::string> encoded;
    for (const Payment& payment : payments) {
        const JsonMap receivedAt = payment.receivedAt ? JsonMap(payment.receivedAt->toUtc().toIso8601()) : JsonMap();
        encoded.push_back(json::compact(JsonMap::array({payment.id, payment.saleId, std::string(name(payment.method)),
                                                        replaySignatureNumber(payment.amount),
                                                        replaySignatureText(payment.reference), receivedAt})));
    }
    return sortedSignatures(std::move(encoded));
}

// Tax lines carry no id here, so code, label, rate and amount together identify one.
std::vector<std::string> SqliteLocalStore::_taxLineSignatures(const std::vector<SaleTaxLine>& taxLines) {
    std::vector<std::string> encoded;
    for (const SaleTaxLine& line : taxLines) {
        encoded.push_back(json::compact(JsonMap::array(
            {line.code, line.label, replaySignatureNumber(line.ratePercent), replaySignatureNumber(line.amount)})));
    }
    return sortedSignatures(std::move(encoded));
}

bool SqliteLocalStore::_stringListsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a == b;
}

void SqliteLocalStore::_assertReplaySaleIdentityGraphCanonical(const Sale& sale) {
    _requireCanonicalMutationId(sale.id, "Replayed sale ID");
    // With drafts refused here, the step from draft to completed can apply only to a receipt
    // stored as a draft.
    if (sale.status == SaleStatus::draft) throw StateError("Replayed receipt cannot use draft status");
    if (sale.tenantId) _requireCanonicalMutationId(sale.tenantId, "Replayed sale tenant ID");
    _requireCanonicalMutationId(sale.storeId, "Replayed sale store ID");
    if (sale.branchId) _requireCanonicalMutationId(sale.branchId, "Replayed sale branch ID");
    if (sale.deviceId) _requireCanonicalMutationId(sale.deviceId, "Replayed sale device ID");
    _requireCanonicalMutationId(sale.operatorId, "Replayed sale operator ID");
    if (sale.sessionId) _requireCanonicalMutationId(sale.sessionId, "Replayed sale session ID");
    if (sale.originalSaleId) {
        _requireCanonicalMutationId(sale.originalSaleId, "Replayed original sale ID");
        if (*sale.originalSaleId == sale.id) throw StateError("Replayed refund cannot reference itself");
    }
    if (sale.customerId) _requireCanonicalMutationId(sale.customerId, "Replayed sale customer ID");
    _assertReplayUtcTimestamp(sale.createdAt, "Replayed sale created timestamp");
    if (sale.syncedAt) {
        _assertReplayUtcTimestamp(*sale.syncedAt, "Replayed sale sync timestamp");
        // Equal times are allowed; only a sync before creation is refused.
        if (sale.syncedAt->isBefore(sale.createdAt)) {
            throw StateError("Replayed sale sync timestamp cannot precede receipt creation");
        }
    }
    if (sale.lines.empty()) throw StateError("Replayed receipt requires a complete line ledger");
    std::unordered_set<std::string> lineIds;
    for (const SaleLine& line : sale.lines) {
        _requireCanonicalMutationId(line.id, "Replayed sale line ID", kReplayLineIdMaxLength);
        // insert() reports false for an id already seen, so the second of two equal ids throws.
        if (!lineIds.insert(line.id).second) throw StateError("Replayed sale line ID is repeated");
        // _saveSaleInternal stores the line's own saleId, so this check keeps a line from being
        // filed under another receipt.
        if (line.saleId != sale.id) throw StateError("Replayed sale line belongs to another receipt");
        _requireCanonicalMutationId(line.productId, "Replayed sale product ID");
        _assertReplayText(line.productName, "Replayed sale product name", kReplayLineIdMaxLength,
                          {.requireNonEmpty = true});
    }
    std::unordered_set<std::string> paymentIds;
    // An empty payment list passes this loop, unlike an empty line list.
    for (const Payment& payment : sale.payments) {
        _requireCanonicalMutationId(payment.id, "Replayed payment ID", kReplayLineIdMaxLength);
        if (!paymentIds.insert(payment.id).second) throw StateError("Replayed payment ID is repeated");
        if (payment.saleId != sale.id) throw StateError("Replayed payment belongs to another receipt");
        if (payment.receivedAt && !payment.receivedAt->isUtc()) {
            throw StateError("Replayed payment timestamp must use UTC");
        }
    }
    if (sale.customerName) _assertReplayText(*sale.customerName, "Replayed sale customer name", 512, {});
    if (sale.notes) _assertReplayText(*sale.notes, "Replayed sale notes", 4096, {});
    _assertSaleFinancialGraph(sale, false);
}

void SqliteLocalStore::_assertReplayText(const std::string& value, std::string_view label, std::size_t maxLength,
                                         ReplayTextRules rules) {
    const std::string prefix(label);
    // Length is counted in UTF-16 units before trimming, so an emoji outside the basic plane
    // counts as 2 and surrounding spaces count too.
    if (text::utf16Length(value) > maxLength || hasUnsupportedReplayControl(value)) {
        throw StateError(prefix + " contains unsupported text");
    }
    const std::string trimmed = text::trim(value);
    if (rules.requireNonEmpty && trimmed.empty()) throw StateError(prefix + " must not be empty");
    if (rules.requireCanonicalWhitespace && trimmed != value) {
        throw StateError(prefix + " must use canonical whitespace");
    }
}

void SqliteLocalStore::_assertReplayUtcTimestamp(const DateTime& time, std::string_view label) {
    if (!time.isUtc()) throw StateError(std::string(label) + " must use UTC");
}

bool SqliteLocalStore::_sameNullableInstant(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    // Two absent times are equal; one absent and one present are not.
    if (!a || !b) return !a && !b;
    return a->isAtSameMomentAs(*b);
}

}  // namespace pos
