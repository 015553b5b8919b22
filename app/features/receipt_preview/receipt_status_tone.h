#pragma once

#include "core_domain/entities/sale.h"
#include "design_system/foundation/status_palette.h"

namespace pos {

// The tone a receipt's status shows in: success when completed, warning when refunded (or partly refunded),
// danger when voided, neutral for a draft. The receipt desk's rows and the receipt preview agree on it.
StatusTone receiptStatusTone(const Sale& sale, bool partiallyRefunded);

}  // namespace pos
