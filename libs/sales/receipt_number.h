#pragma once

#include <string>

#include "core_domain/entities/sale.h"

namespace pos {

// "RCP-" + the UTC creation date as YYYYMMDD + "-" + six characters from the sale id: its trailing digits
// (last six, or zero-padded), else its last six letters and digits upper-cased (zero-padded), else "LOCAL".
// Shown, printed and synced, but two sales of one day can share it: never use it as a key.
std::string receiptNumberForSale(const Sale& sale);

}  // namespace pos
