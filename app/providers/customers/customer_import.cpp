/*
 * Turns the parsed rows of a customer file into stored customers, all in one batch. The outer
 * method holds the busy flag and turns exceptions into a status text; importRows checks, builds,
 * commits and audits. Rows are validated before the single commit, so one bad row stops the import
 * with nothing stored.
 */
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Runs before validation, so the rules judge the text that will be stored. Optional fields holding
// just spaces become absent.
CustomerCsvDraft normalisedRow(const CustomerCsvDraft& row) {
    return {.name = text::trim(row.name),
            .phone = text::trimToNull(row.phone),
            .email = text::trimToNull(row.email),
            .address = text::trimToNull(row.address),
            .notes = text::trimToNull(row.notes)};
}

}  // namespace

// No summary means either that another action was busy or that the import failed; the status text
// tells which. Both the start and the end are notified, so listeners see the busy flag change.
std::optional<CustomerCsvImportSummary> CustomerBook::importCustomersFromCsv(const CustomerCsvImportResult& result) {
    if (_context.isBusy()) {
        _context.setStatus("Customer import paused while another action finishes.");
        _context.notify();
        return std::nullopt;
    }
    _context.setBusy(true);
    _context.notify();
    std::optional<CustomerCsvImportSummary> summary;
    try {
        summary = importRows(result);
    } catch (const std::exception& error) {
        _context.setStatus("Customer import failed: " + CommandGuard::errorText(error));
    }
    // Reached after success and after a caught exception alike, because the catch block lets
    // control run on. A return or rethrow there would leave the controller busy.
    _context.setBusy(false);
    _context.notify();
    return summary;
}

// Refusals are thrown as StateError and become the status text in importCustomersFromCsv. The
// checks on sign-in and on the result come first because the code below relies on them.
CustomerCsvImportSummary CustomerBook::importRows(const CustomerCsvImportResult& result) {
    _context.guard().requireBusinessWriteAllowed("Customer import", true);
    // The customers and their audits name who brought them in.
    if (!till().operatorAccount) throw StateError("Sign in before importing customers.");
    if (result.hasErrors()) throw StateError("Customer import contains invalid rows.");
    if (result.drafts.empty()) throw StateError("Customer import contains no customer rows.");

    const SyncContext& scope = _context.syncContext;
    const DateTime start = _context.clock.nowUtc();
    // Asked for once and counted up here: three rows starting from 40 take 40, 41 and 42, in file
    // order.
    std::int64_t sequence = _context.syncCoordinator->nextPendingSequenceNumber();
    ScopedMutationBatch batch;
    for (std::size_t i = 0; i < result.drafts.size(); ++i) {
        const CustomerCsvDraft row = normalisedRow(result.drafts[i]);
        if (const auto messages = CustomerCsvService::validateDraft(row); !messages.empty()) {
            // Line 1 of the file is the header.
            throw StateError("Customer row " + std::to_string(i + 2) + ": " + messages.front());
        }
        // Each row a microsecond after the one before, so ids follow the file even for equal names. Credit stays
        // off: it is granted customer by customer, under the manager's authority.
        const DateTime at = start.addMicros(static_cast<std::int64_t>(i));
        Customer customer{.id = ScopedIdFactory::create("cust", {.tenantId = scope.tenantId,
                                                                 .storeId = scope.storeId,
                                                                 .branchId = scope.branchId,
                                                                 .deviceId = scope.deviceId,
                                                                 .parts = {row.name},
                                                                 .now = at}),
                          .tenantId = scopeId(scope.tenantId),
                          .storeId = scope.storeId,
                          .branchId = scopeId(scope.branchId),
                          .deviceId = scopeId(scope.deviceId),
                          .name = row.name,
                          .phone = row.phone,
                          .email = row.email,
                          .address = row.address,
                          .notes = row.notes,
                          .createdAt = at,
                          .updatedAt = at};
        // The task must be prepared before the customer is moved into the batch below, since it
        // reads the id and the full map from it.
        batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(
            customer.id, "customer", SyncOperation::create, customer.toMap(), sequence++));
        batch.customersToUpsert.push_back(std::move(customer));
    }
    // Customers and their sync tasks go into the same commit, so the import does not store a
    // customer and queue its task separately.
    _context.repository->commitScopedMutationBatch(batch);

    // Audits follow the commit, so a failed commit leaves no record of an import that did not
    // happen. The batch is walked instead of the drafts because it holds the generated ids.
    for (const Customer& customer : batch.customersToUpsert) {
        _context.audit().recordAfterCommit({.eventType = "customer.imported",
                                            .entityType = "customer",
                                            .entityId = customer.id,
                                            .details = JsonMap{{"name", customer.name}}});
    }
    _context.setStatus("Imported " + std::to_string(batch.customersToUpsert.size()) + " customer(s).");
    // front() has an element because an empty import was refused at the start.
    return {.firstCustomerId = batch.customersToUpsert.front().id};
}

}  // namespace pos
