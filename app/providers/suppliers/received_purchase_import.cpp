/*
 * Turns the parsed rows of a purchase CSV into received purchases, with their stock movements,
 * product changes and sync tasks, all gathered in one batch. A guarded command checks permissions
 * and hands the rows to a short-lived import object, which works in passes: row checks, catalogue
 * ids, products, orders, tasks, commit. The passes share hash tables held in the object, and later
 * ones read what earlier ones stored, so their order matters. A refusal is thrown as an exception,
 * which ends the run before the commit. Audit events and the status line follow the commit.
 */
#include "providers/suppliers/received_purchase_import.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core_domain/entities/prepared_mutable_sync_mutation.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_orders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// A generated SKU that is taken moves on to the next microsecond, this many times at most.
constexpr int kSkuAttempts = 20;

std::string rowLabel(const PurchaseCsvRowDraft& row) { return "Line " + std::to_string(row.lineNumber) + ": "; }

// Trimming and ASCII lowercasing make " PO-7 " and "po-7" one purchase. Stored references, the row
// checks and the grouping in buildOrders all go through this key, so a change here affects the
// three together.
std::string referenceKey(const std::string& reference) { return text::asciiLower(text::trim(reference)); }

// An absent value and a blank one count as equal, so leaving a cell empty is no conflict with a
// cell of spaces.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return text::equalsIgnoreAsciiCase(text::trim(a.value_or("")), text::trim(b.value_or("")));
}

// Compares calendar fields rather than instants, so two rows of one purchase may carry different
// times of the same day.
bool sameDay(const DateTime& a, const DateTime& b) {
    const DateTime::Fields x = a.fields();
    const DateTime::Fields y = b.fields();
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

// Throws on the first bad figure. The amount checks come before the line total, which is worked
// out from the unit cost they have accepted.
void checkFigures(const PurchaseCsvRowDraft& row) {
    const std::string line = rowLabel(row);
    if (row.quantity < 1 || row.quantity > SupplierOrders::kMaxQuantity) {
        throw StateError(line + "quantity must be from 1 to " + std::to_string(SupplierOrders::kMaxQuantity) + ".");
    }
    // The finite test is needed beside the sign test because NaN compares false with everything
    // and would pass "< 0".
    if (!std::isfinite(row.unitCost) || row.unitCost < 0) {
        throw StateError(line + "unit cost must be a finite non-negative amount.");
    }
    // Whole pesewas within the money range, as an order saved by hand: the order must be payable.
    if (auto refusal = money::enteredAmountRefusal(row.unitCost, "Purchase unit cost")) {
        throw StateError(line + *refusal);
    }
    // The total is tested in minor units to keep it exact: a cost of 2.50 with quantity 4 is
    // tested as 250 and 4. The dereference needs a cost that converts, hence its place after the
    // amount check.
    if (auto refusal =
            money::enteredTotalRefusal(*money::tryMinorUnits(row.unitCost), row.quantity, "Purchase line total")) {
        throw StateError(line + *refusal);
    }
    // A missing selling price is accepted; createProduct then uses the unit cost as the price of a
    // new product.
    if (row.sellingPrice) {
        if (!std::isfinite(*row.sellingPrice) || *row.sellingPrice < 0) {
            throw StateError(line + "selling price must be a finite non-negative amount or blank.");
        }
        if (auto refusal = money::enteredAmountRefusal(*row.sellingPrice, "Purchase selling price")) {
            throw StateError(line + *refusal);
        }
    }
}

}  // namespace

// Stores references, so the orders, context and CSV result must outlive this object. Loading and
// checking wait for run().
ReceivedPurchaseImport::ReceivedPurchaseImport(SupplierOrders& orders, ControllerContext& context,
                                               const PurchaseCsvImportResult& result)
    : _orders(orders), _context(context), _result(result) {}

