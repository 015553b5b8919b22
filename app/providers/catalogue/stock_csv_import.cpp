#include <exception>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "inventory/product_image_service.h"
#include "providers/audit_trail.h"
#include "providers/catalogue/catalogue.h"
#include "providers/catalogue/catalogue_record_table.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/event_loop_turn.h"
#include "providers/freed_blocks.h"
#include "providers/held_commit.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kImportSource = "stock_csv_import";
constexpr std::string_view kClosedText = "The register closed before the stock list was imported.";
// How often a waiting import looks again whether the sync run has ended: it waits on the network.
constexpr int kSyncRunPollMs = 50;
// Products read from the catalogue at a time: a page takes a few milliseconds.
constexpr int kCataloguePage = 500;

// Empties the container an element at a time, letting the event loop run between steps: a long list's records
// freed at once would hold the window for a third of a second. Once the register is closing the rest goes at once.
// The freed blocks are merged every few elements, inside the step's time: left to the container's own large free at
// the end, the merge of them all held the window for tens of milliseconds, and merged only at each step's end it
// more than doubled the step.
template <class Container>
QCoro::Task<void> dropInSteps(Container& container, EventLoopTurn& turn, const ControllerContext& context) {
    constexpr std::size_t kMergedEvery = 256;
    bool closing = false;
    std::size_t dropped = 0;
    while (!container.empty()) {
        if constexpr (requires { container.pop_back(); }) {
            container.pop_back();
        } else {
            container.erase(container.begin());
        }
        if (++dropped % kMergedEvery == 0) mergeFreedBlocks();
        if (closing || !turn.stepEnded()) continue;
        mergeFreedBlocks();
        try {
            co_await turn.pass(context, std::string(kClosedText));
        } catch (const StateError&) {
            closing = true;
        }
    }
    mergeFreedBlocks();
    // Its own buffer, often large enough to go back to the system page by page, is freed in a step of its own.
    if (!closing) {
        try {
            co_await turn.pass(context, std::string(kClosedText));
        } catch (const StateError&) {
        }
    }
    Container().swap(container);
}

}  // namespace

// The working state of one import call; dropped when the call ends.
class StockCsvImport {
public:
    StockCsvImport(Catalogue& catalogue, ControllerContext& context, std::string sourceFolder)
        : _catalogue(catalogue), _context(context), _sourceFolder(std::move(sourceFolder)) {}

    // Applies every row and commits them in one batch; throws the first refusal with nothing written. Rows are
    // checked, and the batch written, in steps with the event loop running between them.
    QCoro::Task<StockCsvImportSummary> apply(const std::vector<StockCsvRowDraft>& rows);
    // The audit events of a committed import, written in steps; a failure to write is logged, never reported.
    QCoro::Task<void> auditCommitted();
    // Deletes the photo files this import created, newest first; only while nothing was committed.
    QCoro::Task<void> discardCreatedPhotos();
    // Gives back the working state, and the list's rows, a step at a time once the import has ended either way.
    QCoro::Task<void> release(std::vector<StockCsvRowDraft>& rows);

private:
    // The catalogue as the rows will see it, read a page at a time with the event loop running between steps;
    // `rows` sizes the tables the rows add to.
    QCoro::Task<void> readCatalogue(int rows);
    void addCatalogueProduct(Product product);
    // Writes the batch in one transaction held open across the steps; it rolls back whole on any failure.
    QCoro::Task<void> writeBatch(int lines);
    void report(StockImportProgress::Stage stage, int done, int total);
    // Reports where the import stands and lets the event loop run once.
    QCoro::Task<void> pause(StockImportProgress::Stage stage, int done, int total);
    // The audit events in the order written: created categories, created unit types, the products in row order and
    // the supersession summary when tasks were superseded.
    std::size_t auditEventCount() const;
    AuditRequest auditEvent(std::size_t index) const;
    // Records every event, letting the event loop run between steps; answers whether it ran.
    QCoro::Task<bool> recordInSteps();
    QCoro::Task<void> applyRow(const StockCsvRowDraft& row);
    Category resolveCategory(const StockCsvRowDraft& row);
    UnitType resolveUnitType(const StockCsvRowDraft& row);
    void queueMutableMutation(const std::string& entityType, const std::string& entityId, bool isNew,
                              const JsonMap& payload);
    // The product a key map names: the catalogue's as read, then this import's own in list order.
    const Product& productAt(std::size_t index) const;

