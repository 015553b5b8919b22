/*
 * Stores and reads products, categories and unit types in the local SQLite database. Writes are
 * single upserts: products conflict on their id, categories and unit types on a text key built
 * from the scope ids and the record's id. Lists, lookups and deletes add the shared scope
 * condition, which lets rows without a branch pass a branch filter, and the rows read become
 * records in the hydrate methods. No method here begins a transaction, so a caller that needs
 * several writes to succeed or fail together has to open one around them.
 */
#include "data_local/sqlite_local_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/sql_values.h"

namespace pos {

namespace {

// Products, categories and unit types without a branch are shared by every branch.
constexpr sql::ScopeNullAdmission kCatalogueScope{.branch = true};

// Joins tenant, store, branch, device and id with "::". A missing id leaves an empty part, so the
// positions stay fixed: tenant "t1", store "s1" and id "c9" give "t1::s1::::::c9". A missing id
// and an empty one give the same key. Stored rows are found again by this text, so after a change
// of format an upsert would no longer match them and would insert second copies.
std::string catalogueScopedKey(const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
                               const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                               const std::string& id) {
    return tenantId.value_or("") + "::" + storeId.value_or("") + "::" + branchId.value_or("") +
           "::" + deviceId.value_or("") + "::" + id;
}

// NULL reads as true for the flags whose column default is 1.
bool catalogueFlagDefaultTrue(const SQLite::Column& column) { return column.isNull() || column.getInt64() == 1; }

// Fills four parameters in the order tenant, store, branch, device, and the INSERT column lists
// must keep that order.
void bindCatalogueScope(SQLite::Statement& statement, int first, const std::optional<std::string>& tenantId,
                        const std::optional<std::string>& storeId, const std::optional<std::string>& branchId,
                        const std::optional<std::string>& deviceId) {
    // The members are named because ScopeFilter declares them in another order; all four have the
    // same type, so a swap would compile unnoticed.
    sql::bindScopeFilter(statement, first,
                         {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

}  // namespace

// --- Products -------------------------------------------------------------------------------------------------

void SqliteLocalStore::upsertProduct(const Product& product) {
    // On a known id the incoming product overwrites all the other columns, stock and scope ids
    // included. Callers must therefore pass the complete record: an empty barcode, for example,
    // clears the stored one. The stored updated_at is not compared with the new one.
    SQLite::Statement upsert(
        connection(),
        "INSERT INTO products (id, sku, name, category_id, tenant_id, store_id, branch_id, device_id, barcode, "
        "image_url, unit_price, cost_price, stock_on_hand, reorder_level, is_available, unit_type, is_favorite, "
        "pos_color, is_stock_tracked, expiry_date, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET sku = excluded.sku, name = excluded.name, "
        "category_id = excluded.category_id, tenant_id = excluded.tenant_id, store_id = excluded.store_id, "
        "branch_id = excluded.branch_id, device_id = excluded.device_id, barcode = excluded.barcode, "
        "image_url = excluded.image_url, unit_price = excluded.unit_price, cost_price = excluded.cost_price, "
        "stock_on_hand = excluded.stock_on_hand, reorder_level = excluded.reorder_level, "
        "is_available = excluded.is_available, unit_type = excluded.unit_type, "
        "is_favorite = excluded.is_favorite, pos_color = excluded.pos_color, "
        "is_stock_tracked = excluded.is_stock_tracked, expiry_date = excluded.expiry_date, "
        "updated_at = excluded.updated_at");
    upsert.bind(1, product.id);
    upsert.bind(2, product.sku);
    upsert.bind(3, product.name);
    upsert.bind(4, product.categoryId);
    // Takes parameters 5 to 8, so the barcode goes on at 9.
    bindCatalogueScope(upsert, 5, product.tenantId, product.storeId, product.branchId, product.deviceId);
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
    // A product without an update time gets the store clock's current UTC time, so the upsert does
    // not write NULL here.
    upsert.bind(21, product.updatedAt.value_or(_clock->nowUtc()).toIso8601());
    upsert.exec();
}

// The statement must stand on a row, that is, executeStep has just returned true. Columns are read
// by name, so the "SELECT *" queries do not depend on the table's column order.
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
    product.isAvailable = catalogueFlagDefaultTrue(row.getColumn("is_available"));
    product.customUnitTypeName = sql::optionalText(row.getColumn("unit_type"));
    // Needs the stored name read just before; that text stays in customUnitTypeName beside the
    // type derived from it.
    product.unitType = productUnitTypeFromName(product.customUnitTypeName);
    const SQLite::Column favorite = row.getColumn("is_favorite");
    // Unlike the two flags read through catalogueFlagDefaultTrue, NULL means false here.
    product.isFavorite = !favorite.isNull() && favorite.getInt64() == 1;
    product.posColor = sql::optionalText(row.getColumn("pos_color"));
    product.isStockTracked = catalogueFlagDefaultTrue(row.getColumn("is_stock_tracked"));
    // Text that is no ISO-8601 time throws, which also ends a list call that reaches such a row.
    product.expiryDate = sql::optionalDateTime(row.getColumn("expiry_date"));
    product.updatedAt = sql::optionalDateTime(row.getColumn("updated_at"));
    return product;
}

std::optional<Product> SqliteLocalStore::getProductById(const std::string& id, const ScopeFilter& scope) {
    // The id is ?1 and the scope ids take ?2 to ?5. A product outside the scope gives nullopt,
    // just as an unknown id does.
    SQLite::Statement query(connection(), "SELECT * FROM products WHERE id = ?1 AND " +
                                              sql::scopeFilterClause(2, kCatalogueScope) + " LIMIT 1");
    query.bind(1, id);
    sql::bindScopeFilter(query, 2, scope);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

std::vector<Product> SqliteLocalStore::getAllProducts(const ScopeFilter& scope) {
    // SQLite ranks NULL below numbers, so descending order puts favorites first and rows with a
    // NULL flag last. Only the branch admits NULL: a given device filter drops products that have
    // no device id.
    SQLite::Statement query(connection(), "SELECT * FROM products WHERE " + sql::scopeFilterClause(1, kCatalogueScope) +
                                              " ORDER BY is_favorite DESC, name ASC");
    sql::bindScopeFilter(query, 1, scope);
    std::vector<Product> products;
    while (query.executeStep()) products.push_back(_hydrateProduct(query));
    return products;
}

// Neither barcodes nor SKUs are unique, so a scan must not depend on the order SQLite happens to visit rows:
// a product whose barcode is the code wins over one whose SKU is, and the lowest id decides the rest.
std::optional<Product> SqliteLocalStore::findProductByBarcode(const std::string& code, const ScopeFilter& scope) {
    // The parentheses around the OR are needed because AND binds tighter; without them a barcode
    // match would bypass the scope. For code "400", product "p7" with that barcode ranks 0 and
    // beats "p2" with that SKU at rank 1, although "p2" is the lower id. A NULL barcode falls to
    // the ELSE branch.
    SQLite::Statement query(connection(), "SELECT * FROM products WHERE (barcode = ?1 OR sku = ?1) AND " +
                                              sql::scopeFilterClause(2, kCatalogueScope) +
                                              " ORDER BY CASE WHEN barcode = ?1 THEN 0 ELSE 1 END, id ASC LIMIT 1");
    query.bind(1, code);
    sql::bindScopeFilter(query, 2, scope);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

// Counts the whole table without a scope filter, so products of another store also make this true.
bool SqliteLocalStore::hasProducts() { return _selectCount("products") > 0; }

std::int64_t SqliteLocalStore::_selectCount(std::string_view table) {
    // A table name cannot be a bound parameter, so it is quoted into the text. COUNT(*) gives one
    // row even for an empty table, with the value 0.
    SQLite::Statement query(connection(), "SELECT COUNT(*) AS count FROM " + _quoteIdentifier(table));
    if (!query.executeStep()) return 0;
    const SQLite::Column count = query.getColumn("count");
    return count.isNull() ? 0 : count.getInt64();
}

// --- Categories and unit types --------------------------------------------------------------------------------

std::string SqliteLocalStore::_categoryScopedKey(const Category& category) {
    // The upsert stores this key and the delete looks it up, so both must take it from here.
    return catalogueScopedKey(category.tenantId, category.storeId, category.branchId, category.deviceId, category.id);
}

std::string SqliteLocalStore::_unitTypeScopedKey(const UnitType& unitType) {
    return catalogueScopedKey(unitType.tenantId, unitType.storeId, unitType.branchId, unitType.deviceId, unitType.id);
}

// The scope ids are part of the key, so one category id used in two stores makes two rows, while a
// new name under the same ids updates the row in place. A category given another branch gets a new
// key and a new row; the old row stays until it is deleted with its old ids.
void SqliteLocalStore::upsertCategory(const Category& category) {
    SQLite::Statement upsert(connection(),
                             "INSERT INTO scoped_categories (scoped_key, category_id, name, tenant_id, store_id, "
                             "branch_id, device_id) VALUES (?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT(scoped_key) DO UPDATE SET category_id = excluded.category_id, "
                             "name = excluded.name, tenant_id = excluded.tenant_id, store_id = excluded.store_id, "
                             "branch_id = excluded.branch_id, device_id = excluded.device_id");
    upsert.bind(1, _categoryScopedKey(category));
    upsert.bind(2, category.id);
    upsert.bind(3, category.name);
    bindCatalogueScope(upsert, 4, category.tenantId, category.storeId, category.branchId, category.deviceId);
    upsert.exec();
}

// The key is built from the category's own scope ids, so they must be the ones it was stored with.
// The filter must admit the row as well; if either fails, nothing is deleted and no error is
// raised. A branch filter also admits a shared category without a branch.
void SqliteLocalStore::deleteCategory(const Category& category, const ScopeFilter& scope) {
    SQLite::Statement remove(connection(), "DELETE FROM scoped_categories WHERE scoped_key = ?1 AND " +
                                               sql::scopeFilterClause(2, kCatalogueScope));
    remove.bind(1, _categoryScopedKey(category));
    sql::bindScopeFilter(remove, 2, scope);
    remove.exec();
}

Category SqliteLocalStore::_hydrateCategory(SQLite::Statement& row) {
    // The record's id comes from category_id; scoped_key is not read back, as it can be rebuilt
    // from the other fields.
    return Category{.id = row.getColumn("category_id").getString(),
                    .name = row.getColumn("name").getString(),
                    .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                    .storeId = sql::optionalText(row.getColumn("store_id")),
                    .branchId = sql::optionalText(row.getColumn("branch_id")),
                    .deviceId = sql::optionalText(row.getColumn("device_id"))};
}

std::vector<Category> SqliteLocalStore::getAllCategories(const ScopeFilter& scope) {
    // NOCASE ignores case for ASCII letters only, so "bar" sorts between "Apple" and "Cola". A
    // shared category and a branch's own one with the same id are both returned.
    SQLite::Statement query(connection(), "SELECT * FROM scoped_categories WHERE " +
                                              sql::scopeFilterClause(1, kCatalogueScope) +
                                              " ORDER BY name COLLATE NOCASE ASC");
    sql::bindScopeFilter(query, 1, scope);
    std::vector<Category> categories;
    while (query.executeStep()) categories.push_back(_hydrateCategory(query));
    return categories;
}

// Works like upsertCategory: the key decides between insert and update, and changed scope ids lead
// to a separate row.
void SqliteLocalStore::upsertUnitType(const UnitType& unitType) {
    SQLite::Statement upsert(connection(),
                             "INSERT INTO scoped_unit_types (scoped_key, unit_type_id, name, tenant_id, store_id, "
                             "branch_id, device_id, is_stock_tracked_by_default) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT(scoped_key) DO UPDATE SET unit_type_id = excluded.unit_type_id, "
                             "name = excluded.name, tenant_id = excluded.tenant_id, store_id = excluded.store_id, "
                             "branch_id = excluded.branch_id, device_id = excluded.device_id, "
                             "is_stock_tracked_by_default = excluded.is_stock_tracked_by_default");
    upsert.bind(1, _unitTypeScopedKey(unitType));
    upsert.bind(2, unitType.id);
    upsert.bind(3, unitType.name);
    bindCatalogueScope(upsert, 4, unitType.tenantId, unitType.storeId, unitType.branchId, unitType.deviceId);
    // The scope ids fill 4 to 7, so the flag is parameter 8.
    upsert.bind(8, unitType.isStockTrackedByDefault ? 1 : 0);
    upsert.exec();
}

void SqliteLocalStore::deleteUnitType(const UnitType& unitType, const ScopeFilter& scope) {
    // Both conditions must hold: a unit type stored for branch "b1" is not removed under a filter
    // for "b2", even when its key matches.
    SQLite::Statement remove(connection(), "DELETE FROM scoped_unit_types WHERE scoped_key = ?1 AND " +
                                               sql::scopeFilterClause(2, kCatalogueScope));
    remove.bind(1, _unitTypeScopedKey(unitType));
    sql::bindScopeFilter(remove, 2, scope);
    remove.exec();
}

UnitType SqliteLocalStore::_hydrateUnitType(SQLite::Statement& row) {
    return UnitType{.id = row.getColumn("unit_type_id").getString(),
                    .name = row.getColumn("name").getString(),
                    .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                    .storeId = sql::optionalText(row.getColumn("store_id")),
                    .branchId = sql::optionalText(row.getColumn("branch_id")),
                    .deviceId = sql::optionalText(row.getColumn("device_id")),
                    .isStockTrackedByDefault = catalogueFlagDefaultTrue(row.getColumn("is_stock_tracked_by_default"))};
}

std::vector<UnitType> SqliteLocalStore::getAllUnitTypes(const ScopeFilter& scope) {
    // With branch "b1" this returns the unit types of "b1" and those without a branch; with no
    // branch filter, those of all branches that pass the other filters.
    SQLite::Statement query(connection(), "SELECT * FROM scoped_unit_types WHERE " +
                                              sql::scopeFilterClause(1, kCatalogueScope) +
                                              " ORDER BY name COLLATE NOCASE ASC");
    sql::bindScopeFilter(query, 1, scope);
    std::vector<UnitType> unitTypes;
    while (query.executeStep()) unitTypes.push_back(_hydrateUnitType(query));
    return unitTypes;
}

}  // namespace pos
