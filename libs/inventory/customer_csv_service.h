#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/customer.h"

namespace pos {

// One customer as typed in the editor or read from the customer list.
struct CustomerCsvDraft {
    std::string name{};
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> address{};
    std::optional<std::string> notes{};

    bool operator==(const CustomerCsvDraft&) const = default;
};

struct CustomerCsvImportResult {
    std::vector<CustomerCsvDraft> drafts{};
    std::vector<std::string> errors{};

    bool hasErrors() const { return !errors.empty(); }
};

// What the controller reports after importing; the customers page selects this customer.
struct CustomerCsvImportSummary {
    std::optional<std::string> firstCustomerId{};
};

// The five-column customer list (template, export, import) and the field rules every customer edit applies.
class CustomerCsvService {
public:
    static constexpr std::size_t kMaxName = 120;
    static constexpr std::size_t kMaxPhone = 40;
    static constexpr std::size_t kMaxEmail = 120;
    static constexpr std::size_t kMaxAddress = 180;
    static constexpr std::size_t kMaxNotes = 240;

    static std::string templateCsv();
    // Unquoted header, then every cell quoted, with an apostrophe before a value a spreadsheet would run.
    static std::string exportCustomers(const std::vector<Customer>& customers);
    // Never throws: every problem is an entry of errors; a row with any message gives no draft.
    static CustomerCsvImportResult parseCustomers(std::string_view text);
    // Messages for the trimmed fields, at most one per field, in field order; empty when acceptable.
    static std::vector<std::string> validateDraft(const CustomerCsvDraft& draft);
};

}  // namespace pos