    Catalogue& _catalogue;
    ControllerContext& _context;
    std::string _sourceFolder;
    std::string _dataDirectory{};
    DateTime _start{};
    CatalogueRecordTable<Category> _categories{};
    CatalogueRecordTable<UnitType> _unitTypes{};
    // Keys to positions rather than copies: a list of tens of thousands of rows would copy each product twice.
    std::vector<Product> _catalogueProducts{};
    std::unordered_map<std::string, std::size_t> _productsBySku{};
    std::unordered_map<std::string, std::size_t> _productsByBarcode{};
    ScopedMutationBatch _batch{};
    std::vector<std::string> _createdCategoryIds{}, _createdUnitTypeIds{};
    std::set<std::string> _createdProductIds{}, _updatedProductIds{};
    std::unordered_set<std::string> _mintedProductIds{};
    std::int64_t _nextSequence = 0;
    std::vector<ProductImagePreparation> _preparations{};
    std::optional<std::string> _firstProductId{};
    // The page cache raised for a long list's write, given back by release().
    std::optional<SqliteLocalStore::BulkWriteCache> _cache{};
};

QCoro::Task<void> StockCsvImport::readCatalogue(int rows) {
    EventLoopTurn& turn = _catalogue._importTurn;
    // The command's start was just told to every screen, which took its part of this step: the read starts in a
    // step of its own.
    co_await turn.pass(_context, std::string(kClosedText));
    for (const Category& category : _catalogue.categories()) _categories.add(category);
    for (const UnitType& unitType : _catalogue.unitTypes()) _unitTypes.add(unitType);
    SqliteLocalStore& store = *_context.store;
    const ScopeFilter scope = InventoryService(*_context.repository).scope();
    // Sized once: growing, each table would hash all its keys again in one step longer than a frame.
    const auto held = static_cast<std::size_t>(store.countProducts(scope));
    const auto added = static_cast<std::size_t>(rows);
    _catalogueProducts.reserve(held);
    _productsBySku.reserve(held + added);
    _productsByBarcode.reserve(held + added);
    _mintedProductIds.reserve(added);
    // Pages in the catalogue's list order, as a whole read gives it: of two products with one key the later wins.
    std::optional<ProductPageCursor> after;
    do {
        ProductPage page = store.getProductPage(scope, after, kCataloguePage);
        for (Product& product : page.products) addCatalogueProduct(std::move(product));
        after = std::move(page.next);
        if (after && turn.stepEnded()) co_await pause(StockImportProgress::Stage::checking, 0, rows);
    } while (after);
    _nextSequence = _context.syncCoordinator->nextPendingSequenceNumber();
}

void StockCsvImport::addCatalogueProduct(Product product) {
    const std::size_t i = _catalogueProducts.size();
    _productsBySku[text::asciiUpper(text::trim(product.sku))] = i;
    if (const auto barcode = text::trimToNull(product.barcode)) _productsByBarcode[text::asciiLower(*barcode)] = i;
    _catalogueProducts.push_back(std::move(product));
}

