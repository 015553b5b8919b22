#include "core_domain/services/scoped_id_factory.h"

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {
namespace {

struct Counter {
    std::int64_t lastIssued = 0;
    std::int64_t reservedCeiling = 0;
    std::int64_t blockMicros = 0;
    ScopedIdFactory::ReservationSink sink;
};

Counter& counter() {
    static Counter c;
    return c;
}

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
    const std::int64_t n = issue(now.microsecondsSinceEpoch());
    std::string id = normalizeWord(prefix);
    auto addWord = [&id](const std::optional<std::string>& word) {
        if (word && !text::isBlank(*word)) id += "_" + normalizeWord(*word);
    };
    addWord(scope.tenantId);
    addWord(scope.storeId);
    addWord(scope.branchId);
    addWord(scope.deviceId);
    for (const auto& part : scope.parts) addWord(part);
    return id + "_" + std::to_string(n);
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
    doc["occurredAtMicros"] = occurredAt.toUtc().microsecondsSinceEpoch();
    return normalizeWord(prefix) + "_" + crypto::sha256Hex(json::compact(doc));
}

void ScopedIdFactory::restoreIssuedFloor(std::int64_t floor) {
    Counter& c = counter();
    if (floor > c.lastIssued) c.lastIssued = floor;
    if (floor > c.reservedCeiling) c.reservedCeiling = floor;
}

void ScopedIdFactory::setReservationSink(ReservationSink sink, std::int64_t blockMicros) {
    Counter& c = counter();
    c.sink = std::move(sink);
    c.blockMicros = blockMicros > 0 ? blockMicros : 1;
}

std::int64_t ScopedIdFactory::lastIssued() { return counter().lastIssued; }

void ScopedIdFactory::resetForTesting() { counter() = Counter{}; }

}  // namespace pos
