// A receipt pulled from the cloud or a Main register, as JSON text, read by the strict sale reader. The reader
// refuses with a FormatException or reads a receipt that is sound: in the scope, with lines, not a draft, its
// payments and receivable adding up to its total; and the receipt's own map form reads back to the same receipt.
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/value_objects/money.h"
#include "fuzz_check.h"
#include "sync_engine/pull/pulled_sale_reader.h"

using namespace pos;

namespace {

const SyncContext kScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonMap payload;
    try {
        payload = json::parse(fuzz::textOf(data, size));
    } catch (const FormatException&) {
        return 0;
    }
    Sale sale;
    try {
        sale = pull::requireSaleFromPayload(payload, kScope);
    } catch (const FormatException&) {
        FUZZ_CHECK(!pull::saleFromPayload(payload, kScope).has_value());
        return 0;
    }
    FUZZ_CHECK(sale.tenantId == "t1" && sale.branchId == "b1" && sale.deviceId.has_value());
    FUZZ_CHECK(!sale.lines.empty() && sale.status != SaleStatus::draft);
    double paid = sale.receivableAmount;
    for (const Payment& payment : sale.payments) paid += payment.amount;
    FUZZ_CHECK(money::amountsMatch(paid, sale.totalAmount));
    if (money::isSupportedAmount(sale.receivableAmount)) {
        const std::optional<Sale> again = pull::saleFromPayload(sale.toMap(), kScope);
        FUZZ_CHECK(again.has_value() && *again == sale);
    }
    return 0;
}
