/*
 * Saves and deletes unit types and categories, each as a command run by the guard. A command's
 * body checks permission, then whether business writes are allowed, and then reads the current
 * lists to settle which record it may write or remove. The record and its sync mutation go into
 * one batch, and the audit event and the status follow only once that batch is committed. A broken
 * rule is thrown as a StateError, which ends the body before anything is committed and reaches the
 * user as the command's failure status. No body suspends between reading the lists and the commit,
 * so the checks hold for what is written.
 */
#include <nlohmann/json.hpp>
#include <type_traits>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/catalogue/catalogue.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Unit types and categories share every rule; only these catalogueKindText differ.
template <class Record>
struct CatalogueRecordKind;

// The shorter word in `existing` completes the duplicate message: "Rename the existing unit
// instead."
template <>
struct CatalogueRecordKind<UnitType> {
    static constexpr std::string_view noun = "Unit type";
    static constexpr std::string_view entityType = "unit_type";
    static constexpr std::string_view existing = "unit";
};

// Here the noun and the word for an existing record differ only in case, since one opens a message
// and the other stands inside a sentence.
template <>
struct CatalogueRecordKind<Category> {
    static constexpr std::string_view noun = "Category";
    static constexpr std::string_view entityType = "category";
    static constexpr std::string_view existing = "category";
};

// The noun is joined to `rest` with nothing between, so callers start `rest` with a space: " save"
// gives "Unit type save".
template <class Record>
std::string catalogueKindText(std::string_view rest) {
    return std::string(CatalogueRecordKind<Record>::noun) + std::string(rest);
}

// The first verb names the action in failure messages, the second only the text shown while
// another command runs. A delete passes " delete" and " removal", which gives "Category removal
// paused while another action finishes."
template <class Record>
CommandSpec catalogueRecordSpec(std::string_view verb, std::string_view busyVerb) {
    return {.action = catalogueKindText<Record>(verb),
            .busyText = catalogueKindText<Record>(busyVerb) + " paused while another action finishes.",
            .syncAfterSuccess = true};
}

}  // namespace

// The record with the id given, checked and named; throws the refusal of the first rule it breaks.
template <class Record>
static Record checkedCatalogueRecord(const std::vector<Record>& entries, const std::optional<std::string>& requestedId,
                                     const std::string& rawName, const std::optional<std::string>& expectedFingerprint,
                                     const SyncContext& scope, bool& isNew) {
    const std::string name = text::trim(rawName);
    if (name.empty()) throw StateError(catalogueKindText<Record>(" name is required."));
    // A missing id and a blank one both mean a new record.
    isNew = text::trim(requestedId.value_or("")).empty();
    // A new record takes its id from its name, so "Soft Drinks" and "Soft-Drinks" compete for the
    // same one. An edit keeps the id it was given, untrimmed, which is why renaming never moves a
    // record to another id.
    const std::string id = isNew ? Catalogue::_normalizeCategoryId(name) : *requestedId;
    // Only a new record can fail here, when its name has nothing to build an id from, as with
    // "***". An id given for an edit was already found not to be blank.
    if (text::trim(id).empty()) throw StateError(catalogueKindText<Record>(" name must include a letter or number."));

    const Record* stored = nullptr;
    // An exact comparison, unlike the one for new records below: an edit must name the stored id
    // in the form it was stored.
    for (const Record& entry : entries) {
        if (entry.id == id) {
            stored = &entry;
            break;
        }
    }
    // Both sides are normalized, so an entry stored with the id "Drinks" also blocks a new
    // "drinks". Past this loop a new record has no `stored` entry, because an exact match would
    // have been refused here too.
    if (isNew) {
        for (const Record& entry : entries) {
            if (Catalogue::_normalizeCategoryId(entry.id) == Catalogue::_normalizeCategoryId(id)) {
                throw StateError(catalogueKindText<Record>(" already exists: ") + entry.name +
                                 ". Rename the existing " + std::string(CatalogueRecordKind<Record>::existing) +
                                 " instead.");
            }
        }
    } else {
        if (!stored)
            throw StateError(catalogueKindText<Record>(" no longer exists. Refresh Catalog before trying again."));
        std::string fingerprint;
        // The branch must be chosen at compile time: each fingerprint function takes its own
        // record type, and the other call would not compile for this one.
        if constexpr (std::is_same_v<Record, UnitType>) {
            fingerprint = Catalogue::unitTypeEditFingerprint(*stored);
        } else {
            fingerprint = Catalogue::categoryEditFingerprint(*stored);
        }
        // Compares the state the editor opened with to the state stored now, so a change made in
        // between is not overwritten unseen. This comes before the name check, so a stale editor
        // is told to look again first.
        if (expectedFingerprint && *expectedFingerprint != fingerprint) {
            throw StateError(catalogueKindText<Record>(
                " changed while this editor was open. Review the latest value before saving again."));
        }
    }
    // Ids alone don't keep names apart, because a rename leaves the id as it was. If "snacks" has
    // been renamed to "Crisps", a new "Crisps" gets the free id "crisps" and is caught only by
    // this comparison of labels. The record's own entry is skipped, so it can keep its name or
    // change only its case.
    const std::string key = Catalogue::_catalogLabelKey(name);
    for (const Record& entry : entries) {
        if (entry.id != id && Catalogue::_catalogLabelKey(entry.name) == key) {
            throw StateError(catalogueKindText<Record>(" name already exists: ") + entry.name + ".");
        }
    }
    // An edit starts from the stored record, so the fields not set here or by the caller keep
    // their values.
    Record record = stored ? *stored : Record{};
    record.id = id;
    record.name = name;
    // Only a new record takes the scope of this device. An edited one keeps the tenant, store,
    // branch and device it was stored with.
    if (!stored) {
        record.tenantId = scope.tenantId;
        record.storeId = scope.storeId;
        record.branchId = scope.branchId;
        record.deviceId = scope.deviceId;
    }
    return record;
}