// Meant for one call per object: the batch, the built orders and the counters accumulate and are
// not cleared between runs.
ReceivedPurchaseImportOutcome ReceivedPurchaseImport::run() {
    for (const Purchase& order : _orders.purchases()) _existingReferences.insert(referenceKey(order.reference));
    checkRows();
    // One clock reading serves the whole import. Created products and orders share it as their
    // timestamp, while ids and generated SKUs add small microsecond offsets to it.
    _start = _context.clock.nowUtc();
    _sequence = _context.syncCoordinator->nextPendingSequenceNumber();
    loadTables();
    resolveCatalogue();
    resolveProducts();
    buildOrders();
    queueTasks();
    // The commit comes last, so a refusal on the final row of a long file still ends the run
    // before this call.
    _context.repository->commitScopedMutationBatch(_batch);
    return {.orders = _built,
            .rows = _result.rows.size(),
            .productsCreated = _createdProductIds.size(),
            .categoriesCreated = _categoriesCreated,
            .unitTypesCreated = _unitTypesCreated};
}

// --- Pass 1: the rows on their own and against the stored references -------------------------------------------

void ReceivedPurchaseImport::checkRows() {
    // Runs over the whole file before the catalogue tables are loaded, so a malformed row is
    // refused before any product is resolved.
    for (const PurchaseCsvRowDraft& row : _result.rows) checkRow(row);
}

// Checks the row by itself, then against stored references, then against the first row with the
// same reference. That last step lets buildOrders take an order's header from one row.
void ReceivedPurchaseImport::checkRow(const PurchaseCsvRowDraft& row) {
    const std::string line = rowLabel(row);
    const std::string reference = text::trim(row.purchaseReference);
    const std::string supplier = text::trim(row.supplierName);
    if (reference.empty()) throw StateError(line + "purchase reference is required.");
    if (supplier.empty()) throw StateError(line + "supplier is required.");
    if (!SupplierOrders::isRequiredNormalText(reference, SupplierOrders::kMaxReferenceLength)) {
        throw StateError(line + "Purchase reference must be 1-60 normal-text characters.");
    }
    if (!SupplierOrders::isRequiredNormalText(supplier, SupplierOrders::kMaxSupplierNameLength)) {
        throw StateError(line + "Supplier name must be 1-120 normal-text characters.");
    }
    if (!SupplierOrders::isNormalText(row.supplierInvoiceNumber, SupplierOrders::kMaxInvoiceNumberLength)) {
        throw StateError(line + "supplier invoice number is invalid.");
    }
    // Absent terms are accepted and 0 days is a valid value; the two are kept distinct throughout.
    if (row.paymentTermsDays &&
        (*row.paymentTermsDays < 0 || *row.paymentTermsDays > SupplierOrders::kMaxPaymentTermsDays)) {
        throw StateError(line + "payment terms must be from 0 to 3650 days.");
    }
    checkFigures(row);
    const std::string key = referenceKey(reference);
    // An import does not add lines to a stored purchase: a reference already known, in whatever
    // ASCII case, is refused.
    if (_existingReferences.contains(key)) throw StateError("Purchase reference \"" + reference + "\" already exists.");

    // emplace leaves an existing entry alone, so later rows are compared with the first row of the
    // purchase, not with the one just before. The stored pointer refers into _result.rows, which
    // must not change during the import.
    const auto [first, isFirst] = _firstRowByReference.emplace(key, &row);
    if (isFirst) return;
    const PurchaseCsvRowDraft& f = *first->second;
    const std::string against = " than line " + std::to_string(f.lineNumber) + ".";
    const std::string prefix = line + "purchase " + reference + " uses ";
    if (!text::equalsIgnoreAsciiCase(supplier, text::trim(f.supplierName))) {
        throw StateError(prefix + "a different supplier" + against);
    }
    if (!sameDay(row.purchaseDate, f.purchaseDate)) throw StateError(prefix + "a different date" + against);
    if (!sameText(row.supplierInvoiceNumber, f.supplierInvoiceNumber)) {
        throw StateError(prefix + "a different supplier invoice number" + against);
    }
    // Compares the optionals themselves, so blank terms on one row and 0 on another are a
    // conflict, unlike blank and absent invoice numbers. Notes are not compared.
    if (row.paymentTermsDays != f.paymentTermsDays) throw StateError(prefix + "different payment terms" + against);
}

// --- Pass 2: catalogue identities --------------------------------------------------------------------------------

