#pragma once

namespace pos {

// What a cash customer handed over and what was given back, decoded from a cash tender reference.
struct CashTenderEvidence {
    double receivedAmount = 0;
    double changeAmount = 0;

    bool operator==(const CashTenderEvidence&) const = default;
};

}  // namespace pos