QCoro::Task<StockCsvImportSummary> StockCsvImport::apply(const std::vector<StockCsvRowDraft>& rows) {
    _start = _context.clock.nowUtc();
    // Resolved once: it reads the process environment, and every row passes it on.
    _dataDirectory = _context.config.resolvedDataDirectory();
    const int lines = static_cast<int>(rows.size());
    EventLoopTurn& turn = _catalogue._importTurn;
    turn.startStep(_context);
    co_await readCatalogue(lines);
    // Sized once: a list of tens of thousands of rows would otherwise copy every task it queued at each growth.
    _batch.productsToUpsert.reserve(rows.size());
    _batch.stockMovements.reserve(rows.size());
    // At most four tasks a row (its product, its movement, a new category, a new unit type): a bound never passed,
    // so the tasks are never moved, and the pages of the part left unused are never touched.
    _batch.syncTasks.reserve(4 * rows.size());
    _preparations.reserve(rows.size());
    for (int done = 0; done < lines;) {
        co_await applyRow(rows[static_cast<std::size_t>(done)]);
        if (++done < lines && turn.stepEnded()) co_await pause(StockImportProgress::Stage::checking, done, lines);
    }
    co_await writeBatch(lines);
    co_return StockCsvImportSummary{.importedCount = static_cast<int>(_batch.productsToUpsert.size()),
                                    .createdCount = static_cast<int>(_createdProductIds.size()),
                                    .updatedCount = static_cast<int>(_updatedProductIds.size()),
                                    .categoriesAdded = static_cast<int>(_createdCategoryIds.size()),
                                    .unitTypesAdded = static_cast<int>(_createdUnitTypeIds.size()),
                                    .stockMovementCount = static_cast<int>(_batch.stockMovements.size()),
                                    .firstProductId = _firstProductId};
}

void StockCsvImport::report(StockImportProgress::Stage stage, int done, int total) {
    const StockImportProgress progress{.stage = stage, .done = done, .total = total};
    _catalogue._importProgress = progress;
    if (_catalogue._importProgressListener) _catalogue._importProgressListener(progress);
}

QCoro::Task<void> StockCsvImport::pause(StockImportProgress::Stage stage, int done, int total) {
    report(stage, done, total);
    co_await _catalogue._importTurn.pass(_context, std::string(kClosedText));
}

QCoro::Task<void> StockCsvImport::writeBatch(int lines) {
    EventLoopTurn& turn = _catalogue._importTurn;
    // A sync run started while the rows were checked would write into the transaction held below, and its writes
    // would roll back with the import's: the import waits for its end.
    while (_context.guard().syncRunning()) co_await turn.pass(_context, std::string(kClosedText), kSyncRunPollMs);
    SqliteLocalStore& store = *_context.store;
    if (SqliteLocalStore::isBulkBatch(_batch)) _cache.emplace(store);
    SqliteLocalStore::HeldTransaction transaction(store);
    try {
        SqliteLocalStore::ScopedBatchWrite write(store, _batch);
        const std::function<bool()> stepEnded = [&turn] { return turn.stepEnded(); };
        turn.startStep(_context);
        if (write.writeStep(stepEnded)) {
            // Written within one step: its commit is as short.
            transaction.commit();
        } else {
            do {
                const auto done = static_cast<int>(static_cast<std::int64_t>(lines) * std::int64_t(write.written()) /
                                                   std::int64_t(write.total()));
                co_await pause(StockImportProgress::Stage::saving, done, lines);
            } while (!write.writeStep(stepEnded));
            report(StockImportProgress::Stage::saving, lines, lines);
            co_await commitBesideEventLoop(transaction);
        }
    } catch (...) {
        transaction.rollBack();
        throw;
    }
}

QCoro::Task<bool> StockCsvImport::recordInSteps() {
    AuditTrail& trail = _context.audit();
    EventLoopTurn& turn = _catalogue._importTurn;
    bool paused = false;
    turn.startStep(_context);
    const std::size_t count = auditEventCount();
    for (std::size_t i = 0; i < count;) {
        trail.recordAfterCommit(auditEvent(i));
        if (++i < count && turn.stepEnded()) {
            paused = true;
            co_await turn.pass(_context, std::string(kClosedText));
        }
    }
    co_return paused;
}

const Product& StockCsvImport::productAt(std::size_t index) const {
    return index < _catalogueProducts.size() ? _catalogueProducts[index]
                                             : _batch.productsToUpsert[index - _catalogueProducts.size()];
}

void StockCsvImport::queueMutableMutation(const std::string& entityType, const std::string& entityId, bool isNew,
                                          const JsonMap& payload) {
    if (_mintedProductIds.contains(entityId)) {
        // An id this import just made has no queued task to supersede: the outbox need not be searched.
        _batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(
            entityId, entityType, SyncOperation::create, payload, _nextSequence++));
        return;
    }
    _batch.addPreparedMutation(
        _catalogue.prepareMutation(entityId, entityType, isNew, false, payload, _nextSequence++));
}

