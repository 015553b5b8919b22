/*
 * Builds two kinds of record id. Readable ids join slugged words and end in a number drawn from
 * one process-wide counter; evidence-bound ids hash their inputs and never touch that counter. The
 * counter follows the caller's clock but moves past its last number when the clock stalls or goes
 * back. For numbers to stay unique across restarts, the saved ceiling has to be restored before
 * the first id is created.
 */
#include "core_domain/services/scoped_id_factory.h"

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {
namespace {

struct Counter {
    std::int64_t lastIssued = 0;
    // While a sink is set, a number reaching this ceiling makes issue() report a higher one first,
    // so a returned number is always below the last ceiling reported.
    std::int64_t reservedCeiling = 0;
    std::int64_t blockMicros = 0;
    ScopedIdFactory::ReservationSink sink;
};

Counter& counter() {
    static Counter c;
    return c;
}

// Takes the larger of t and lastIssued + 1: after 100, a clock reading of 90 gives 101, and 250
// gives 250.
std::int64_t issue(std::int64_t t) {
    Counter& c = counter();
    const std::int64_t n = t > c.lastIssued ? t : c.lastIssued + 1;
    c.lastIssued = n;
    if (c.sink && n >= c.reservedCeiling) {
        c.reservedCeiling = n + c.blockMicros;
        c.sink(c.reservedCeiling);
    }
    return n;
}

}  // namespace

std::string ScopedIdFactory::normalizeWord(const std::string& word) {
    std::string slug = text::asciiSlug(text::trim(word), '_');
    return slug.empty() ? "na" : slug;
}

std::string ScopedIdFactory::create(const std::string& prefix, const Scope& scope) {
    const DateTime now = scope.now ? *scope.now : DateTime::nowUtc();
    const std::string number = "_" + std::to_string(issue(now.microsecondsSinceEpoch()));
    const std::string head = normalizeWord(prefix);
    std::vector<std::string> scopeWords;
    for (const auto* word : {&scope.tenantId, &scope.storeId, &scope.branchId, &scope.deviceId}) {
        // Absent or blank scope values leave no placeholder, whereas a blank prefix still becomes
        // "na".
        if (*word && !text::isBlank(**word)) scopeWords.push_back(normalizeWord(**word));
    }
    std::vector<std::string> partWords;
    for (const auto& part : scope.parts) {
        if (!text::isBlank(part)) partWords.push_back(normalizeWord(part));
    }
    const auto join = [&] {
        std::string id = head;
        for (const auto* words : {&scopeWords, &partWords}) {
            for (const std::string& word : *words) id += "_" + word;
        }
        return id + number;
    };
    std::string id = join();
    if (id.size() <= kMaxLength) return id;
    // Parts that are themselves long ids nest the scope again and again: past the limit every store keeps, each
    // long part stands as a short digest of itself, so the id stays one that can be stored.
    for (std::string& word : partWords) {
        // A 65-character part shrinks to 17 characters; scope words are left whole at this stage.
        if (word.size() > kLongWordLength) word = "h" + crypto::sha256Hex(word).substr(0, kWordDigestLength);
    }
    id = join();
    if (id.size() <= kMaxLength) return id;
    std::string words;
    for (const auto* list : {&scopeWords, &partWords}) {
        for (const std::string& word : *list) words += "_" + word;
    }
    // The number stays outside the digest and is never cut, so ids with equal words still differ.
    return head.substr(0, kMaxLength / 2) + "_h" + crypto::sha256Hex(words) + number;
}

std::string ScopedIdFactory::createEvidenceBound(const std::string& prefix, const std::string& tenantId,
                                                 const std::string& storeId, const std::string& branchId,
                                                 const std::string& deviceId, const std::vector<std::string>& parts,
                                                 const DateTime& occurredAt) {
    JsonMap doc = JsonMap::object();
    doc["prefix"] = text::trim(prefix);
    doc["tenantId"] = text::trim(tenantId);
    doc["storeId"] = text::trim(storeId);
    doc["branchId"] = text::trim(branchId);
    doc["deviceId"] = text::trim(deviceId);
    doc["parts"] = parts;
    // Converted to UTC so that one instant hashes alike whatever its offset.
    doc["occurredAtMicros"] = occurredAt.toUtc().microsecondsSinceEpoch();
    return normalizeWord(prefix) + "_" + crypto::sha256Hex(json::compact(doc));
}

void ScopedIdFactory::restoreIssuedFloor(std::int64_t floor) {
    Counter& c = counter();
    if (floor > c.lastIssued) c.lastIssued = floor;
    // Raising the ceiling as well makes the next number, at least floor + 1, trigger a fresh
    // reservation if a sink is set.
    if (floor > c.reservedCeiling) c.reservedCeiling = floor;
}

void ScopedIdFactory::setReservationSink(ReservationSink sink, std::int64_t blockMicros) {
    Counter& c = counter();
    c.sink = std::move(sink);
    // With a block of 1, each number issued reserves anew.
    c.blockMicros = blockMicros > 0 ? blockMicros : 1;
}

std::int64_t ScopedIdFactory::lastIssued() { return counter().lastIssued; }

void ScopedIdFactory::resetForTesting() { counter() = Counter{}; }

}  // namespace pos
