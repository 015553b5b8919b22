/*
 * Converts a sale's status to its stored name and back, comparing the text as given, so
 * "Completed" or a trailing blank gives nullopt.
 */
#include "core_domain/enums/sale_status.h"

namespace pos {

std::string_view name(SaleStatus value) {
    switch (value) {
        case SaleStatus::draft: return "draft";
        case SaleStatus::completed: return "completed";
        case SaleStatus::voided: return "voided";
        case SaleStatus::refunded: return "refunded";
    }
    return "draft";
}

std::string toString(SaleStatus value) { return "SaleStatus." + std::string(name(value)); }

std::optional<SaleStatus> saleStatusTryParse(std::string_view text) {
    // A new status must join this list as well as the switch in name(), or its name would not read
    // back.
    for (SaleStatus s : {SaleStatus::draft, SaleStatus::completed, SaleStatus::voided, SaleStatus::refunded}) {
        if (name(s) == text) return s;
    }
    return std::nullopt;
}

}  // namespace pos
