#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/hotel_offline_mutation.h"

namespace pos {

// Original sale id -> refund receipt id, in the order the refunds were decided; an original appears once.
using SaleRefundMap = std::vector<std::pair<std::string, std::string>>;

// The optional parts of a sale mutation batch.
struct SaleMutationBatchOptions {
    // Queued hotel requests (post-to-room while the hotel service is unreachable), written after the sync tasks.
    std::vector<HotelOfflineMutation> hotelOfflineMutations{};
    // Set only for a refund.
    SaleRefundMap refundSaleIdsByOriginalSaleId{};
};

}  // namespace pos
