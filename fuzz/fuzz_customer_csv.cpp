// Customer list import on arbitrary bytes: never throws, every draft passes the field rules, and the drafts
// written back out as a customer list import to the same drafts. The input split at 0x01 bytes into the five
// fields, when they pass the field rules, comes back exactly from an export, whatever the fields start with.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core_domain/text.h"
#include "fuzz_check.h"
#include "inventory/customer_csv_service.h"

using namespace pos;

namespace {

Customer customerOf(const CustomerCsvDraft& draft) {
    return Customer{.id = "c",
                    .name = draft.name,
                    .phone = draft.phone,
                    .email = draft.email,
                    .address = draft.address,
                    .notes = draft.notes};
}

CustomerCsvImportResult exportedAndRead(const std::vector<Customer>& customers) {
    return CustomerCsvService::parseCustomers(CustomerCsvService::exportCustomers(customers));
}

void checkFileRoundTrip(const CustomerCsvImportResult& result) {
    if (result.drafts.empty()) return;
    std::vector<Customer> customers;
    for (const CustomerCsvDraft& draft : result.drafts) {
        FUZZ_CHECK(CustomerCsvService::validateDraft(draft).empty());
        customers.push_back(customerOf(draft));
    }
    const CustomerCsvImportResult again = exportedAndRead(customers);
    FUZZ_CHECK(again.errors.empty() && again.drafts == result.drafts);
}

void checkValueRoundTrip(std::string_view text) {
    std::vector<std::string> fields;
    for (std::size_t start = 0; fields.size() < 5;) {
        const std::size_t cut = text.find('\x01', start);
        fields.push_back(text::trim(text.substr(start, cut == std::string_view::npos ? cut : cut - start)));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    fields.resize(5);
    auto optional = [](const std::string& field) { return field.empty() ? std::nullopt : std::optional(field); };
    const CustomerCsvDraft draft{fields[0], optional(fields[1]), optional(fields[2]), optional(fields[3]),
                                 optional(fields[4])};
    if (!CustomerCsvService::validateDraft(draft).empty()) return;
    const CustomerCsvImportResult back = exportedAndRead({customerOf(draft)});
    FUZZ_CHECK(back.errors.empty() && back.drafts == std::vector{draft});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    checkFileRoundTrip(CustomerCsvService::parseCustomers(text));
    checkValueRoundTrip(text);
    return 0;
}