Category StockCsvImport::resolveCategory(const StockCsvRowDraft& row) {
    ImportedCatalogueRecord<Category> category = resolveImportedCategory(
        _categories, text::trim(row.categoryId), row.lineNumber, CatalogueImportNaming::fromId, _context.syncContext);
    if (category.created) {
        _batch.categoriesToUpsert.push_back(category.record);
        _createdCategoryIds.push_back(category.record.id);
        queueMutableMutation("category", category.record.id, true, category.record.toMap());
    }
    return category.record;
}

UnitType StockCsvImport::resolveUnitType(const StockCsvRowDraft& row) {
    ImportedCatalogueRecord<UnitType> unitType =
        resolveImportedUnitType(_unitTypes, text::trim(row.unitTypeName), row.lineNumber, CatalogueImportNaming::fromId,
                                row.isStockTracked, _context.syncContext);
    if (unitType.created) {
        _batch.unitTypesToUpsert.push_back(unitType.record);
        _createdUnitTypeIds.push_back(unitType.record.id);
        queueMutableMutation("unit_type", unitType.record.id, true, unitType.record.toMap());
    }
    return unitType.record;
}

QCoro::Task<void> StockCsvImport::applyRow(const StockCsvRowDraft& row) {
    const int n = row.lineNumber;
    const std::string skuKey = text::asciiUpper(text::trim(row.sku));
    if (skuKey.empty()) throw StateError(importLineText(n, "SKU is required."));
    std::optional<Product> existing;
    if (const auto found = _productsBySku.find(skuKey); found != _productsBySku.end())
        existing = productAt(found->second);
    const Category category = resolveCategory(row);
    const UnitType unitType = resolveUnitType(row);
    const ProductUnitType kind = productUnitTypeFromName(unitType.id);
    for (const auto& [amount, label] :
         {std::pair{row.unitPrice, "Unit price"}, std::pair{row.costPrice, "Cost price"}}) {
        if (auto refusal = Catalogue::priceRefusal(amount, label)) throw StateError(importLineText(n, *refusal));
    }
    const std::optional<std::string> barcode = text::trimToNull(row.barcode);
    if (barcode) {
        const auto holder = _productsByBarcode.find(text::asciiLower(*barcode));
        if (holder != _productsByBarcode.end()) {
            const Product& held = productAt(holder->second);
            if (!existing || held.id != existing->id) {
                throw StateError(
                    importLineText(n, "barcode \"" + *barcode + "\" already belongs to " + held.name + "."));
            }
        }
    }

    ProductImagePreparation photo;
    std::optional<std::string> currentPhoto;  // built before the await (see product_save.cpp)
    if (existing) currentPhoto = existing->imageUrl;
    try {
        photo = co_await ProductImageService::prepare(_dataDirectory, currentPhoto, row.imageUrl, _sourceFolder);
    } catch (const ProductImageException& error) {
        throw StateError(importLineText(n, error.message()));
    }
    _preparations.push_back(photo);

    const SyncContext& scope = _context.syncContext;
    const DateTime rowTime = _start.addMicros(n);
    Product product{.id = existing ? existing->id
                                   : ScopedIdFactory::create("prod", {.tenantId = scope.tenantId,
                                                                      .storeId = scope.storeId,
                                                                      .deviceId = scope.deviceId,
                                                                      .parts = {category.id, skuKey},
                                                                      .now = rowTime}),
                    .sku = skuKey,
                    .name = row.name,
                    .categoryId = category.id,
                    .unitPrice = row.unitPrice,
                    .stockOnHand = row.stockOnHand,
                    .barcode = barcode,
                    .imageUrl = photo.storedPath,
                    .costPrice = row.costPrice,
                    .reorderLevel = row.reorderLevel,
                    .isAvailable = row.isAvailable,
                    .unitType = kind,
                    .customUnitTypeName = unitType.id,
                    .isFavorite = row.isFavorite,
                    .posColor = row.posColor,
                    .isStockTracked = kind != ProductUnitType::service && row.isStockTracked,
                    .expiryDate = row.expiryDate,
                    .updatedAt = rowTime};
    product = _catalogue._sanitizeScopedProduct(product);
    if (!existing) _mintedProductIds.insert(product.id);

    const auto counted = [](const Product& p) { return p.isStockTracked && p.unitType != ProductUnitType::service; };
    const std::int64_t before = existing && counted(*existing) ? existing->stockOnHand : 0;
    const std::int64_t after = counted(product) ? product.stockOnHand : 0;
    queueMutableMutation("product", product.id, !existing, product.toMap());
    if (before != after) {
        const StockMovement movement =
            _catalogue._buildStockMovement(_catalogue.operatorId(), product.id, before, after, after - before,
                                           "Stock CSV import line " + std::to_string(n),
                                           existing ? StockMovementType::adjustment : StockMovementType::openingStock);
        _batch.stockMovements.push_back(movement);
        _batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(
            movement.id, "stock_movement", SyncOperation::create, movement.toMap(), _nextSequence++));
    }

    if (existing) {
        if (const auto old = text::trimToNull(existing->barcode)) _productsByBarcode.erase(text::asciiLower(*old));
    }
    const std::size_t position = _catalogueProducts.size() + _batch.productsToUpsert.size();
    if (barcode) _productsByBarcode[text::asciiLower(*barcode)] = position;
    _productsBySku[skuKey] = position;
    if (!_firstProductId) _firstProductId = product.id;
    (existing ? _updatedProductIds : _createdProductIds).insert(product.id);
    _batch.productsToUpsert.push_back(std::move(product));
}

