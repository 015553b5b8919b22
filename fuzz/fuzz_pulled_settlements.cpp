// A customer or supplier payment pulled from another register (the first byte picks the reader, the rest is JSON
// text). A reader gives none or a payment of a positive whole number of pesewas in the scope, whose own map form
// reads back to the same payment.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/value_objects/money.h"
#include "fuzz_check.h"
#include "sync_engine/pull/pulled_settlement_readers.h"

using namespace pos;

namespace {

const SyncContext kScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

template <class Payment>
void checkPayment(const std::optional<Payment>& payment,
                  std::optional<Payment> (*read)(const JsonMap&, const SyncContext&)) {
    if (!payment) return;
    FUZZ_CHECK(payment->amount > 0);
    const std::optional<std::int64_t> minor = money::tryMinorUnits(payment->amount);
    FUZZ_CHECK(minor && money::fromMinorUnits(*minor) == payment->amount);
    FUZZ_CHECK(payment->tenantId == "t1" && payment->storeId == "s1" && payment->branchId == "b1");
    const std::optional<Payment> again = read(payment->toMap(), kScope);
    FUZZ_CHECK(again.has_value() && *again == *payment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    JsonMap payload;
    try {
        payload = json::parse(fuzz::textOf(data + 1, size - 1));
    } catch (const FormatException&) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        checkPayment(pull::customerPaymentFromPayload(payload, kScope), &pull::customerPaymentFromPayload);
    } else {
        checkPayment(pull::supplierPaymentFromPayload(payload, kScope), &pull::supplierPaymentFromPayload);
    }
    return 0;
}
