// Customer list import on arbitrary bytes: never throws, every draft passes the field rules, and the drafts
// written back out as a customer list import to the same drafts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "inventory/customer_csv_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pos::CustomerCsvImportResult result = pos::CustomerCsvService::parseCustomers(text);
    if (result.drafts.empty()) return 0;
    std::vector<pos::Customer> customers;
    for (const pos::CustomerCsvDraft& draft : result.drafts) {
        if (!pos::CustomerCsvService::validateDraft(draft).empty()) __builtin_trap();
        customers.push_back(pos::Customer{.id = "c",
                                          .name = draft.name,
                                          .phone = draft.phone,
                                          .email = draft.email,
                                          .address = draft.address,
                                          .notes = draft.notes});
    }
    const pos::CustomerCsvImportResult again =
        pos::CustomerCsvService::parseCustomers(pos::CustomerCsvService::exportCustomers(customers));
    if (!again.errors.empty() || again.drafts != result.drafts) __builtin_trap();
    return 0;
}