void ReceivedPurchaseImport::resolveCatalogue() {
    // Stores the ids that looseProductKey and createProduct need later, and settles clashes
    // between product codes before resolveProducts creates anything.
    for (const PurchaseCsvRowDraft& row : _result.rows) {
        const std::string categoryId = resolveCategory(row);
        const std::string unitTypeId = resolveUnitType(row);
        // The line number is the key, so it must be unique among the rows; a repeated number would
        // replace the ids of the earlier row.
        _catalogueByLine[row.lineNumber] = {.categoryId = categoryId, .unitTypeId = unitTypeId};

        const std::string line = rowLabel(row);
        // SKUs are compared in upper case and barcodes in lower case. findProductFor and remember
        // use the same forms, and a lookup in another form would miss.
        const std::string sku = text::asciiUpper(text::trim(row.sku.value_or("")));
        const std::string barcode = text::trim(row.barcode.value_or(""));
        const std::string barcodeKey = text::asciiLower(barcode);
        if (!sku.empty() && _ambiguousSkus.contains(sku)) {
            throw StateError(line + "SKU " + sku +
                             " matches multiple products. Resolve duplicate product identities before importing.");
        }
        if (!barcodeKey.empty() && _ambiguousBarcodes.contains(barcodeKey)) {
            throw StateError(line + "barcode " + barcode +
                             " matches multiple products. Resolve duplicate product identities before importing.");
        }
        // A blank code is sent straight to end(), so it counts as no match and is never looked up
        // as an empty key.
        const auto bySku = sku.empty() ? _productBySku.end() : _productBySku.find(sku);
        const auto byBarcode = barcodeKey.empty() ? _productByBarcode.end() : _productByBarcode.find(barcodeKey);
        const bool hasSku = bySku != _productBySku.end();
        const bool hasBarcode = byBarcode != _productByBarcode.end();
        // A clash needs both codes to match. A known SKU beside an unknown barcode passes, and the
        // row belongs to the product with that SKU.
        if (hasSku && hasBarcode && bySku->second != byBarcode->second) {
            throw StateError(line + "SKU " + sku + " and barcode " + barcode + " match different products.");
        }
        if (hasSku || hasBarcode) checkReceivable(row, _productsById.at(hasSku ? bySku->second : byBarcode->second));
    }
}

void ReceivedPurchaseImport::checkReceivable(const PurchaseCsvRowDraft& row, const Product& product) const {
    if (!SupplierOrders::isReceivable(product)) {
        throw StateError(rowLabel(row) + product.name +
                         " is not stock-tracked and cannot be received from a supplier order.");
    }
}

// --- Pass 3: one product per row, found or created ----------------------------------------------------------------

std::string ReceivedPurchaseImport::looseProductKey(const PurchaseCsvRowDraft& row) const {
    // Joins lowercased name, category id and unit type id, so "Milk" with ids c1 and u1 gives
    // "milk|c1|u1". The same name in another category or unit is another product. resolveCatalogue
    // must have handled the row first, or this throws.
    const auto found = _catalogueByLine.find(row.lineNumber);
    if (found == _catalogueByLine.end()) throw StateError(rowLabel(row) + "catalog identity was not resolved.");
    return text::asciiLower(text::trim(row.productName.value_or(""))) + "|" + found->second.categoryId + "|" +
           found->second.unitTypeId;
}

// Tries SKU, then barcode, then the loose key, and stops at the first hit. An unknown SKU does not
// end the search: a row with a new SKU and a known barcode gets the barcode's product. The result
// is a copy, so a changed product must go back through remember.
std::optional<Product> ReceivedPurchaseImport::findProductFor(const PurchaseCsvRowDraft& row) const {
    const std::string sku = text::asciiUpper(text::trim(row.sku.value_or("")));
    if (!sku.empty()) {
        if (_ambiguousSkus.contains(sku)) {
            throw StateError(rowLabel(row) + "SKU " + sku +
                             " matches multiple products. Resolve duplicate product identities before importing.");
        }
        if (const auto found = _productBySku.find(sku); found != _productBySku.end()) {
            return _productsById.at(found->second);
        }
    }
    const std::string barcode = text::trim(row.barcode.value_or(""));
    const std::string barcodeKey = text::asciiLower(barcode);
    if (!barcodeKey.empty()) {
        if (_ambiguousBarcodes.contains(barcodeKey)) {
            throw StateError(rowLabel(row) + "barcode " + barcode +
                             " matches multiple products. Resolve duplicate product identities before importing.");
        }
        if (const auto found = _productByBarcode.find(barcodeKey); found != _productByBarcode.end()) {
            return _productsById.at(found->second);
        }
    }
    // A row without a name is no product's namesake: it must not be received into the last nameless row's product.
    if (text::isBlankOrNull(row.productName)) return std::nullopt;
    // The name is the last resort. It also lets buildOrders find a product again when its row had
    // no codes and the SKU was generated.
    if (const auto found = _productByLooseKey.find(looseProductKey(row)); found != _productByLooseKey.end()) {
        return _productsById.at(found->second);
    }
    return std::nullopt;
}

