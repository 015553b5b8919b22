/*
 * Applies one pulled page all or nothing. Each item is checked against the register's scope and
 * turned into a deferred write; the writes run, in page order and in one transaction, only if no
 * item was rejected. A first pass over the page collects sale ids and payment references that
 * occur more than once, because the second pass, which builds the writes, looks at one item at a
 * time.
 */
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/pull/hydrator/checked_item.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/pull/pull_fields.h"
#include "sync_engine/pull/pulled_sale_reader.h"

namespace pos {

namespace {

enum class Operation { upsert, remove, unsupported };

// A missing operation counts as an upsert. An unknown word gets its own value instead of a
// default, so that _checkItem rejects the item rather than writing something the sender did not
// ask for.
Operation operationOf(const JsonMap& item) {
    const std::string word = text::asciiLower(pull::textField(item, "operation").value_or("upsert"));
    if (word == "delete" || word == "deleted") return Operation::remove;
    if (word == "upsert" || word == "create" || word == "update") return Operation::upsert;
    return Operation::unsupported;
}

// Returns the text untouched, so an entityId with stray spaces does not equal the id inside its
// payload and the item is rejected.
std::optional<std::string> rawText(const JsonMap& map, const char* key) {
    const JsonMap* value = pull::member(map, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

PosMaterializedPullHydrator::PosMaterializedPullHydrator(PosRepository& repository, SyncContext scope,
                                                         const Clock& clock)
    : _repository(repository), _scope(std::move(scope)), _clock(clock) {}

// Uses the same reader and scope as a pulled sale, but without the checks against page duplicates
// or stored sales that _saleAction adds.
std::optional<Sale> PosMaterializedPullHydrator::parseSalePayload(const JsonMap& payload) const {
    return pull::saleFromPayload(payload, _scope);
}

PosMaterializedPullReport PosMaterializedPullHydrator::applyItems(const std::vector<JsonMap>& items,
                                                                  bool materializedPull) {
    // Must see the whole page before the first action is built, or the first of two clashing sales
    // would pass.
    const PageDuplicates duplicates = _scanPageDuplicates(items, materializedPull);
    // Read once, so that customers on this page that lack timestamps all get the same one.
    const DateTime now = _clock.nowUtc();
    std::vector<Action> actions;
    int rejected = 0;
    for (const JsonMap& item : items) {
        std::optional<Action> action = _actionFor(item, materializedPull, duplicates, now);
        if (action) {
            actions.push_back(std::move(*action));
        } else {
            // The loop goes on after a rejection so that the report counts every bad item, not
            // just the first.
            ++rejected;
        }
    }
    const int applied = static_cast<int>(actions.size());
    // When blocked, nothing is written and appliedCount only tells how many items passed. Five
    // items with one bad give 4 applied, 1 rejected, blocked.
    if (rejected > 0) return {.appliedCount = applied, .rejectedCount = rejected, .blocked = true};
    _runInTransaction(actions);
    return {.appliedCount = applied, .rejectedCount = 0, .blocked = false};
}

// The actions capture this hydrator, so they must run during its lifetime; applyItems runs them
// before it returns.
void PosMaterializedPullHydrator::_runInTransaction(const std::vector<Action>& actions) {
    const auto runAll = [&] {
        for (const Action& action : actions) action();
    };
    // A Main register applies a pushed mutation inside its own push transaction: its commit or rollback covers it.
    if (_repository.store().transactionDepth() >= 1) {
        runAll();
    } else {
        _repository.runInImmediateTransaction(runAll);
    }
}

// An exact comparison with the register's own id. The caller decides through absentMatches whether
// a missing id is a mismatch.
bool PosMaterializedPullHydrator::_sameScopeId(const JsonMap& map, const char* key, const std::string& expected,
                                               bool absentMatches) const {
    const std::optional<std::string> value = pull::textField(map, key);
    return value ? *value == expected : absentMatches;
}

// Gives the common form that every action builder relies on: known operation, entity type present,
// object payload, scope matched. An empty result means rejection, which blocks the whole page.
std::optional<PosMaterializedPullHydrator::CheckedItem> PosMaterializedPullHydrator::_checkItem(
    const JsonMap& item, bool materializedPull) const {
    if (!item.is_object()) return std::nullopt;
    if (!_sameScopeId(item, "tenantId", _scope.tenantId, false) ||
        !_sameScopeId(item, "storeId", _scope.storeId, false) ||
        !_sameScopeId(item, "branchId", _scope.branchId, false)) {
        return std::nullopt;
    }
    const std::optional<std::string> entityType = pull::textField(item, "entityType");
    const Operation operation = operationOf(item);
    if (operation == Operation::unsupported) return std::nullopt;
    CheckedItem checked;
    const JsonMap* payload = pull::member(item, "payload");
    if (payload && payload->is_object()) {
        checked.payload = *payload;
    } else if (!materializedPull) {
        // Outside a materialized pull the record's fields may lie directly on the item, so the
        // item serves as its own payload. A materialized item must carry an object payload.
        checked.payload = item;
    } else {
        return std::nullopt;
    }
    if (!entityType) return std::nullopt;
    checked.entityType = *entityType;
    checked.remove = operation == Operation::remove;
    // The Main register's journal names the register that first made the record.
    if (const std::optional<std::string> origin = pull::textField(checked.payload, "lanEntityDeviceId")) {
        // Changes only the checked copy. The action builders read deviceId from this payload, so
        // the record keeps its origin instead of the device that passed it on.
        checked.payload["deviceId"] = *origin;
    }
    // The payload may leave out its scope ids, unlike the item itself, but an id that is present
    // and different still rejects the item.
    if (!_sameScopeId(checked.payload, "tenantId", _scope.tenantId, true) ||
        !_sameScopeId(checked.payload, "storeId", _scope.storeId, true) ||
        !_sameScopeId(checked.payload, "branchId", _scope.branchId, true)) {
        return std::nullopt;
    }
    checked.entityId = pull::textField(item, "entityId");
    checked.rawEntityId = rawText(item, "entityId");
    checked.itemDeviceId = pull::textField(item, "deviceId");
    return checked;
}

// Two items for sale S1 put S1 in saleIds; S1 and S2 sharing a payment reference put that key in
// paymentReferenceKeys. _saleAction then rejects every sale involved, not just the later one,
// since nothing here shows which is right.
PosMaterializedPullHydrator::PageDuplicates PosMaterializedPullHydrator::_scanPageDuplicates(
    const std::vector<JsonMap>& items, bool materializedPull) const {
    std::map<std::string, int> saleIdCounts;
    std::map<std::string, std::set<std::string>> saleIdsByKey;
    for (const JsonMap& item : items) {
        const std::optional<CheckedItem> checked = _checkItem(item, materializedPull);
        if (!checked || checked->entityType != "sale") continue;
        const std::optional<Sale> sale = pull::saleFromPayload(checked->payload, _scope);
        // A missing entityId also counts as different. Such sales are left out of the counts
        // because _saleAction rejects them anyway.
        if (!sale || checked->rawEntityId != sale->id) continue;
        ++saleIdCounts[sale->id];
        // A set of sale ids, so one sale using the same key for two payments is not taken for a
        // clash.
        for (const std::string& key : pull::paymentReferenceKeys(*sale)) saleIdsByKey[key].insert(sale->id);
    }
    PageDuplicates duplicates;
    for (const auto& [id, count] : saleIdCounts) {
        if (count > 1) duplicates.saleIds.insert(id);
    }
    for (const auto& [key, saleIds] : saleIdsByKey) {
        if (saleIds.size() > 1) duplicates.paymentReferenceKeys.insert(key);
    }
    return duplicates;
}

// Type names must match exactly, including case. A type not listed here is rejected and so holds
// back the page, rather than being skipped silently.
std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_actionFor(
    const JsonMap& item, bool materializedPull, const PageDuplicates& duplicates, const DateTime& now) {
    const std::optional<CheckedItem> checked = _checkItem(item, materializedPull);
    if (!checked) return std::nullopt;
    const std::string& type = checked->entityType;
    if (type == "category") return _categoryAction(*checked);
    if (type == "unit_type") return _unitTypeAction(*checked);
    // Only catalogue groups may be deleted by a pull; every other record is append-only or edited in place.
    if (checked->remove) return std::nullopt;
    if (type == "product") return _productAction(*checked);
    if (type == "customer") return _customerAction(*checked, now);
    if (type == "sale") return _saleAction(*checked, duplicates);
    if (type == "purchase") return _purchaseAction(*checked);
    if (type == "supplier_payment") return _supplierPaymentAction(*checked);
    if (type == "customer_payment") return _customerPaymentAction(*checked);
    if (type == "stock_movement") return _stockMovementAction(*checked);
    if (type == "session") return _sessionAction(*checked);
    if (type == "cash_movement") return _cashMovementAction(*checked);
    return std::nullopt;
}

}  // namespace pos
