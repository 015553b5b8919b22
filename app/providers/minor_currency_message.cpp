/*
 * Converts minor units to major ones, then formats them as text.
 */
#include "providers/minor_currency_message.h"

#include "core_domain/value_objects/money.h"

namespace pos {

std::string formatMinorCurrencyForMessage(std::int64_t minor) { return money::formatGhs(money::fromMinorUnits(minor)); }

}  // namespace pos
