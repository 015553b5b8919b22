/*
 * Creates or edits one catalogue product as a guarded command and writes it together with what
 * follows from it. The input passes permission, edit-conflict, field and uniqueness checks first,
 * so a refusal there leaves no photo file and no record behind. Only then is the photo prepared,
 * the product built, and the product, its sync tasks and a stock movement, if the counted stock
 * changed, committed as one batch. Audit events and the status text come after the commit. If a
 * step after the photo fails, the photo file is discarded only while nothing has been committed.
 */
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/product_image_service.h"
#include "providers/audit_trail.h"
#include "providers/catalogue/catalogue.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Upper limit on the extra tries for a generated SKU; past it the user is asked for a manual one
// rather than the loop running on.
constexpr int kGeneratedSkuAttempts = 20;

// Counted stock: only a stock-tracked product that is not a service holds any.
bool countsStock(const Product& product) {
    return product.isStockTracked && product.unitType != ProductUnitType::service;
}

}  // namespace

QCoro::Task<bool> Catalogue::saveOrUpdateProduct(ProductSaveInput input) {
    CommandSpec spec{.action = "Product save",
                     .busyText = "Product save paused while another action finishes.",
                     .syncAfterSuccess = true};
    // The function is no coroutine itself, so its parameter ends when it returns the task. The
    // input is moved into the work for that reason: a reference to it would dangle once the work
    // resumed after a wait.
    return _context.guard().run(std::move(spec), [this, input = std::move(input)]() -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::productEdit, "Product save");
        _context.guard().requireBusinessWriteAllowed("Product save", true);

        std::optional<Product> stored;
        if (input.productId) {
            stored = storedProduct(*input.productId);
            if (!stored) throw StateError("Product was not found. Refresh stock and try again.");
            // Compares the record as the editor loaded it with the record as stored now. Without
            // this check, a save from an editor left open would overwrite a sale or stock change
            // made meanwhile with its older figures.
            if (input.expectedFingerprint.value_or("") != productEditFingerprint(*stored)) {
                throw StateError(
                    "Product changed while this editor was open. Review the latest item and stock values before "
                    "saving again.");
            }
        }
        const std::string category = _normalizeCategoryId(input.categoryId);
        const std::string name = text::trim(input.name);
        if (name.empty()) throw StateError("Product name is required.");
        if (category.empty()) throw StateError("Choose a category before saving the product.");
        bool categoryExists = false;
        // The match is on the normalized id, while the refusal below quotes the id as it was
        // entered so the user recognises it.
        for (const Category& entry : categories()) categoryExists = categoryExists || entry.id == category;
        if (!categoryExists) {
            throw StateError("Category \"" + input.categoryId +
                             "\" does not exist. Add it in the Category view before saving products.");
        }
        if (auto refusal = priceRefusal(input.unitPrice, "Unit price")) throw StateError(*refusal);
        // A blank unit name falls back to the name of the input's enum value; either one goes
        // through the same normalization before it is looked up among the known unit types.
        const std::string unitId = _normalizeCategoryId(
            text::trim(input.unitTypeName).empty() ? std::string(pos::name(input.unitType)) : input.unitTypeName);
        if (unitId.empty()) throw StateError("Choose a unit type before saving the product.");
        bool unitExists = false;
        for (const UnitType& entry : unitTypes()) unitExists = unitExists || entry.id == unitId;
        if (!unitExists) {
            throw StateError("Unit type \"" + input.unitTypeName +
                             "\" does not exist. Add it in Catalog setup before saving products.");
        }
        // The kind follows the resolved id, not input.unitType: once a unit name is given, the
        // enum in the input has no say.
        const ProductUnitType kind = productUnitTypeFromName(unitId);
        if (auto refusal = priceRefusal(input.costPrice, "Cost price")) throw StateError(*refusal);
        // Refused for untracked products and services too, since this runs before tracking is
        // decided.
        if (input.stockOnHand < 0) throw StateError("Stock on hand cannot be negative.");
        if (input.reorderLevel < 0) throw StateError("Restock alert level cannot be negative.");
        // Read once, so that the SKU, its retries and a new product's id all start from the same
        // moment.
        const DateTime now = _context.clock.nowUtc();

        // Passed to the SKU and barcode lookups so that an edited product keeping its own values
        // is not reported as a clash with itself.
        const std::optional<std::string> editedId = stored ? std::optional(stored->id) : std::nullopt;
        std::string sku = _normalizeProductSku(category, now, input.sku);
        if (const auto holder = productWithSku(sku, editedId)) {
            // A SKU the user typed is never swapped for another: a clash is refused by name. Only
            // a blank one goes on to the retries below.
            if (!text::trim(input.sku).empty()) {
                throw StateError("SKU \"" + sku + "\" already exists on " + holder->name +
                                 ". Use a different SKU or leave SKU blank to auto-generate one.");
            }
            bool found = false;
            // Each try moves the time given to the generator on by one microsecond: the first uses
            // now + 1, the last now + 20. The loop stops at the first SKU no other product holds.
            for (int step = 1; step <= kGeneratedSkuAttempts && !found; ++step) {
                sku = _normalizeProductSku(category, now.addMicros(step), "");
                found = !productWithSku(sku, editedId);
            }
            if (!found) throw StateError("Could not generate a unique SKU. Enter a manual SKU and try again.");
        }
        const std::optional<std::string> barcode = text::trimToNull(input.barcode);
        if (barcode) {
            if (const auto holder = productWithBarcode(*barcode, editedId)) {
                throw StateError("Barcode \"" + *barcode + "\" already exists on " + holder->name +
                                 ". Use a different barcode or leave it blank.");
            }
        }

        // The before and after figures are counted stock, with 0 standing for a product that holds
        // none. A tracked product with 12 on hand turned into a service gives before 12 and after
        // 0, so a movement of -12 is written. A new tracked product saved with 8 gives 0 and 8.
        const bool tracked = input.isStockTracked && kind != ProductUnitType::service;
        const std::int64_t before = stored && countsStock(*stored) ? stored->stockOnHand : 0;
        const std::int64_t after = tracked ? input.stockOnHand : 0;
        const bool trackingChanges = stored && tracked != countsStock(*stored);
        // Product edit permission alone does not allow a stock change. Switching tracking on or
        // off also needs the stock permission, even at zero on hand, where before equals after and
        // no movement follows.
        if (before != after || trackingChanges) {
            _context.guard().requirePermission(StaffPermission::stockAdjust,
                                               stored ? "Product stock change" : "Opening stock");
        }

        // Arguments are built before the await: a temporary made by ?: inside a co_await expression is destroyed
        // twice by this compiler.
        std::optional<std::string> currentPhoto;
        if (stored) currentPhoto = stored->imageUrl;
        const ProductImagePreparation photo = co_await ProductImageService::prepare(
            _context.config.resolvedDataDirectory(), currentPhoto, input.imageUrl);
        // C++ allows no co_await inside a catch block, so the exception is kept here and the photo
        // is cleaned up after the handler has ended.
        std::exception_ptr failure;
        bool committed = false;
        try {
            const SyncContext& scope = _context.syncContext;
            Product product{
                .id = stored ? stored->id
                             : ScopedIdFactory::create("prod", {.tenantId = scope.tenantId,
                                                                .storeId = scope.storeId,
                                                                .deviceId = scope.deviceId,
                                                                .parts = {category},
                                                                .now = now}),
                .sku = sku,
                .name = name,
                .categoryId = category,
                .unitPrice = input.unitPrice,
                .stockOnHand = input.stockOnHand,
                .barcode = barcode,
                .imageUrl = photo.storedPath,
                .costPrice = input.costPrice,
                .reorderLevel = input.reorderLevel,
                .isAvailable = input.isAvailable,
                .unitType = kind,
                .customUnitTypeName = unitId,
                .isFavorite = input.isFavorite,
                .posColor = input.posColor,
                .isStockTracked = tracked,
                .expiryDate = input.expiryDate,
            };
            // Must come before the movement, the sync payload and the batch: all three read the
            // product, and they have to agree with the record that is stored.
            product = _sanitizeScopedProduct(product);

            std::optional<StockMovement> movement;
            // No movement is written when the counted stock stays the same, so editing a name or
            // price leaves the movement ledger alone.
            if (before != after) {
                movement =
                    _buildStockMovement(operatorId(), product.id, before, after, after - before,
                                        stored ? "Stock changed in product editor" : "Opening stock from product setup",
                                        stored ? StockMovementType::adjustment : StockMovementType::openingStock);
            }
            const PreparedMutableSyncMutation prepared =
                prepareMutation(product.id, "product", !stored, false, product.toMap());
            ScopedMutationBatch batch{.productsToUpsert = {product}};
            batch.addPreparedMutation(prepared);
            if (movement) {
                batch.stockMovements.push_back(*movement);
                // The movement's task takes the number right after the product's own: if the
                // product's task has 41, the movement's gets 42.
                batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(
                    movement->id, "stock_movement", SyncOperation::create, movement->toMap(),
                    prepared.task.sequenceNumber.value_or(0) + 1));
            }
            _context.repository->commitScopedMutationBatch(batch);
            // Set directly after the commit. Should a later step throw, the stored product already
            // points at the photo, so its file has to stay.
            committed = true;

            // Gives JSON null for a missing value, so the audit entry carries the stockMovementId
            // key even when no movement was made.
            const auto optionalText = [](const std::optional<std::string>& value) {
                return value ? JsonMap(*value) : JsonMap(nullptr);
            };
            _context.audit().recordAfterCommit(
                {.eventType = stored ? "product.updated" : "product.created",
                 .entityType = "product",
                 .entityId = product.id,
                 .details =
                     JsonMap{{"sku", product.sku},
                             {"stockOnHand", product.stockOnHand},
                             {"categoryId", product.categoryId},
                             {"unitType", product.unitTypeName()},
                             {"isFavorite", product.isFavorite},
                             {"isStockTracked", product.isStockTracked},
                             {"stockMovementId", optionalText(movement ? std::optional(movement->id) : std::nullopt)},
                             {"stockQuantityBefore", before},
                             {"stockQuantityAfter", after},
                             {"stockQuantityDelta", after - before}}});
            // Written only when preparing the product's task resolved earlier queued ones; it ties
            // their number to the id of the task that replaced them.
            if (!prepared.resolutionRecords.empty()) {
                _context.audit().recordAfterCommit(
                    {.eventType = "sync_queue.superseded",
                     .entityType = "product",
                     .entityId = product.id,
                     .details = JsonMap{{"supersededCount", prepared.resolutionRecords.size()},
                                        {"replacementTaskId", prepared.task.id}}});
            }
            _context.setStatus((stored ? "Product updated: " : "Product added: ") + product.name);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Only this save's own new file goes: a reused one may be another product's photo.
            if (!committed) co_await photo.discardCreatedFile();
            // Passed on after the cleanup so that the guard running the work still sees the
            // failure.
            std::rethrow_exception(failure);
        }
    });
}

}  // namespace pos
