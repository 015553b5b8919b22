/*
 * Holds the rules and reads that the catalogue's commands and views share. Free text becomes ids,
 * labels, SKUs and comparison keys, products are cleaned and stamped with the current scope, and
 * stock movements and sync mutations are built and returned to the caller. Lists and counts come
 * from the repository or the store, with scope, clock and operator taken from one shared context.
 * Product use counts have two routes, a direct one and one that may have no figures yet, and both
 * go through the same grouping so that their keys agree.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/catalogue_key_lookup.h"
#include "inventory/inventory_service.h"
#include "inventory/product_image_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/catalogue/shown_catalogue_uses.h"
#include "providers/catalogue/shown_movement_count.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Entries must stay in normalised form, because isBuiltInUnitTypeId compares a normalised id with
// them. unitTypes() also uses them as both id and name when the store lists no unit types.
constexpr std::array<std::string_view, 5> kBuiltInUnitTypeIds = {"unit", "kg", "liter", "meter", "service"};

// Two records share a fingerprint when their maps give the same compact JSON, so a field added to
// or dropped from a toMap() changes the fingerprints of that type.
std::string catalogueFingerprintOf(const JsonMap& map) { return crypto::sha256Hex(json::compact(map)); }

// Folds ASCII letters only; the bytes of other letters are compared as they stand.
bool lessByNameIgnoringCase(const std::string& a, const std::string& b) {
    return text::asciiLower(a) < text::asciiLower(b);
}

// Touches the first byte only when it is a to z, so the lead byte of a multi-byte UTF-8 character
// is never altered.
void upperFirstAscii(std::string& piece) {
    if (!piece.empty() && piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
}

}  // namespace

// Used for unit type ids as well as category ids. The result can be empty, which callers that make
// a new id have to refuse.
std::string Catalogue::_normalizeCategoryId(std::string_view value) { return text::asciiSlug(value, '_'); }

// Makes a readable name from an id that need not be normalised: it splits on underscores, hyphens
// and Unicode white space and raises the first letter of each piece. "soft-drinks__cold" gives
// "Soft Drinks Cold"; the doubled underscore adds no extra space because flush skips an empty
// piece.
std::string Catalogue::_prettyCategoryName(std::string_view id) {
    std::string out;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        upperFirstAscii(piece);
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    for (std::size_t i = 0; i < id.size();) {
        const std::size_t start = i;
        // nextCodePoint moves i past the whole character, so the loop has no increment of its own
        // and the bytes from start to i are that one character.
        const char32_t c = text::nextCodePoint(id, i);
        if (c == U'_' || c == U'-' || text::isUnicodeWhiteSpace(c)) {
            flush();
        } else {
            piece += id.substr(start, i - start);
        }
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return out;
}

// Splits on underscores only, since a normalised id has no other separator, so a hyphen in any
// other text would stay inside its piece. "a4_paper" gives "A4 Paper".
std::string Catalogue::_labelFromNormalizedId(std::string_view id) {
    std::string out;
    std::size_t start = 0;
    while (start <= id.size()) {
        // find returns npos after the last underscore, and min turns that into the end of the
        // text. start then becomes size + 1, which ends the loop before substr could be given a
        // position out of range; an empty id makes one pass and yields an empty label.
        const std::size_t end = std::min(id.find('_', start), id.size());
        std::string piece = text::trim(id.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        if (piece.size() == 1) piece = text::asciiUpper(piece);
        upperFirstAscii(piece);
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

// Two names count as the same when their keys are equal. A name whose slug is empty falls back to
// text::nameKey; otherwise all such names would share the empty key and be taken for duplicates of
// each other.
std::string Catalogue::_catalogLabelKey(std::string_view name) {
    std::string id = _normalizeCategoryId(name);
    return id.empty() ? text::nameKey(name) : id;
}

bool Catalogue::isBuiltInUnitTypeId(std::string_view id) {
    const std::string normalized = _normalizeCategoryId(id);
    return std::find(kBuiltInUnitTypeIds.begin(), kBuiltInUnitTypeIds.end(), normalized) != kBuiltInUnitTypeIds.end();
}

// A typed SKU wins and is only trimmed and upper-cased. Otherwise the SKU is up to four letters or
// digits of the category, a hyphen and the time in base 36, so "soft_drinks" gives "SOFT-" and the
// time. The same prefix in the same microsecond gives the same SKU, so distinct products need
// distinct values of now.
std::string Catalogue::_normalizeProductSku(std::string_view categoryId, const DateTime& now, std::string_view sku) {
    const std::string manual = text::trim(sku);
    if (!manual.empty()) return text::asciiUpper(manual);
    std::string prefix = text::keepAsciiAlnum(text::asciiUpper(text::trim(categoryId)));
    // A category id without ASCII letters or digits leaves nothing to cut, so a fixed prefix
    // stands in and the SKU never starts with the hyphen.
    prefix = prefix.empty() ? "SKU" : prefix.substr(0, 4);
    return prefix + "-" +
           text::asciiUpper(text::toBase36(
               static_cast<std::uint64_t>(std::max<std::int64_t>(0, now.toUtc().microsecondsSinceEpoch()))));
}

std::string Catalogue::unitTypeEditFingerprint(const UnitType& unitType) {
    return catalogueFingerprintOf(unitType.toMap());
}
std::string Catalogue::categoryEditFingerprint(const Category& category) {
    return catalogueFingerprintOf(category.toMap());
}
std::string Catalogue::productEditFingerprint(const Product& product) {
    return catalogueFingerprintOf(product.toMap());
}

std::optional<std::string> Catalogue::priceRefusal(double amount, std::string_view label) {
    // Prices are whole pesewas within the money range: 12.345 would be charged as one amount and shown as another.
    return money::enteredAmountRefusal(amount, label);
}

// Returns a cleaned copy and leaves the argument as it was. Scope fields come from the context
// whatever the product carried, and out-of-range numbers are raised to 0 rather than refused, so a
// stock of -3 becomes 0 without an error. Callers that want to tell the user about a bad price
// must ask priceRefusal before this.
Product Catalogue::_sanitizeScopedProduct(const Product& product) const {
    const SyncContext& scope = _context.syncContext;
    Product clean = product;
    clean.tenantId = scope.tenantId;
    clean.storeId = scope.storeId;
    clean.branchId = scope.branchId;
    clean.deviceId = scope.deviceId;
    clean.sku = text::asciiUpper(text::trim(product.sku));
    clean.name = text::trim(product.name);
    clean.categoryId = text::trim(product.categoryId);
    // Tested after trimming, so a category id of blanks also becomes "general".
    if (clean.categoryId.empty()) clean.categoryId = "general";
    clean.barcode = text::trimToNull(product.barcode);
    clean.reorderLevel = std::max<std::int64_t>(0, product.reorderLevel);
    clean.stockOnHand = std::max<std::int64_t>(0, product.stockOnHand);
    clean.unitPrice = product.unitPrice < 0 ? 0 : product.unitPrice;
    clean.costPrice = product.costPrice < 0 ? 0 : product.costPrice;
    clean.updatedAt = _context.clock.nowUtc();
    return clean;
}

// Stores the three quantities as given and does not check them against each other, so the caller
// must pass figures that agree, such as 10 before, 7 after and a delta of -3.
StockMovement Catalogue::_buildStockMovement(const std::optional<std::string>& operatorId, const std::string& productId,
                                             std::int64_t quantityBefore, std::int64_t quantityAfter,
                                             std::int64_t quantityDelta, const std::optional<std::string>& reference,
                                             StockMovementType type) const {
    const SyncContext& scope = _context.syncContext;
    // Read once, so that the id and occurredAt are made from the same instant.
    const DateTime now = _context.clock.nowUtc();
    return StockMovement{.id = ScopedIdFactory::create("move", {.tenantId = scope.tenantId,
                                                                .storeId = scope.storeId,
                                                                .deviceId = scope.deviceId,
                                                                .parts = {productId, std::string(name(type))},
                                                                .now = now}),
                         .productId = productId,
                         .tenantId = scope.tenantId,
                         .storeId = scope.storeId,
                         .branchId = scope.branchId,
                         .deviceId = scope.deviceId,
                         .quantityDelta = quantityDelta,
                         .quantityBefore = quantityBefore,
                         .quantityAfter = quantityAfter,
                         .type = type,
                         .occurredAt = now,
                         .reference = reference,
                         .operatorId = operatorId};
}

std::vector<UnitType> Catalogue::unitTypes() const {
    const SyncContext& scope = _context.syncContext;
    std::vector<UnitType> types =
        _context.repository->listUnitTypes(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    // The built-in units stand in only when the store returns none; one stored unit type is enough
    // to leave them out. They are made afresh for this list and not written to the store.
    if (types.empty()) {
        for (const std::string_view id : kBuiltInUnitTypeIds) {
            types.push_back(UnitType{.id = std::string(id),
                                     .name = std::string(id),
                                     .tenantId = scope.tenantId,
                                     .storeId = scope.storeId,
                                     .branchId = scope.branchId,
                                     .deviceId = scope.deviceId,
                                     .isStockTrackedByDefault = id != "service"});
        }
    }
    std::stable_sort(types.begin(), types.end(),
                     [](const UnitType& a, const UnitType& b) { return lessByNameIgnoringCase(a.name, b.name); });
    return types;
}

// Stored categories are returned when there are any. Otherwise one is made for each distinct
// category id among the products, which reads the whole product list.
std::vector<Category> Catalogue::categories() const {
    const SyncContext& scope = _context.syncContext;
    std::vector<Category> stored =
        _context.repository->listCategories(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    if (!stored.empty()) {
        std::stable_sort(stored.begin(), stored.end(),
                         [](const Category& a, const Category& b) { return lessByNameIgnoringCase(a.name, b.name); });
        return stored;
    }
    std::vector<Category> made;
    std::set<std::string> seen;
    for (const Product& product : products()) {
        // Ids are compared exactly, so "Drinks" and "drinks" give two categories.
        if (!seen.insert(product.categoryId).second) continue;
        made.push_back(Category{.id = product.categoryId,
                                .name = _prettyCategoryName(product.categoryId),
                                .tenantId = scope.tenantId,
                                .storeId = scope.storeId,
                                .branchId = scope.branchId,
                                .deviceId = scope.deviceId});
    }
    // Compares bytes, unlike the stored branch, so "TV" comes before "Tea" here and after it
    // there.
    std::stable_sort(made.begin(), made.end(), [](const Category& a, const Category& b) { return a.name < b.name; });
    return made;
}

std::vector<Product> Catalogue::products() const { return InventoryService(*_context.repository).listProducts(); }

// Ids that the repository finds no product for are simply absent from the map, so look up with
// find rather than at.
std::unordered_map<std::string, Product> Catalogue::productsByIds(const std::vector<std::string>& ids) const {
    std::unordered_map<std::string, Product> byId;
    if (ids.empty()) return byId;
    PosRepository& repository = *_context.repository;
    for (Product& product : repository.getProductsByIds(ids, InventoryService(repository).scope())) {
        // Copied out first, so the key does not refer into the product that is being moved on the
        // next line.
        const std::string id = product.id;
        byId.try_emplace(id, std::move(product));
    }
    return byId;
}

namespace {

// Folds the store's rows, one per use of a category and unit, into two separate totals. Rows of 3
// and 2 products under "drinks" with different units give byCategory["drinks"] = 5, while each
// unit gets its own share.
Catalogue::CatalogueUseCounts useCountsOf(const std::vector<SqliteLocalStore::CatalogueUse>& uses) {
    Catalogue::CatalogueUseCounts counts;
    for (const SqliteLocalStore::CatalogueUse& use : uses) {
        const auto products = static_cast<int>(use.products);
        counts.byCategory[use.categoryId] += products;
        // A throwaway product, built so that unitTypeName() decides the unit's name by the same
        // rule as for real products.
        const Product unit{.unitType = productUnitTypeFromName(use.unitType), .customUnitTypeName = use.unitType};
        // The unit key is normalised and the category key above is not; forUnitType and
        // forCategory look up in the same way, so each pair has to change together.
        counts.byUnitType[Catalogue::_normalizeCategoryId(unit.unitTypeName())] += products;
    }
    return counts;
}

}  // namespace

Catalogue::Catalogue(ControllerContext& context)
    : _context(context),
      _shownUses(std::make_unique<ShownCatalogueUses>(context)),
      _shownMovements(std::make_unique<ShownMovementCount>(context)) {}

// Defined here, where the headers of both counters are included, because unique_ptr needs the
// whole type to delete what it owns.
Catalogue::~Catalogue() = default;

Catalogue::CatalogueUseCounts Catalogue::catalogueUseCounts() const {
    // Counted by the store in groups (and kept there until a write): a catalogue of tens of thousands is never
    // read whole for a few figures.
    return useCountsOf(_context.store->countProductsByCategoryAndUnit(InventoryService(*_context.repository).scope()));
}

// None means that there are no figures to show yet, which a caller must keep apart from a count of
// 0.
std::optional<Catalogue::CatalogueUseCounts> Catalogue::shownCatalogueUseCounts() {
    const std::optional<std::vector<SqliteLocalStore::CatalogueUse>> uses =
        _shownUses->uses(InventoryService(*_context.repository).scope());
    if (!uses) return std::nullopt;
    return useCountsOf(*uses);
}

bool Catalogue::isCountingCatalogueUses() const { return _shownUses->isCounting(); }

// An id that no counted product uses gives 0, not an error.
int Catalogue::CatalogueUseCounts::forUnitType(const std::string& id) const {
    const auto found = byUnitType.find(_normalizeCategoryId(id));
    return found == byUnitType.end() ? 0 : found->second;
}

int Catalogue::CatalogueUseCounts::forCategory(const std::string& id) const {
    const auto found = byCategory.find(id);
    return found == byCategory.end() ? 0 : found->second;
}

// Builds both maps for a single figure; to look up many ids, call catalogueUseCounts() once and
// ask its result.
int Catalogue::productCountForUnitType(const std::string& id) const { return catalogueUseCounts().forUnitType(id); }

int Catalogue::productCountForCategory(const std::string& id) const { return catalogueUseCounts().forCategory(id); }

std::string Catalogue::productImageDirectory() const {
    return ProductImageService::folderFor(_context.config.resolvedDataDirectory());
}

std::vector<StockMovement> Catalogue::recentStockMovements() const {
    return InventoryService(*_context.repository).recentMovements();
}

std::vector<StockMovement> Catalogue::latestStockMovements(const std::string& productId, int limit) const {
    const ScopeFilter scope = InventoryService(*_context.repository).scope();
    return _context.repository->listLatestStockMovements(scope, productId, limit);
}

std::int64_t Catalogue::stockMovementCount() const {
    return _context.repository->countStockMovements(InventoryService(*_context.repository).scope());
}

// None has the same meaning as in shownCatalogueUseCounts; stockMovementCount() asks the
// repository directly and always returns a number.
std::optional<std::int64_t> Catalogue::shownStockMovementCount() {
    return _shownMovements->count(InventoryService(*_context.repository).scope());
}

bool Catalogue::isCountingStockMovements() const { return _shownMovements->isCounting(); }

// --- Shared by the commands -------------------------------------------------------------------------------------

const std::optional<UserAccount>& Catalogue::signedInOperator() const { return _context.currentOperator(); }

// None when nobody is signed in, as with operatorId(), so a mutation can be prepared without an
// operator.
std::optional<std::string> Catalogue::operatorRoleName() const {
    const auto& op = signedInOperator();
    return op ? std::optional<std::string>(std::string(name(op->role))) : std::nullopt;
}

std::optional<std::string> Catalogue::operatorId() const {
    const auto& op = signedInOperator();
    return op ? std::optional<std::string>(op->id) : std::nullopt;
}

PreparedMutableSyncMutation Catalogue::prepareMutation(const std::string& entityId, const std::string& entityType,
                                                       bool isNew, bool isDelete, const JsonMap& payload,
                                                       std::optional<std::int64_t> sequenceNumber) const {
    // isDelete is tested first, so isNew has no effect on a delete.
    const SyncOperation operation = isDelete ? SyncOperation::delete_
                                    : isNew  ? SyncOperation::create
                                             : SyncOperation::update;
    return _context.syncCoordinator->prepareMutableMutation(entityId, entityType, operation, payload,
                                                            operatorRoleName(), operatorId(), sequenceNumber);
}

// The shop's product, whichever of its tills made it.
std::optional<Product> Catalogue::storedProduct(const std::string& productId) const {
    const SyncContext& scope = _context.syncContext;
    // deviceId is left out of the filter on purpose; adding it would tie the search to this till.
    return _context.repository->getProductById(
        productId, {.branchId = scope.branchId, .storeId = scope.storeId, .tenantId = scope.tenantId});
}

// The SKU goes to the lookup as given. _sanitizeScopedProduct trims and upper-cases SKUs, so pass
// one in that same form.
std::optional<Product> Catalogue::productWithSku(const std::string& sku,
                                                 const std::optional<std::string>& excludeId) const {
    InventoryService inventory(*_context.repository);
    return CatalogueKeyLookup(*_context.repository).productWithSku(sku, inventory.scope(), excludeId);
}

// Passed on untrimmed as well, while cleaned products carry a trimmed barcode or none.
std::optional<Product> Catalogue::productWithBarcode(const std::string& barcode,
                                                     const std::optional<std::string>& excludeId) const {
    InventoryService inventory(*_context.repository);
    return CatalogueKeyLookup(*_context.repository).productWithBarcode(barcode, inventory.scope(), excludeId);
}

}  // namespace pos
