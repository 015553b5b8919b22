#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/purchase.h"
#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/store/scope_filter.h"

namespace pos {

// The label of every money sum of an order's payable, named in its range errors.
inline constexpr std::string_view kPurchasePayableLabel = "Purchase payable";

// Supplier-return movements read once and parsed once, kept by the order line their evidence names, so the
// figures of many orders are found without reading and parsing every return again for each order and line.
// Movements whose reference is not return evidence are left out.
class SupplierReturnTally {
public:
    struct Return {
        SupplierReturnEvidence evidence;
        std::string productId;
        std::int64_t quantityDelta = 0;
        std::optional<std::string> tenantId;
        std::optional<std::string> storeId;
        std::optional<std::string> branchId;
        std::optional<std::string> deviceId;
    };

    // The returns naming one line of an order, found by the line's fingerprint (a digest of the order and line ids,
    // so worked out once for every figure of the order).
    struct LineReturns {
        std::string fingerprint;
        const std::vector<Return>* returns = nullptr;  // none naming the line
    };

    void add(const std::optional<std::string>& reference, Return movement);

    // By line, in line order; no fingerprint is worked out while no return was read.
    std::vector<LineReturns> returnsByLine(const Purchase& order) const;

    // Unit cost times units sent back, in minor units, for returns of the order's lines that carry its reference,
    // within the order's tenant, store and branch (any device). Throws StateError for a returned line whose cost is
    // not whole minor units.
    std::int64_t creditMinorFor(const Purchase& purchase) const;
    // The same, from the order's returnsByLine.
    static std::int64_t creditMinorFor(const Purchase& purchase, const std::vector<LineReturns>& byLine);
    // Units of the line sent back within the scope (exact; null imposes nothing), of the line's product.
    std::int64_t returnedQuantityFor(const Purchase& order, const PurchaseLine& line, const ScopeFilter& scope) const;
    // The same, from the line's entry of returnsByLine.
    static std::int64_t returnedQuantityFor(const PurchaseLine& line, const LineReturns& returns,
                                            const ScopeFilter& scope);

private:
    const std::vector<Return>* returnsOf(const std::string& fingerprint) const;

    std::unordered_map<std::string, std::vector<Return>> _byFingerprint;
};

}  // namespace pos
