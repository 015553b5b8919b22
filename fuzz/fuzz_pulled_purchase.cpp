// A supplier order pulled from another register, as JSON text, read by the lenient purchase reader: it never
// raises, and an order it reads lies in the scope with every line named and bound to it.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "fuzz_check.h"
#include "sync_engine/pull/pulled_settlement_readers.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonMap payload;
    try {
        payload = json::parse(fuzz::textOf(data, size));
    } catch (const FormatException&) {
        return 0;
    }
    const SyncContext scope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
    const std::optional<Purchase> purchase = pull::purchaseFromPayload(payload, scope);
    if (!purchase) return 0;
    FUZZ_CHECK(!purchase->id.empty() && !purchase->reference.empty() && !purchase->supplierName.empty());
    FUZZ_CHECK(purchase->tenantId == "t1" && purchase->storeId == "s1" && purchase->branchId == "b1");
    for (const PurchaseLine& line : purchase->lines) {
        FUZZ_CHECK(!line.id.empty() && line.purchaseId == purchase->id && !line.productId.empty());
    }
    return 0;
}