// Works in file order, so a row can match a product created by an earlier row instead of creating
// a second one.
void ReceivedPurchaseImport::resolveProducts() {
    for (const PurchaseCsvRowDraft& row : _result.rows) {
        if (const std::optional<Product> product = findProductFor(row)) {
            checkReceivable(row, *product);
            _productByLooseKey[looseProductKey(row)] = product->id;
        } else {
            createProduct(row);
        }
    }
}

// Ambiguous SKUs count as taken too, so a new product is never given a code that several products
// already share.
bool ReceivedPurchaseImport::skuTaken(const std::string& sku) const {
    return _productBySku.contains(sku) || _ambiguousSkus.contains(sku);
}

// Tries the row's own SKU first; normalizing may turn it into one already in use. After that a
// blank SKU is passed, so the code comes from the category and time alone.
std::string ReceivedPurchaseImport::freeSku(const PurchaseCsvRowDraft& row, const std::string& categoryId,
                                            const DateTime& rowTime) const {
    const std::string candidate = normalizeProductSku(categoryId, rowTime, row.sku.value_or(""));
    if (!skuTaken(candidate)) return candidate;
    // Generated codes step past the SKUs already known, then on by one microsecond at a time.
    const DateTime next = rowTime.addMicros(static_cast<std::int64_t>(_productBySku.size()));
    for (int step = 0; step <= kSkuAttempts; ++step) {
        const std::string generated = normalizeProductSku(categoryId, next.addMicros(step), "");
        if (!skuTaken(generated)) return generated;
    }
    throw StateError(rowLabel(row) + "could not generate a unique SKU. Enter a SKU for this row.");
}

// Called when no existing product matches. It enters the product in the tables and the created
// set; the stock arrives later in buildOrders.
void ReceivedPurchaseImport::createProduct(const PurchaseCsvRowDraft& row) {
    const std::string name = text::trim(row.productName.value_or(""));
    if (name.empty()) {
        throw StateError(rowLabel(row) + "productName is required when SKU/barcode does not match an existing product.");
    }
    const CatalogueIds& ids = _catalogueByLine.at(row.lineNumber);
    // The line number as an offset gives rows different times, and so different input for
    // generated SKUs and ids.
    const DateTime rowTime = _start.addMicros(row.lineNumber);
    const std::string sku = freeSku(row, ids.categoryId, rowTime);
    const std::optional<std::string> barcode = text::trimToNull(row.barcode);
    if (barcode) {
        const std::string key = text::asciiLower(*barcode);
        // findProductFor has already searched for this barcode; the check keeps one barcode to one
        // product whatever path leads here.
        if (_productByBarcode.contains(key) || _ambiguousBarcodes.contains(key)) {
            throw StateError(rowLabel(row) + "barcode " + *barcode + " already belongs to another product.");
        }
    }
    const SyncContext& scope = _context.syncContext;
    // Stock starts at 0 because the received quantity is applied in buildOrders along with its
    // movement; setting it here as well would count it twice. Without a selling price the unit
    // cost becomes the price.
    const Product product{
        .id = _orders.scopedRecordId("prod", {ids.categoryId, sku}, rowTime),
        .sku = sku,
        .name = name,
        .categoryId = ids.categoryId,
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .unitPrice = row.sellingPrice.value_or(row.unitCost),
        .stockOnHand = 0,
        .barcode = barcode,
        .costPrice = row.unitCost,
        .reorderLevel = 0,
        .isAvailable = true,
        .unitType = productUnitTypeFromName(ids.unitTypeId),
        .customUnitTypeName = ids.unitTypeId,
        .isFavorite = false,
        .isStockTracked = true,
        .expiryDate = row.expiryDate,
        .updatedAt = _start,
    };
    // queueTasks reads this set to choose between a create task and an update, and its size is the
    // reported number of new products.
    _createdProductIds.insert(product.id);
    remember(row, product);
}

