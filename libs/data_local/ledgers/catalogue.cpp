#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/store/sql_values.h"

namespace pos {

namespace {

// Products, categories and unit types without a branch are shared by every branch.
constexpr sql::ScopeNullAdmission kCatalogueScope{.branch = true};

const std::vector<std::string_view> kProductColumns = {
    "id",           "sku",       "name",        "category_id", "tenant_id",        "store_id",      "branch_id",
    "device_id",    "barcode",   "image_url",   "unit_price",  "cost_price",       "stock_on_hand", "reorder_level",
    "is_available", "unit_type", "is_favorite", "pos_color",   "is_stock_tracked", "expiry_date",   "updated_at"};
const std::vector<std::string_view> kCategoryColumns = {"scoped_key", "category_id", "name",     "tenant_id",
                                                        "store_id",   "branch_id",   "device_id"};
const std::vector<std::string_view> kUnitTypeColumns = {
    "scoped_key", "unit_type_id", "name",      "tenant_id",
    "store_id",   "branch_id",    "device_id", "is_stock_tracked_by_default"};

}  // namespace

// --- Products -------------------------------------------------------------------------------------------------

void SqliteLocalStore::upsertProduct(const Product& product) {
    SQLite::Statement upsert(connection(), sql::upsertStatement("products", kProductColumns, "id"));
    upsert.bind(1, product.id);
    upsert.bind(2, product.sku);
    upsert.bind(3, product.name);
    upsert.bind(4, product.categoryId);
    sql::bindScopeIds(upsert, 5, product.tenantId, product.storeId, product.branchId, product.deviceId);
    sql::bindOptionalText(upsert, 9, product.barcode);
    sql::bindOptionalText(upsert, 10, product.imageUrl);
    upsert.bind(11, product.unitPrice);
    upsert.bind(12, product.costPrice);
    upsert.bind(13, static_cast<std::int64_t>(product.stockOnHand));
    upsert.bind(14, static_cast<std::int64_t>(product.reorderLevel));
    upsert.bind(15, product.isAvailable ? 1 : 0);
    upsert.bind(16, product.unitTypeName());
    upsert.bind(17, product.isFavorite ? 1 : 0);
    sql::bindOptionalText(upsert, 18, product.posColor);
    upsert.bind(19, product.isStockTracked ? 1 : 0);
    sql::bindOptionalDateTime(upsert, 20, product.expiryDate);
    upsert.bind(21, product.updatedAt.value_or(_clock->nowUtc()).toIso8601());
    upsert.exec();
}

Product SqliteLocalStore::_hydrateProduct(SQLite::Statement& row) {
    Product product;
    product.id = row.getColumn("id").getString();
    product.sku = row.getColumn("sku").getString();
    product.name = row.getColumn("name").getString();
    product.categoryId = row.getColumn("category_id").getString();
    product.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    product.storeId = sql::optionalText(row.getColumn("store_id"));
    product.branchId = sql::optionalText(row.getColumn("branch_id"));
    product.deviceId = sql::optionalText(row.getColumn("device_id"));
    product.barcode = sql::optionalText(row.getColumn("barcode"));
    product.imageUrl = sql::optionalText(row.getColumn("image_url"));
    product.unitPrice = row.getColumn("unit_price").getDouble();
    product.costPrice = row.getColumn("cost_price").getDouble();
    product.stockOnHand = row.getColumn("stock_on_hand").getInt64();
    product.reorderLevel = row.getColumn("reorder_level").getInt64();
    product.isAvailable = sql::flag(row.getColumn("is_available"), true);
    product.customUnitTypeName = sql::optionalText(row.getColumn("unit_type"));
    product.unitType = productUnitTypeFromName(product.customUnitTypeName);
    product.isFavorite = sql::flag(row.getColumn("is_favorite"), false);
    product.posColor = sql::optionalText(row.getColumn("pos_color"));
    product.isStockTracked = sql::flag(row.getColumn("is_stock_tracked"), true);
    product.expiryDate = sql::optionalDateTime(row.getColumn("expiry_date"));
    product.updatedAt = sql::optionalDateTime(row.getColumn("updated_at"));
    return product;
}

std::optional<Product> SqliteLocalStore::getProductById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("id", id), scope, kCatalogueScope);
    SQLite::Statement query(connection(), "SELECT * FROM products" + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

std::vector<Product> SqliteLocalStore::getAllProducts(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    SQLite::Statement query(connection(),
                            "SELECT * FROM products" + filters.where() + " ORDER BY is_favorite DESC, name ASC");
    filters.bind(query);
    std::vector<Product> products;
    while (query.executeStep()) products.push_back(_hydrateProduct(query));
    return products;
}

// Neither barcodes nor SKUs are unique, so a scan must not depend on the order SQLite happens to visit rows:
// a product whose barcode is the code wins over one whose SKU is, and the lowest id decides the rest.
std::optional<Product> SqliteLocalStore::findProductByBarcode(const std::string& code, const ScopeFilter& scope) {
    // With the register's tenant, store and branch known, four equality probes of the scoped barcode and SKU
    // indexes replace a scan of the whole catalogue; the matches are the same.
    static const std::string kIndexed =
        "SELECT * FROM products WHERE ((tenant_id = ?1 AND store_id = ?2 AND branch_id = ?3 AND barcode = ?5) "
        "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id IS NULL AND barcode = ?5) "
        "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id = ?3 AND sku = ?5) "
        "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id IS NULL AND sku = ?5)) "
        "AND (?4 IS NULL OR device_id = ?4) ORDER BY CASE WHEN barcode = ?5 THEN 0 ELSE 1 END, id ASC LIMIT 1";
    const bool indexed = scope.tenantId && scope.storeId && scope.branchId;
    sql::Filters filters;
    if (!indexed) sql::addScope(filters.condition("(barcode = ? OR sku = ?)", {code, code}), scope, kCatalogueScope);
    SQLite::Statement query(connection(), indexed ? kIndexed
                                                  : "SELECT * FROM products" + filters.where() +
                                                        " ORDER BY CASE WHEN barcode = ? THEN 0 ELSE 1 END, id ASC "
                                                        "LIMIT 1");
    if (indexed) {
        sql::bindScopeIds(query, 1, scope.tenantId, scope.storeId, scope.branchId, scope.deviceId);
        query.bind(5, code);
    } else {
        query.bind(filters.bind(query), code);
    }
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

bool SqliteLocalStore::hasProducts() { return _selectCount("products") > 0; }

std::int64_t SqliteLocalStore::_selectCount(std::string_view table) {
    SQLite::Statement query(connection(), "SELECT COUNT(*) AS count FROM " + _quoteIdentifier(table));
    if (!query.executeStep()) return 0;
    const SQLite::Column count = query.getColumn("count");
    return count.isNull() ? 0 : count.getInt64();
}

// --- Categories and unit types --------------------------------------------------------------------------------

std::string SqliteLocalStore::_categoryScopedKey(const Category& category) {
    return sql::scopedKey(category.tenantId, category.storeId, category.branchId, category.deviceId, category.id);
}

std::string SqliteLocalStore::_unitTypeScopedKey(const UnitType& unitType) {
    return sql::scopedKey(unitType.tenantId, unitType.storeId, unitType.branchId, unitType.deviceId, unitType.id);
}

void SqliteLocalStore::upsertCategory(const Category& category) {
    SQLite::Statement upsert(connection(), sql::upsertStatement("scoped_categories", kCategoryColumns, "scoped_key"));
    upsert.bind(1, _categoryScopedKey(category));
    upsert.bind(2, category.id);
    upsert.bind(3, category.name);
    sql::bindScopeIds(upsert, 4, category.tenantId, category.storeId, category.branchId, category.deviceId);
    upsert.exec();
}

void SqliteLocalStore::deleteCategory(const Category& category, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("scoped_key", _categoryScopedKey(category)), scope, kCatalogueScope);
    SQLite::Statement remove(connection(), "DELETE FROM scoped_categories" + filters.where());
    filters.bind(remove);
    remove.exec();
}

Category SqliteLocalStore::_hydrateCategory(SQLite::Statement& row) {
    return Category{.id = row.getColumn("category_id").getString(),
                    .name = row.getColumn("name").getString(),
                    .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                    .storeId = sql::optionalText(row.getColumn("store_id")),
                    .branchId = sql::optionalText(row.getColumn("branch_id")),
                    .deviceId = sql::optionalText(row.getColumn("device_id"))};
}

std::vector<Category> SqliteLocalStore::getAllCategories(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    SQLite::Statement query(connection(),
                            "SELECT * FROM scoped_categories" + filters.where() + " ORDER BY name COLLATE NOCASE ASC");
    filters.bind(query);
    std::vector<Category> categories;
    while (query.executeStep()) categories.push_back(_hydrateCategory(query));
    return categories;
}

void SqliteLocalStore::upsertUnitType(const UnitType& unitType) {
    SQLite::Statement upsert(connection(), sql::upsertStatement("scoped_unit_types", kUnitTypeColumns, "scoped_key"));
    upsert.bind(1, _unitTypeScopedKey(unitType));
    upsert.bind(2, unitType.id);
    upsert.bind(3, unitType.name);
    sql::bindScopeIds(upsert, 4, unitType.tenantId, unitType.storeId, unitType.branchId, unitType.deviceId);
    upsert.bind(8, unitType.isStockTrackedByDefault ? 1 : 0);
    upsert.exec();
}

void SqliteLocalStore::deleteUnitType(const UnitType& unitType, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("scoped_key", _unitTypeScopedKey(unitType)), scope, kCatalogueScope);
    SQLite::Statement remove(connection(), "DELETE FROM scoped_unit_types" + filters.where());
    filters.bind(remove);
    remove.exec();
}

UnitType SqliteLocalStore::_hydrateUnitType(SQLite::Statement& row) {
    return UnitType{.id = row.getColumn("unit_type_id").getString(),
                    .name = row.getColumn("name").getString(),
                    .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                    .storeId = sql::optionalText(row.getColumn("store_id")),
                    .branchId = sql::optionalText(row.getColumn("branch_id")),
                    .deviceId = sql::optionalText(row.getColumn("device_id")),
                    .isStockTrackedByDefault = sql::flag(row.getColumn("is_stock_tracked_by_default"), true)};
}

std::vector<UnitType> SqliteLocalStore::getAllUnitTypes(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    SQLite::Statement query(connection(),
                            "SELECT * FROM scoped_unit_types" + filters.where() + " ORDER BY name COLLATE NOCASE ASC");
    filters.bind(query);
    std::vector<UnitType> unitTypes;
    while (query.executeStep()) unitTypes.push_back(_hydrateUnitType(query));
    return unitTypes;
}

}  // namespace pos
