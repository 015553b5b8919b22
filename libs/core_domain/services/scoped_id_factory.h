#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/services/canonical_identity.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// The optional inputs of ScopedIdFactory::create.
struct ScopedIdInputs {
    std::optional<std::string> tenantId{}, storeId{}, branchId{}, deviceId{};
    std::vector<std::string> parts{};
    std::optional<DateTime> now{};
};

// Record ids: readable ids ending in a process-wide strictly increasing microsecond number, and deterministic
// ids bound to the SHA-256 of their inputs.
class ScopedIdFactory {
public:
    using Scope = ScopedIdInputs;

    // A readable id never grows past what the stores accept as an identity: over it, every part longer than
    // kLongWordLength becomes "h" and the first kWordDigestLength hex digits of its SHA-256, and if that is still
    // too long, all the words after the prefix become one digest.
    static constexpr std::size_t kMaxLength = canonical_id::kDefaultMaxLength;
    static constexpr std::size_t kLongWordLength = 64;
    static constexpr std::size_t kWordDigestLength = 16;

    static std::string create(const std::string& prefix, const Scope& scope = {});
    static std::string createEvidenceBound(const std::string& prefix, const std::string& tenantId,
                                           const std::string& storeId, const std::string& branchId,
                                           const std::string& deviceId, const std::vector<std::string>& parts,
                                           const DateTime& occurredAt);
    static std::string normalizeWord(const std::string& word);

    // Numbers are reserved ahead in blocks so a restart with the clock set back cannot issue a number again:
    // the sink persists each new reservation ceiling, and the floor read back at start is never issued under.
    using ReservationSink = std::function<void(std::int64_t ceiling)>;
    static void restoreIssuedFloor(std::int64_t floor);
    static void setReservationSink(ReservationSink sink, std::int64_t blockMicros = 60'000'000);
    static std::int64_t lastIssued();
    // Test hook: forget the counter and any reservation sink.
    static void resetForTesting();
};

}  // namespace pos