void ReceivedPurchaseImport::remember(const PurchaseCsvRowDraft& row, const Product& product) {
    _productsById.insert_or_assign(product.id, product);
    _productBySku[text::asciiUpper(text::trim(product.sku))] = product.id;
    // Products without a barcode are left out of the table, where they would otherwise all share
    // the empty key.
    if (!text::isBlankOrNull(product.barcode)) {
        _productByBarcode[text::asciiLower(text::trim(*product.barcode))] = product.id;
    }
    _productByLooseKey[looseProductKey(row)] = product.id;
    // The set blocks repeats while the vector keeps first-seen order. A product received on three
    // lines is thus upserted and queued once, with its final state.
    if (_touchedIds.insert(product.id).second) _touched.push_back(product.id);
}

// --- Pass 4: the received orders ---------------------------------------------------------------------------------

void ReceivedPurchaseImport::buildOrders() {
    // The map has no dependable order, so the keys are kept separately in order of first
    // appearance. Rows of one purchase need not be adjacent: references A, B, A give order A with
    // two lines, then order B.
    std::vector<std::string> groupOrder;
    std::unordered_map<std::string, std::vector<const PurchaseCsvRowDraft*>> groups;
    for (const PurchaseCsvRowDraft& row : _result.rows) {
        const std::string key = referenceKey(row.purchaseReference);
        auto& group = groups[key];
        if (group.empty()) groupOrder.push_back(key);
        group.push_back(&row);
    }
    const SyncContext& scope = _context.syncContext;
    for (std::size_t k = 0; k < groupOrder.size(); ++k) {
        const std::vector<const PurchaseCsvRowDraft*>& rows = groups.at(groupOrder[k]);
        // The first row supplies the header. checkRow has made supplier, day, invoice number and
        // terms agree across the group; notes may differ, and the first row's become the order's.
        const PurchaseCsvRowDraft& f = *rows.front();
        const std::string reference = text::trim(f.purchaseReference);
        // The due date is counted from the UTC calendar day, while the order keeps the purchase
        // date as it was given.
        const DateTime purchaseDay = SupplierOrders::utcCalendarDay(f.purchaseDate);
        Purchase order{
            .id = _orders.scopedRecordId("purchase", {reference}, _start.addMicros(static_cast<std::int64_t>(k))),
            .reference = reference,
            .supplierName = text::trim(f.supplierName),
            .purchaseDate = f.purchaseDate,
            .status = PurchaseStatus::received,
            .tenantId = scope.tenantId,
            .storeId = scope.storeId,
            .branchId = scope.branchId,
            .deviceId = scope.deviceId,
            .notes = text::trimToNull(f.notes),
            .supplierInvoiceNumber = text::trimToNull(f.supplierInvoiceNumber),
            .paymentTermsDays = f.paymentTermsDays,
            .dueDate = SupplierOrders::dueDateFor(purchaseDay, f.paymentTermsDays),
            .receivedAt = _start,
            .createdAt = _start,
            .updatedAt = _start,
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const PurchaseCsvRowDraft& row = *rows[i];
            // Looked up afresh for each line, since an earlier line may have changed the product.
            // With stock 10 and lines of 5 and 3, the first movement starts from 10 and the second
            // from the stock the first line left.
            const std::optional<Product> found = findProductFor(row);
            if (!found) throw StateError(rowLabel(row) + "product could not be resolved for purchase import.");
            checkReceivable(row, *found);
            const std::int64_t before = found->stockOnHand;
            const Product product = SupplierOrders::receivedCopy(*found, row.quantity, row.unitCost, row.sellingPrice,
                                                                 row.expiryDate, _start);
            // Must happen before the next line is handled, or a second line for this product would
            // start from outdated stock and overwrite this receipt.
            remember(row, product);
            _batch.stockMovements.push_back(_orders.buildStockMovement(product.id, before, row.quantity,
                                                                       "Purchase " + reference,
                                                                       StockMovementType::purchase));
            // SKU and name come from the resolved product, not from the CSV cells, which may be
            // blank or spelled differently. The index in the id separates lines that repeat a
            // product.
            order.lines.push_back(PurchaseLine{
                .id = _orders.scopedRecordId("purchase_line", {reference, std::to_string(i)},
                                             _start.addMicros(static_cast<std::int64_t>(i))),
                .purchaseId = order.id,
                .productId = product.id,
                .sku = product.sku,
                .productName = product.name,
                .quantity = row.quantity,
                .unitCost = row.unitCost,
                .sellingPrice = row.sellingPrice,
                .expiryDate = row.expiryDate,
                .notes = text::trimToNull(row.notes),
            });
        }
        // The order is moved from here, so anything that needs its id, as the lines do, must read
        // it earlier.
        _built.push_back(std::move(order));
    }
}

