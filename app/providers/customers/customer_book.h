#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/customer.h"

namespace pos {

class ControllerContext;

// The customers this register sees, for the sell screen's picker and the credit checks: those of the sync
// context's tenant, store and branch that are shared (no device) or belong to this device. Every read queries the
// store afresh; a missing customer reads as none and is never an error.
class CustomerBook {
public:
    static constexpr std::size_t kSearchLimit = 20;

    explicit CustomerBook(ControllerContext& context) : _context(context) {}

    // By lower-cased name, ties by id.
    std::vector<Customer> customers() const;
    // The first 20 of customers() whose name, else phone, else e-mail contains the trimmed, lower-cased query; a
    // blank query keeps everyone.
    std::vector<Customer> findCustomers(const std::string& query) const;
    std::optional<Customer> customerById(const std::string& id) const;

private:
    ControllerContext& _context;
};

}  // namespace pos
