#pragma once

#include <span>
#include <string>

#include "core_domain/entities/product.h"

namespace pos {

// The stock watch file: stock-tracked goods (services and untracked items left out) sorted by SKU, then name
// (both case-folded), then id. The header row is unquoted; every data cell is quoted with the formula guard;
// every line ends with LF.
std::string buildStockRiskCsv(std::span<const Product> products);

// "out_of_stock" at 0 or below, "low_stock" up to the reorder level, else "healthy".
std::string stockRiskStatus(const Product& product);

}  // namespace pos