QCoro::Task<void> StockCsvImport::auditCommitted() {
    // One event per imported product: written in one transaction, a large list costs one log write rather than
    // one per product. Should that transaction fail, each event is tried on its own (and logged when it fails).
    std::optional<SqliteLocalStore::HeldTransaction> transaction;
    try {
        transaction.emplace(*_context.store);
    } catch (...) {
    }
    const bool paused = co_await recordInSteps();
    if (!transaction) co_return;
    bool committed = false;
    try {
        if (paused) {
            co_await commitBesideEventLoop(*transaction);
        } else {
            transaction->commit();
        }
        committed = true;
    } catch (...) {
        transaction->rollBack();
    }
    if (!committed) co_await recordInSteps();
}

std::size_t StockCsvImport::auditEventCount() const {
    return _createdCategoryIds.size() + _createdUnitTypeIds.size() + _batch.productsToUpsert.size() +
           (_batch.resolvedSyncTaskRecords.empty() ? 0 : 1);
}

// Made one at a time as they are written: tens of thousands at once would take longer than a frame.
AuditRequest StockCsvImport::auditEvent(std::size_t index) const {
    if (index < _createdCategoryIds.size()) {
        const std::string& id = _createdCategoryIds[index];
        return {.eventType = "category.created",
                .entityType = "category",
                .entityId = id,
                .details = JsonMap{{"name", _categories.at(id).name}, {"source", kImportSource}}};
    }
    index -= _createdCategoryIds.size();
    if (index < _createdUnitTypeIds.size()) {
        const std::string& id = _createdUnitTypeIds[index];
        const UnitType& unitType = _unitTypes.at(id);
        return {.eventType = "unit_type.created",
                .entityType = "unit_type",
                .entityId = id,
                .details = JsonMap{{"name", unitType.name},
                                   {"source", kImportSource},
                                   {"isStockTrackedByDefault", unitType.isStockTrackedByDefault}}};
    }
    index -= _createdUnitTypeIds.size();
    if (index < _batch.productsToUpsert.size()) {
        const Product& product = _batch.productsToUpsert[index];
        return {.eventType =
                    _createdProductIds.contains(product.id) ? "product.imported_created" : "product.imported_updated",
                .entityType = "product",
                .entityId = product.id,
                .details = JsonMap{{"sku", product.sku},
                                   {"stockOnHand", product.stockOnHand},
                                   {"categoryId", product.categoryId},
                                   {"unitType", product.unitTypeName()},
                                   {"source", kImportSource}}};
    }
    return {.eventType = "sync_queue.superseded",
            .entityType = std::string(kImportSource),
            .entityId = std::to_string(_start.microsecondsSinceEpoch()),
            .details = JsonMap{{"supersededCount", _batch.resolvedSyncTaskRecords.size()},
                               {"replacementTaskCount", _batch.syncTasks.size()}}};
}

