#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

class ControllerContext;

// A customer as typed in an editor: the fields a save may change.
struct CustomerDraft {
    std::string name{};
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> address{};
    std::optional<std::string> notes{};
    bool creditEnabled = false;
    double creditLimitAmount = 0;  // major units
    std::optional<int> creditTermsDays{};
};

// Which stored customer a save edits, and the version the editor opened; no id (or a blank one) creates.
struct CustomerEditTarget {
    std::optional<std::string> id{};
    std::optional<DateTime> expectedUpdatedAt{};
};

// The saved customer, or the error text of the refusal ("Bad state: " and the sentence for a refused check).
struct CustomerSaveOutcome {
    std::optional<Customer> customer{};
    std::string failure{};
};

// The customers this register sees, for the sell screen's picker and the credit checks: those of the sync
// context's tenant, store and branch that are shared (no device) or belong to this device. Every read queries the
// store afresh; a missing customer reads as none and is never an error. Saving creates or edits one customer.
class CustomerBook {
public:
    static constexpr std::size_t kSearchLimit = 20;
    static constexpr int kMaxCreditTermsDays = 3650;

    explicit CustomerBook(ControllerContext& context) : _context(context) {}

    // By lower-cased name, ties by id.
    std::vector<Customer> customers() const;
    // The first 20 of customers() whose name, else phone, else e-mail contains the trimmed, lower-cased query; a
    // blank query keeps everyone.
    std::vector<Customer> findCustomers(const std::string& query) const;
    std::optional<Customer> customerById(const std::string& id) const;
    std::int64_t customerOutstandingMinor(const Customer& customer) const;

    // Creates or edits a customer with its "customer" sync task and audit event, synchronously and without
    // raising the busy flag. Contact details are anyone's to keep; turning credit on, or changing a stored
    // customer's credit switch, limit or terms, needs a manager. A refusal writes nothing and leaves the status
    // line as it was (except the busy refusal); a save sets "Customer created: <name>" or "Customer updated: ".
    CustomerSaveOutcome upsertCustomer(const CustomerDraft& draft, const CustomerEditTarget& target = {});

private:
    // An id the context lacks: no filter on its column, and none on a record.
    static std::optional<std::string> scopeId(const std::string& id);
    Customer saveCustomer(const CustomerDraft& draft, const CustomerEditTarget& target);
    std::optional<Customer> storedCustomerFor(const CustomerEditTarget& target) const;
    void write(const Customer& customer, bool isNew);

    ControllerContext& _context;
};

}  // namespace pos
