#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// A deletion is bounded by the record's own scope.
template <class Record>
ScopeFilter ownScopeOf(const Record& record) {
    return {.branchId = record.branchId, .deviceId = record.deviceId, .storeId = record.storeId,
            .tenantId = record.tenantId};
}

}  // namespace

// The parts in the order they are written: the selection of superseded tasks checked (their lists parallel, each
// task and resolution id once, each record valid evidence) and read back as stored, the records, the archive of
// the superseded tasks (their removal checks that a disposition is recorded, so it comes first), their removal and
// the new tasks, whose numbers are taken here: numbers read before the transaction may have been taken since.
SqliteLocalStore::ScopedBatchWrite::ScopedBatchWrite(SqliteLocalStore& store, const ScopedMutationBatch& batch)
    : _store(store), _batch(batch) {
    const std::vector<SyncTask>& expected = batch.expectedResolvedSyncTasks;
    const std::vector<ResolvedSyncTaskRecord>& records = batch.resolvedSyncTaskRecords;
    if (expected.size() != records.size()) {
        throw StateError("Scoped mutation supersession tasks and evidence must have matching lengths");
    }
    _superseded.reserve(expected.size());
    const auto each = [&](std::size_t count, std::function<void(std::size_t)> write) {
        if (count > 0) _parts.push_back({count, std::move(write)});
    };
    each(expected.size(), [this, &expected, &records](std::size_t i) {
        if (!_taskIds.insert(expected[i].id).second) {
            throw StateError("Scoped mutation supersession cannot select the same task more than once");
        }
        if (!_resolutionIds.insert(records[i].resolutionId).second) {
            throw StateError("Scoped mutation supersession evidence IDs must be unique");
        }
        _validateScopedMutationSupersessionEvidence(expected[i], records[i]);
    });
    each(expected.size(), [this, &expected, &records](std::size_t i) {
        _superseded.push_back(_store._preflightScopedMutationResolution(expected[i], records[i]));
    });
    each(batch.storeProfile ? 1 : 0, [this](std::size_t) { _store.upsertStoreProfile(*_batch.storeProfile); });
    each(batch.systemSettings ? 1 : 0, [this](std::size_t) { _store.upsertSystemSettings(*_batch.systemSettings); });
    each(batch.categoriesToUpsert.size(),
         [this](std::size_t i) { _store.upsertCategory(_batch.categoriesToUpsert[i]); });
    each(batch.categoriesToDelete.size(), [this](std::size_t i) {
        const Category& category = _batch.categoriesToDelete[i];
        _store.deleteCategory(category, ownScopeOf(category));
    });
    each(batch.unitTypesToUpsert.size(), [this](std::size_t i) { _store.upsertUnitType(_batch.unitTypesToUpsert[i]); });
    each(batch.unitTypesToDelete.size(), [this](std::size_t i) {
        const UnitType& unitType = _batch.unitTypesToDelete[i];
        _store.deleteUnitType(unitType, ownScopeOf(unitType));
    });
    each(batch.customersToUpsert.size(), [this](std::size_t i) { _store.upsertCustomer(_batch.customersToUpsert[i]); });
    each(batch.usersToUpsert.size(), [this](std::size_t i) { _store.saveUser(_batch.usersToUpsert[i]); });
    each(batch.productsToUpsert.size(), [this](std::size_t i) { _store.upsertProduct(_batch.productsToUpsert[i]); });
    each(batch.purchasesToUpsert.size(), [this](std::size_t i) { _store.upsertPurchase(_batch.purchasesToUpsert[i]); });
    each(batch.sessionsToUpsert.size(), [this](std::size_t i) { _store.saveSession(_batch.sessionsToUpsert[i]); });
    each(batch.stockMovements.size(), [this](std::size_t i) { _store.recordStockMovement(_batch.stockMovements[i]); });
    each(records.size(), [this, &expected, &records](std::size_t i) {
        if (_checkAgain) _superseded[i] = _store._preflightScopedMutationResolution(expected[i], records[i]);
        _store.archiveResolvedSyncTask(records[i]);
    });
    each(expected.size(), [this](std::size_t i) { _store.removeTask(_superseded[i].id); });
    each(batch.syncTasks.size(), [this](std::size_t i) {
        _store._enqueueSyncTaskInternal(_batch.syncTasks[i], outbox::SyncSequenceAssignment::nextFree, &_nextFree);
    });
    for (const Part& part : _parts) _total += part.count;
}

bool SqliteLocalStore::ScopedBatchWrite::writeStep(const std::function<bool()>& stepEnded) {
    while (_part < _parts.size()) {
        const Part& part = _parts[_part];
        part.write(_index);
        ++_written;
        if (++_index == part.count) {
            ++_part;
            _index = 0;
        }
        if (_part < _parts.size() && stepEnded()) {
            // Once read, the superseded tasks are read again before they go: the event loop runs now.
            _checkAgain = !_superseded.empty();
            return false;
        }
    }
    return true;
}

}  // namespace pos
