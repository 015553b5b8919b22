/*
 * Picks a receipt's tone from the refund flag first and the status second, so a completed sale
 * with the flag set gives warning; unlisted status values end as neutral.
 */
#include "features/receipt_preview/receipt_status_tone.h"

namespace pos {

StatusTone receiptStatusTone(const Sale& sale, bool partiallyRefunded) {
    if (partiallyRefunded) return StatusTone::warning;
    switch (sale.status) {
        case SaleStatus::draft:
            return StatusTone::neutral;
        case SaleStatus::completed:
            return StatusTone::success;
        case SaleStatus::voided:
            return StatusTone::danger;
        case SaleStatus::refunded:
            return StatusTone::warning;
    }
    return StatusTone::neutral;
}

}  // namespace pos
