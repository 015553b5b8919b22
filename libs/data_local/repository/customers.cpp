/*
 * Passes customer records, customer payments and receivable amounts to the store. Amounts come
 * back as the 64-bit integers the store returns, with no arithmetic or rounding here. Scope is
 * passed in three ways: as a filter, as separate ids, or not at all where a whole sale or customer
 * is given.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Customers and receivables --------------------------------------------------------------------------------

std::vector<Customer> PosRepository::listCustomers(const std::optional<std::string>& branchId,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId) {
    // No device id is set, so this list cannot be narrowed to one device.
    return _store.getAllCustomers({.branchId = branchId, .storeId = storeId, .tenantId = tenantId});
}

std::optional<Customer> PosRepository::getCustomerById(const std::string& customerId, const ScopeFilter& scope) {
    return _store.getCustomerById(customerId, scope);
}

void PosRepository::upsertCustomer(const Customer& customer) { _store.upsertCustomer(customer); }

std::vector<CustomerPayment> PosRepository::listCustomerPayments(const std::optional<std::string>& branchId,
                                                                 const std::optional<std::string>& storeId,
                                                                 const std::optional<std::string>& tenantId,
                                                                 const std::optional<std::string>& customerId,
                                                                 const std::optional<std::string>& saleId) {
    // The store expects another order: saleId moves from last to first and branchId from first to
    // fourth. All five are optional strings, so the compiler would not notice a mix-up.
    return _store.getCustomerPayments(saleId, tenantId, storeId, branchId, customerId);
}

void PosRepository::saveCustomerPayment(const CustomerPayment& payment) { _store.saveCustomerPayment(payment); }

// The three amounts per sale take the whole sale, not its id, so the caller must have loaded it
// first.
std::int64_t PosRepository::customerSettledMinorForSale(const Sale& sale) {
    return _store.customerSettledMinorForSale(sale);
}

std::int64_t PosRepository::customerReceivableCancelledMinorForSale(const Sale& sale) {
    return _store.customerReceivableCancelledMinorForSale(sale);
}

std::int64_t PosRepository::customerOutstandingMinorForSale(const Sale& sale) {
    return _store.customerOutstandingMinorForSale(sale);
}

// Takes a customer rather than a sale, and the total is left to the store instead of being added
// up from the per-sale calls.
std::int64_t PosRepository::customerOutstandingMinorForCustomer(const Customer& customer) {
    return _store.customerOutstandingMinorForCustomer(customer);
}

}  // namespace pos
