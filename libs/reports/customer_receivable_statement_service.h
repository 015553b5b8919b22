#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/customer_payment.h"
#include "core_domain/entities/sale.h"
#include "reports/customer_receivable_statement.h"

namespace pos {

class Clock;

// Builds a customer's statement from their credit sales, returns and settlements, and writes it as CSV.
// Inconsistent data is refused with a StateError rather than shown as a wrong balance.
class CustomerReceivableStatementService {
public:
    explicit CustomerReceivableStatementService(const Clock& clock);

    // Only the sales whose trimmed customerId and the payments whose customerId equal the customer's id count.
    CustomerReceivableStatement build(const Customer& customer, const std::vector<CustomerPayment>& payments,
                                      const std::vector<Sale>& sales) const;

    // LF between rows, none after the last; cells quoted only when needed, formulas guarded (the file is handed
    // to customers and opened in spreadsheets).
    static std::string toCsv(const CustomerReceivableStatement& statement);

private:
    const Clock& _clock;
};

}  // namespace pos