// --- Sync tasks ------------------------------------------------------------------------------------------------

void ReceivedPurchaseImport::queueCreate(const std::string& entityType, const std::string& entityId,
                                         const JsonMap& payload) {
    _orders.addPendingTask(_batch, entityId, entityType, payload, _sequence);
}

void ReceivedPurchaseImport::queueMutableMutation(const std::string& entityType, const std::string& entityId,
                                                  const JsonMap& payload) {
    // Each product is queued once, so nothing it supersedes can already be in the batch.
    _batch.addPreparedMutation(_orders.prepareUpdate(entityId, entityType, payload, _sequence++));
}

// Runs after all orders are built, so the product payloads hold the final stock. Products are
// queued first, then movements, then the purchases that refer to them.
void ReceivedPurchaseImport::queueTasks() {
    for (const std::string& id : _touched) {
        const Product& product = _productsById.at(id);
        _batch.productsToUpsert.push_back(product);
        if (_createdProductIds.contains(id)) {
            queueCreate("product", id, product.toMap());
        } else {
            queueMutableMutation("product", id, product.toMap());
        }
    }
    for (const StockMovement& movement : _batch.stockMovements) {
        queueCreate("stock_movement", movement.id, movement.toMap());
    }
    for (const Purchase& order : _built) queueCreate("purchase", order.id, order.toMap());
    // Copied rather than moved, because run still returns _built in its outcome.
    _batch.purchasesToUpsert = _built;
}

// --- The command ---------------------------------------------------------------------------------------------------

QCoro::Task<void> SupplierOrders::importReceivedPurchasesFromCsv(PurchaseCsvImportResult result) {
    std::exception_ptr failure;
    CommandSpec spec{.action = "Purchase import",
                     .busyText = "Purchase import paused while another action finishes.",
                     .syncAfterSuccess = true};
    co_await _context.guard().run(std::move(spec), [this, &result, &failure]() -> QCoro::Task<void> {
        try {
            _context.guard().requirePermission(StaffPermission::purchaseManage, "Purchase import");
            // Product permission is required as well, because the import can create products and
            // update existing ones.
            _context.guard().requirePermission(StaffPermission::productEdit, "Purchase product import");
            _context.guard().requireBusinessWriteAllowed("Purchase import", true);
            // One validation error refuses the whole file, including the rows that parsed well.
            if (result.hasErrors()) throw StateError("Purchase CSV has validation errors.");
            if (result.rows.empty()) throw StateError("Purchase CSV does not contain importable rows.");
            // run does not suspend. When it returns the batch is committed, so the audit events
            // and status below describe finished work.
            const ReceivedPurchaseImportOutcome outcome = ReceivedPurchaseImport(*this, _context, result).run();
            for (const Purchase& order : outcome.orders) {
                _context.audit().recordAfterCommit({.eventType = "purchase.imported_received",
                                                    .entityType = "purchase",
                                                    .entityId = order.id,
                                                    .details = JsonMap{{"reference", order.reference},
                                                                       {"lineCount", order.lines.size()},
                                                                       {"subtotal", order.subtotal()}}});
            }
            _context.setStatus("Imported " + std::to_string(outcome.orders.size()) + " purchase(s), " +
                               std::to_string(outcome.rows) + " line(s), " +
                               std::to_string(outcome.productsCreated) + " product(s), " +
                               std::to_string(outcome.categoriesCreated) + " category(ies), and " +
                               std::to_string(outcome.unitTypesCreated) + " unit type(s).");
        } catch (...) {
            // Keeps the exception for the caller and also lets the guard see the failure through
            // the rethrow.
            failure = std::current_exception();
            throw;
        }
        // Nothing in this body awaits, so this statement is what makes the lambda a coroutine
        // returning a Task.
        co_return;
    });
    // Reached when the guard returns normally. It passes a failure of the import on to the caller;
    // if the body did not run, there is no stored failure and nothing is thrown here.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pos
