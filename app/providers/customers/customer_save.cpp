/*
 * Creates a customer or saves an edit to one. The public method turns exceptions into an outcome
 * the editor can show; behind it the draft is trimmed and validated, matched with the stored
 * record, checked against the credit rules and written together with its sync mutation. An edit
 * must present the version it started from, so a change made meanwhile is not overwritten. Checks
 * come before the write, so a refused draft leaves the stored customer as it was.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/customer_csv_service.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kBusyText = "Customer save paused while another action finishes.";

// Minor units of a limit to compare; none for an amount no store could hold, which therefore differs from any.
std::optional<std::int64_t> comparableMinor(double amount) {
    if (!money::isSupportedAmount(amount)) return std::nullopt;
    return money::roundedMinorUnits(amount);
}

// None with credit off; else the given terms, or the stored customer's when none are given.
std::optional<int> effectiveTerms(const CustomerDraft& draft, const std::optional<Customer>& stored) {
    if (!draft.creditEnabled) return std::nullopt;
    if (draft.creditTermsDays) return draft.creditTermsDays;
    // A new customer with credit on and no terms ends up with none, which saveCustomer refuses.
    return stored ? stored->creditTermsDays : std::nullopt;
}

// Starts from a full copy, so the credit fields pass through untouched; just the texts are
// trimmed, and blank optional ones become absent.
CustomerDraft normalised(const CustomerDraft& draft) {
    CustomerDraft clean = draft;
    clean.name = text::trim(draft.name);
    clean.phone = text::trimToNull(draft.phone);
    clean.email = text::trimToNull(draft.email);
    clean.address = text::trimToNull(draft.address);
    clean.notes = text::trimToNull(draft.notes);
    return clean;
}

}  // namespace

// The outcome carries either the saved customer or the failure text. A failed save does not set
// the status, so the caller has to show the returned text.
CustomerSaveOutcome CustomerBook::upsertCustomer(const CustomerDraft& draft, const CustomerEditTarget& target) {
    if (_context.isBusy()) {
        _context.setStatus(std::string(kBusyText));
        _context.notify();
        // Wrapped in a StateError so that the text takes the same route through errorText as the
        // failures caught below.
        return {.failure = CommandGuard::errorText(StateError(std::string(kBusyText)))};
    }
    try {
        return {.customer = saveCustomer(draft, target)};
    } catch (const std::exception& error) {
        return {.failure = CommandGuard::errorText(error)};
    }
}

// A blank id means a new customer and returns nothing. An id that is no longer found is refused
// rather than saved as new, which would bring back a removed customer under another id.
std::optional<Customer> CustomerBook::storedCustomerFor(const CustomerEditTarget& target) const {
    const std::string id = text::trim(target.id.value_or(""));
    if (id.empty()) return std::nullopt;
    std::optional<Customer> stored = customerById(id);
    if (!stored) throw StateError("Customer no longer exists. Refresh Customers before saving.");
    if (!target.expectedUpdatedAt) {
        throw StateError("Customer edit requires the current record version. Refresh Customers before saving.");
    }
    // Compared as UTC microseconds, so the same instant written in two time zones still matches.
    // Even a difference of one microsecond counts as another version.
    if (stored->updatedAt.toUtc().microsecondsSinceEpoch() !=
        target.expectedUpdatedAt->toUtc().microsecondsSinceEpoch()) {
        throw StateError("Customer changed while the editor was open. Refresh Customers before saving.");
    }
    return stored;
}

// The order matters: the draft is trimmed before it is validated, and the stored record is fetched
// before the credit rules, which compare against it.
Customer CustomerBook::saveCustomer(const CustomerDraft& rawDraft, const CustomerEditTarget& target) {
    _context.guard().requireBusinessWriteAllowed("Customer save", true);
    const CustomerDraft draft = normalised(rawDraft);
    const std::vector<std::string> messages = CustomerCsvService::validateDraft({.name = draft.name,
                                                                                 .phone = draft.phone,
                                                                                 .email = draft.email,
                                                                                 .address = draft.address,
                                                                                 .notes = draft.notes});
    if (!messages.empty()) throw StateError(messages.front());
    const std::optional<Customer> stored = storedCustomerFor(target);

    const std::optional<int> terms = effectiveTerms(draft, stored);
    // For an edit, a different switch, limit or terms counts, so turning credit off needs a
    // manager too. Raising a limit from 100.00 to 150.00 compares 10000 with 15000. For a new
    // customer it is enough that credit is on. Anyone else allowed to save can still correct a
    // phone number if the credit fields come back unchanged.
    const bool changesCreditAuthority =
        stored ? draft.creditEnabled != stored->creditEnabled ||
                     comparableMinor(draft.creditLimitAmount) != comparableMinor(stored->creditLimitAmount) ||
                     terms != stored->creditTermsDays
               : draft.creditEnabled;
    if (changesCreditAuthority && !_context.operatorIsManager()) {
        throw StateError("Only a manager, admin, or owner may change customer credit authority.");
    }
    if (draft.creditEnabled) {
        const double limit = draft.creditLimitAmount;
        // Missing terms are tested before the value is read, so the order of the conditions must
        // stay. Zero days is valid. The upper bound is spelled out in the message below and has to
        // change with the constant.
        if (!std::isfinite(limit) || limit <= 0 || !terms || *terms < 0 || *terms > kMaxCreditTermsDays) {
            throw StateError("Enabled customer credit requires a positive limit and terms from 0 to 3650 days.");
        }
        // With 6000 outstanding, a limit of 59.99 is refused and 60.00 accepted. This runs on an
        // edit with credit on even if the limit was not touched; a new customer has no balance to
        // compare.
        if (stored && money::roundedMinorUnits(limit) < customerOutstandingMinor(*stored)) {
            throw StateError("Customer credit limit cannot be reduced below the current outstanding balance.");
        }
    } else if (std::abs(draft.creditLimitAmount) > money::kMinorUnitTolerance) {
        // Terms need no test here, because effectiveTerms has already dropped them with credit
        // off.
        throw StateError("Disabled customer credit must not retain a limit or payment terms.");
    }

    const SyncContext& scope = _context.syncContext;
    const DateTime now = _context.clock.nowUtc();
    Customer customer;
    if (stored) {
        // Starting from the stored record keeps its id, scope, creation time and whatever the
        // draft does not carry.
        customer = *stored;
    } else {
        customer.id = ScopedIdFactory::create("cust", {.tenantId = scope.tenantId,
                                                       .storeId = scope.storeId,
                                                       .branchId = scope.branchId,
                                                       .deviceId = scope.deviceId,
                                                       .parts = {draft.name},
                                                       .now = now});
        customer.tenantId = scopeId(scope.tenantId);
        customer.storeId = scope.storeId;
        customer.branchId = scopeId(scope.branchId);
        customer.deviceId = scopeId(scope.deviceId);
        customer.createdAt = now;
    }
    customer.name = draft.name;
    customer.phone = draft.phone;
    customer.email = draft.email;
    customer.address = draft.address;
    customer.notes = draft.notes;
    customer.creditEnabled = draft.creditEnabled;
    // With credit off a leftover within the tolerance is stored as exactly 0.
    customer.creditLimitAmount = draft.creditEnabled ? draft.creditLimitAmount : 0;
    customer.creditTermsDays = terms;
    // This becomes the version that the next edit has to present as expectedUpdatedAt.
    customer.updatedAt = now;

    // The success status follows the write, so a throw in there reaches upsertCustomer without
    // claiming a save.
    write(customer, !stored);
    _context.setStatus((stored ? "Customer updated: " : "Customer created: ") + customer.name);
    _context.notify();
    return customer;
}

// Stores the whole record, not the changed fields, and takes the mutation from the same customer,
// so the local row and the sync payload agree. With no current operator, role and id are passed as
// absent.
void CustomerBook::write(const Customer& customer, bool isNew) {
    const auto& op = _context.currentOperator();
    const PreparedMutableSyncMutation prepared = _context.syncCoordinator->prepareMutableMutation(
        customer.id, "customer", isNew ? SyncOperation::create : SyncOperation::update, customer.toMap(),
        op ? std::optional<std::string>(name(op->role)) : std::nullopt,
        op ? std::optional<std::string>(op->id) : std::nullopt);
    ScopedMutationBatch batch{.customersToUpsert = {customer}};
    // The mutation joins the batch before the commit, so the customer and the change to be sent
    // are handed over together.
    batch.addPreparedMutation(prepared);
    _context.repository->commitScopedMutationBatch(batch);

    // Recorded after the commit, so a failed save leaves no audit entry. The limit is logged in
    // minor units, and absent terms as an explicit null.
    _context.audit().recordAfterCommit(
        {.eventType = isNew ? "customer.created" : "customer.updated",
         .entityType = "customer",
         .entityId = customer.id,
         .details = JsonMap{
             {"name", customer.name},
             {"creditEnabled", customer.creditEnabled},
             {"creditLimitMinor", money::roundedMinorUnits(customer.creditLimitAmount)},
             {"creditTermsDays", customer.creditTermsDays ? JsonMap(*customer.creditTermsDays) : JsonMap(nullptr)}}});
}

}  // namespace pos
