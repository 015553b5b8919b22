#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/value_objects/cash_tender_evidence.h"

namespace pos {

// The reference of a cash tender that needed change: "nelbar-cash-v1:<received>:<change>" in minor units, so
// receipts and drawer figures can be rebuilt from the stored payment alone.
class CashTenderEvidencePolicy {
public:
    static constexpr std::string_view kPrefix = "nelbar-cash-v1:";
    static constexpr long long kMaxMinorUnits = 99'999'999'999LL;

    // nullopt when the cash received equals the amount due; throws StateError for a malformed or short tender.
    static std::optional<std::string> encode(double amountDue, double cashReceived);
    // nullopt for a blank reference, and for a non-canonical one unless rejectUnknown; throws StateError when a
    // canonical reference does not fit the amount due, FormatException when a figure overflows 64 bits.
    static std::optional<CashTenderEvidence> decode(const std::optional<std::string>& reference, double amountDue,
                                                    bool rejectUnknown = false);
    // The prefix test alone, without trimming.
    static bool isEncodedReference(const std::optional<std::string>& reference);
};

}  // namespace pos