QCoro::Task<bool> Catalogue::saveOrUpdateUnitType(std::optional<std::string> unitTypeId, std::string name,
                                                  bool isStockTrackedByDefault,
                                                  std::optional<std::string> expectedFingerprint) {
    // The lambda copies the parameters, because this function is not a coroutine itself: its own
    // parameters are gone once it has returned the task.
    return _context.guard().run(catalogueRecordSpec<UnitType>(" save", " save"), [=, this]() -> QCoro::Task<void> {
        const std::string action = catalogueKindText<UnitType>(" save");
        _context.guard().requirePermission(StaffPermission::productEdit, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        bool isNew = false;
        UnitType unitType =
            checkedCatalogueRecord(unitTypes(), unitTypeId, name, expectedFingerprint, _context.syncContext, isNew);
        // Whatever the caller asks, the service unit is stored as untracked. This has to be
        // settled before the batch is built, since both the stored row and the queued payload are
        // taken from `unitType` there.
        unitType.isStockTrackedByDefault =
            _normalizeCategoryId(unitType.id) == "service" ? false : isStockTrackedByDefault;

        ScopedMutationBatch batch{.unitTypesToUpsert = {unitType}};
        batch.addPreparedMutation(prepareMutation(unitType.id, "unit_type", isNew, false, unitType.toMap()));
        _context.repository->commitScopedMutationBatch(batch);

        // Comes after the commit so that a batch that throws leaves neither an audit event nor a
        // success status behind.
        _context.audit().recordAfterCommit(
            {.eventType = isNew ? "unit_type.created" : "unit_type.updated",
             .entityType = "unit_type",
             .entityId = unitType.id,
             .details = JsonMap{{"name", unitType.name},
                                {"productCount", productCountForUnitType(unitType.id)},
                                {"isStockTrackedByDefault", unitType.isStockTrackedByDefault}}});
        _context.setStatus((isNew ? "Unit type added: " : "Unit type updated: ") + unitType.name);
        co_return;
    });
}

QCoro::Task<bool> Catalogue::saveOrUpdateCategory(std::optional<std::string> categoryId, std::string name,
                                                  std::optional<std::string> expectedFingerprint) {
    return _context.guard().run(catalogueRecordSpec<Category>(" save", " save"), [=, this]() -> QCoro::Task<void> {
        const std::string action = catalogueKindText<Category>(" save");
        _context.guard().requirePermission(StaffPermission::productEdit, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        bool isNew = false;
        // Nothing is adjusted after the shared checks, so unlike a unit type the category can be
        // const from here on.
        const Category category =
            checkedCatalogueRecord(categories(), categoryId, name, expectedFingerprint, _context.syncContext, isNew);

        // The row and its sync mutation travel in one batch; committing the row alone would leave
        // a change with no task to send it.
        ScopedMutationBatch batch{.categoriesToUpsert = {category}};
        batch.addPreparedMutation(prepareMutation(category.id, "category", isNew, false, category.toMap()));
        _context.repository->commitScopedMutationBatch(batch);

        _context.audit().recordAfterCommit(
            {.eventType = isNew ? "category.created" : "category.updated",
             .entityType = "category",
             .entityId = category.id,
             .details = JsonMap{{"name", category.name}, {"productCount", productCountForCategory(category.id)}}});
        _context.setStatus((isNew ? "Category added: " : "Category updated: ") + category.name);
        co_return;
    });
}

// The stored record to delete: of those with the id, the one of the given record's scope, else the first.
template <class Record>
static Record catalogueRecordToDelete(const std::vector<Record>& entries, const Record& given) {
    const Record* first = nullptr;
    for (const Record& entry : entries) {
        if (entry.id != given.id) continue;
        // A match in all four scope fields wins at once, even if another entry with the same id
        // came earlier in the list.
        if (entry.tenantId == given.tenantId && entry.storeId == given.storeId && entry.branchId == given.branchId &&
            entry.deviceId == given.deviceId) {
            return entry;
        }
        if (!first) first = &entry;
    }
    // The caller's record serves only to find the stored one. The stored copy is what gets
    // returned, so messages, payload and audit details don't depend on an outdated name in the
    // editor.
    if (!first) throw StateError(catalogueKindText<Record>(" no longer exists. Refresh Catalog before trying again."));
    return *first;
}

// Passes silently at a count of 0. With 2 products in kg it throws "Move 2 product(s) out of kg
// before deleting it."
static void refuseCatalogueDeleteWhileUsed(int count, const std::string& name) {
    if (count > 0) {
        throw StateError("Move " + std::to_string(count) + " product(s) out of " + name + " before deleting it.");
    }
}

QCoro::Task<bool> Catalogue::deleteUnitType(UnitType unitType) {
    return _context.guard().run(catalogueRecordSpec<UnitType>(" delete", " removal"), [=, this]() -> QCoro::Task<void> {
        const std::string action = catalogueKindText<UnitType>(" delete");
        _context.guard().requirePermission(StaffPermission::productEdit, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        const UnitType record = catalogueRecordToDelete(unitTypes(), unitType);
        // The check for use comes first, so a built-in unit that still has products is refused
        // with the count, and with the built-in message only once no product uses it.
        refuseCatalogueDeleteWhileUsed(productCountForUnitType(record.id), record.name);
        if (isBuiltInUnitTypeId(record.id)) throw StateError("Built-in unit types cannot be deleted.");

        ScopedMutationBatch batch{.unitTypesToDelete = {record}};
        // The two flags are the reverse of a save's: never new, and a deletion. The payload is
        // still the full record as it was stored.
        batch.addPreparedMutation(prepareMutation(record.id, "unit_type", false, true, record.toMap()));
        _context.repository->commitScopedMutationBatch(batch);
        _context.audit().recordAfterCommit({.eventType = "unit_type.deleted",
                                            .entityType = "unit_type",
                                            .entityId = record.id,
                                            .details = JsonMap{{"name", record.name}}});
        _context.setStatus("Unit type deleted: " + record.name);
        co_return;
    });
}

QCoro::Task<bool> Catalogue::deleteCategory(Category category) {
    return _context.guard().run(catalogueRecordSpec<Category>(" delete", " removal"), [=, this]() -> QCoro::Task<void> {
        const std::string action = catalogueKindText<Category>(" delete");
        _context.guard().requirePermission(StaffPermission::productEdit, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        const Category record = catalogueRecordToDelete(categories(), category);
        // Products whose category differs only in its written form ("drinks" for "Drinks") would lose their
        // category too, so they count as users of it.
        const std::string key = _normalizeCategoryId(record.id);
        int users = 0;
        for (const Product& product : products()) users += _normalizeCategoryId(product.categoryId) == key ? 1 : 0;
        refuseCatalogueDeleteWhileUsed(users, record.name);

        ScopedMutationBatch batch{.categoriesToDelete = {record}};
        batch.addPreparedMutation(prepareMutation(record.id, "category", false, true, record.toMap()));
        _context.repository->commitScopedMutationBatch(batch);
        // No product count is recorded, unlike for a save: a delete gets this far only when no
        // product was counted as a user.
        _context.audit().recordAfterCommit({.eventType = "category.deleted",
                                            .entityType = "category",
                                            .entityId = record.id,
                                            .details = JsonMap{{"name", record.name}}});
        _context.setStatus("Category deleted: " + record.name);
        co_return;
    });
}

}  // namespace pos