QCoro::Task<void> StockCsvImport::release(std::vector<StockCsvRowDraft>& rows) {
    EventLoopTurn& turn = _catalogue._importTurn;
    turn.startStep(_context);
    // Lowered here, not after the commit: the audit's transaction follows the commit without a turn of the event
    // loop between them, so no sync run can start in between and write into it. A register closing meanwhile freed
    // the cache.
    try {
        while (_cache && !_cache->shrinkStep()) co_await turn.pass(_context, std::string(kClosedText));
    } catch (...) {
    }
    co_await dropInSteps(_batch.syncTasks, turn, _context);
    co_await dropInSteps(_batch.expectedResolvedSyncTasks, turn, _context);
    co_await dropInSteps(_batch.resolvedSyncTaskRecords, turn, _context);
    co_await dropInSteps(_batch.productsToUpsert, turn, _context);
    co_await dropInSteps(_batch.stockMovements, turn, _context);
    co_await dropInSteps(_catalogueProducts, turn, _context);
    co_await dropInSteps(_productsBySku, turn, _context);
    co_await dropInSteps(_productsByBarcode, turn, _context);
    co_await dropInSteps(_createdProductIds, turn, _context);
    co_await dropInSteps(_updatedProductIds, turn, _context);
    co_await dropInSteps(_mintedProductIds, turn, _context);
    co_await dropInSteps(_preparations, turn, _context);
    co_await dropInSteps(rows, turn, _context);
}

QCoro::Task<void> StockCsvImport::discardCreatedPhotos() {
    for (auto it = _preparations.rbegin(); it != _preparations.rend(); ++it) co_await it->discardCreatedFile();
}

QCoro::Task<std::optional<StockCsvImportSummary>> Catalogue::importStockProductsFromCsv(StockCsvImportResult result,
                                                                                        std::string sourceFolder) {
    std::optional<StockCsvImportSummary> summary;
    // The command settings and the work are locals, not temporaries of the await expression.
    CommandSpec spec{.action = "Stock import",
                     .busyText = "Stock import paused while another action finishes.",
                     .syncAfterSuccess = true};
    std::function<QCoro::Task<void>()> work = [this, &result, &sourceFolder, &summary]() -> QCoro::Task<void> {
        const std::string action = "Stock CSV import";
        _context.guard().requirePermission(StaffPermission::productEdit, action);
        _context.guard().requirePermission(StaffPermission::stockAdjust, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        if (result.hasErrors()) throw StateError("Stock CSV has validation errors.");
        if (result.rows.empty()) throw StateError("Stock CSV does not contain importable rows.");

        StockCsvImport import(*this, _context, sourceFolder);
        std::exception_ptr failure;
        try {
            summary = co_await import.apply(result.rows);
        } catch (...) {
            failure = std::current_exception();
        }
        _importProgress.reset();
        if (failure) {
            co_await import.discardCreatedPhotos();
            co_await import.release(result.rows);
            std::rethrow_exception(failure);
        }
        co_await import.auditCommitted();
        _context.setStatus("Imported " + std::to_string(summary->importedCount) +
                           " stock product(s): " + std::to_string(summary->createdCount) + " created, " +
                           std::to_string(summary->updatedCount) + " updated, " +
                           std::to_string(summary->stockMovementCount) + " stock movement(s), " +
                           std::to_string(summary->categoriesAdded) + " category(ies), and " +
                           std::to_string(summary->unitTypesAdded) + " unit type(s) added.");
        co_await import.release(result.rows);
    };
    const bool succeeded = co_await _context.guard().run(std::move(spec), std::move(work));
    if (!succeeded) co_return std::nullopt;
    co_return summary;
}

}  // namespace pos
