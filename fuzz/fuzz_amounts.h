#pragma once

#include "core_domain/value_objects/money.h"

namespace pos::fuzz {

// An amount a record can hold (at least 0, whole pesewas within the supported range), read as exactly the
// pesewas it stands for, so that it writes back as it was read.
inline bool isWholePesewas(double amount) {
    const auto minor = money::tryMinorUnits(amount);
    return amount >= 0 && minor && money::fromMinorUnits(*minor) == amount;
}

}  // namespace pos::fuzz
