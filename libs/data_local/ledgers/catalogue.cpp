#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/ledgers/catalogue_use_reads.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/store_change_stamp.h"

namespace pos {

namespace {

// Products, categories and unit types without a branch are shared by every branch.
constexpr sql::ScopeNullAdmission kCatalogueScope{.branch = true};

// The order rows are written and read in (read by position).
constexpr std::array<std::string_view, 21> kProductColumns = {
    "id",           "sku",       "name",        "category_id", "tenant_id",        "store_id",      "branch_id",
    "device_id",    "barcode",   "image_url",   "unit_price",  "cost_price",       "stock_on_hand", "reorder_level",
    "is_available", "unit_type", "is_favorite", "pos_color",   "is_stock_tracked", "expiry_date",   "updated_at"};
consteval int column(std::string_view name) { return sql::columnIndex(kProductColumns, name); }

const std::string& productSelect() {
    static const std::string sql = "SELECT " + sql::columnList(kProductColumns) + " FROM products";
    return sql;
}

// What the catalogue's indexes hold besides the id, in the order of the indexed update's parameters ?2...
constexpr std::array<std::string_view, 7> kIndexedProductColumns = {"tenant_id", "store_id",    "branch_id", "sku",
                                                                    "barcode",   "is_favorite", "name"};
const std::vector<std::string_view> kCategoryColumns = {"scoped_key", "category_id", "name",     "tenant_id",
                                                        "store_id",   "branch_id",   "device_id"};
const std::vector<std::string_view> kUnitTypeColumns = {
    "scoped_key", "unit_type_id", "name",      "tenant_id",
    "store_id",   "branch_id",    "device_id", "is_stock_tracked_by_default"};

}  // namespace

// --- Products -------------------------------------------------------------------------------------------------

// Rewriting an indexed column rewrites its index entry even when the value stays the same, and a checkout's
// products sit on as many index pages as they have lines. So the columns the catalogue's indexes hold are written
// by a second statement that touches the row only when one of them really changes; a stock update writes none.
void SqliteLocalStore::upsertProduct(const Product& product) {
    static const std::string kUpsert = [] {
        std::string sql = "INSERT INTO products (" + sql::columnList(kProductColumns) + ") VALUES (?";
        for (std::size_t i = 1; i < kProductColumns.size(); ++i) sql += ", ?";
        sql += ") ON CONFLICT(id) DO UPDATE SET ";
        bool first = true;
        for (const auto column : kProductColumns) {
            if (column == "id" || std::find(kIndexedProductColumns.begin(), kIndexedProductColumns.end(), column) !=
                                      kIndexedProductColumns.end()) {
                continue;
            }
            sql.append(first ? "" : ", ").append(column).append(" = excluded.").append(column);
            first = false;
        }
        return sql;
    }();
    static const std::string kUpdateIndexed = [] {
        std::string set, changed;
        int index = 2;
        for (const auto column : kIndexedProductColumns) {
            const std::string parameter = "?" + std::to_string(index++);
            set.append(set.empty() ? "" : ", ").append(column).append(" = ").append(parameter);
            changed.append(changed.empty() ? "" : " OR ").append(column).append(" IS NOT ").append(parameter);
        }
        return "UPDATE products SET " + set + " WHERE id = ?1 AND (" + changed + ")";
    }();
    CachedStatement upsert = _statement(kUpsert);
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

    CachedStatement indexed = _statement(kUpdateIndexed);
    indexed.bind(1, product.id);
    sql::bindOptionalText(indexed, 2, product.tenantId);
    sql::bindOptionalText(indexed, 3, product.storeId);
    sql::bindOptionalText(indexed, 4, product.branchId);
    indexed.bind(5, product.sku);
    sql::bindOptionalText(indexed, 6, product.barcode);
    indexed.bind(7, product.isFavorite ? 1 : 0);
    indexed.bind(8, product.name);
    indexed.exec();
    _catalogueWrites.record(product.id);
}

// The row is selected with the product columns in kProductColumns order (productSelect()).
Product SqliteLocalStore::_hydrateProduct(SQLite::Statement& row) {
    Product product;
    product.id = row.getColumn(column("id")).getString();
    product.sku = row.getColumn(column("sku")).getString();
    product.name = row.getColumn(column("name")).getString();
    product.categoryId = row.getColumn(column("category_id")).getString();
    product.tenantId = sql::optionalText(row.getColumn(column("tenant_id")));
    product.storeId = sql::optionalText(row.getColumn(column("store_id")));
    product.branchId = sql::optionalText(row.getColumn(column("branch_id")));
    product.deviceId = sql::optionalText(row.getColumn(column("device_id")));
    product.barcode = sql::optionalText(row.getColumn(column("barcode")));
    product.imageUrl = sql::optionalText(row.getColumn(column("image_url")));
    product.unitPrice = row.getColumn(column("unit_price")).getDouble();
    product.costPrice = row.getColumn(column("cost_price")).getDouble();
    product.stockOnHand = row.getColumn(column("stock_on_hand")).getInt64();
    product.reorderLevel = row.getColumn(column("reorder_level")).getInt64();
    product.isAvailable = sql::flag(row.getColumn(column("is_available")), true);
    product.customUnitTypeName = sql::optionalText(row.getColumn(column("unit_type")));
    product.unitType = productUnitTypeFromName(product.customUnitTypeName);
    product.isFavorite = sql::flag(row.getColumn(column("is_favorite")), false);
    product.posColor = sql::optionalText(row.getColumn(column("pos_color")));
    product.isStockTracked = sql::flag(row.getColumn(column("is_stock_tracked")), true);
    product.expiryDate = sql::optionalDateTime(row.getColumn(column("expiry_date")));
    product.updatedAt = sql::optionalDateTime(row.getColumn(column("updated_at")));
    return product;
}

// Screens ask at every notification, and a scope's count passes all its products; most notifications follow no
// write.
std::int64_t SqliteLocalStore::countProducts(const ScopeFilter& scope) {
    const CatalogueCountKey key{.scope = scope, .stamp = changeStampOf(*this)};
    if (_productCount && _productCount->first == key) return _productCount->second;
    const std::int64_t count = readProductCount(connection(), scope);
    if (_inAutocommit()) _productCount.emplace(key, count);
    return count;
}

std::int64_t readProductCount(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    SQLite::Statement query(db, "SELECT COUNT(*) FROM products" + filters.where());
    filters.bind(query);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::int64_t SqliteLocalStore::countProductsUpTo(const ScopeFilter& scope, std::int64_t limit) {
    const CatalogueCountKey key{.scope = scope, .stamp = changeStampOf(*this)};
    if (_productCount && _productCount->first == key) return std::min(_productCount->second, limit);
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    CachedStatement query = _statement("SELECT COUNT(*) FROM (SELECT 1 FROM products" + filters.where() + " LIMIT ?)");
    query.bind(filters.bind(query), static_cast<std::int64_t>(limit));
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::vector<SqliteLocalStore::CatalogueUse> SqliteLocalStore::countProductsByCategoryAndUnit(const ScopeFilter& scope) {
    const CatalogueCountKey key{.scope = scope, .stamp = changeStampOf(*this)};
    if (_catalogueUses && _catalogueUses->first == key) return _catalogueUses->second;
    std::vector<CatalogueUse> uses = readCatalogueUses(connection(), scope);
    if (_inAutocommit()) _catalogueUses.emplace(key, uses);
    return uses;
}

std::vector<SqliteLocalStore::CatalogueUse> readCatalogueUses(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    SQLite::Statement query(db, "SELECT category_id, unit_type, COUNT(*) FROM products" + filters.where() +
                                    " GROUP BY category_id, unit_type");
    filters.bind(query);
    std::vector<SqliteLocalStore::CatalogueUse> uses;
    // Read as _hydrateProduct reads the same columns.
    while (query.executeStep()) {
        uses.push_back({.categoryId = query.getColumn(0).getString(),
                        .unitType = sql::optionalText(query.getColumn(1)),
                        .products = query.getColumn(2).getInt64()});
    }
    return uses;
}

std::optional<Product> SqliteLocalStore::getProductById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("id", id), scope, kCatalogueScope);
    CachedStatement query = _statement(productSelect() + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

std::vector<Product> SqliteLocalStore::getProductsByIds(const std::vector<std::string>& ids, const ScopeFilter& scope) {
    return readProductsByIds(connection(), ids, scope);
}

namespace {

// Calls `row` with each row of `select` (the products' columns) whose id is one of `ids`, in the catalogue scope.
template <class Row>
void forProductsByIds(SQLite::Database& db, const std::string& select, const std::vector<std::string>& ids,
                      const ScopeFilter& scope, Row row) {
    // Well under SQLite's limit of bound values in one statement.
    constexpr std::size_t kIdsPerRead = 500;
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerRead) {
        const auto first = ids.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kIdsPerRead));
        std::string marks(static_cast<std::size_t>(last - first) * 2 - 1, ',');
        for (std::size_t i = 0; i < marks.size(); i += 2) marks[i] = '?';
        sql::Filters filters;
        // The scope's columns are kept from the index ("+"): with many ids SQLite would otherwise walk the whole
        // scope's catalogue in list order and test each id, instead of finding each by its key.
        sql::addScope(filters.condition("id IN (" + marks + ")", std::vector<std::string>(first, last)), scope,
                      kCatalogueScope, "+");
        SQLite::Statement query(db, select + filters.where());
        filters.bind(query);
        while (query.executeStep()) row(query);
    }
}

}  // namespace

std::vector<Product> readProductsByIds(SQLite::Database& db, const std::vector<std::string>& ids, const ScopeFilter& scope) {
    std::vector<Product> products;
    forProductsByIds(db, productSelect(), ids, scope,
                     [&](SQLite::Statement& row) { products.push_back(SqliteLocalStore::_hydrateProduct(row)); });
    return products;
}

std::vector<ProductStock> readProductStocks(SQLite::Database& db, const std::vector<std::string>& ids,
                                            const ScopeFilter& scope) {
    constexpr std::array<std::string_view, 4> kColumns = {"id", "stock_on_hand", "is_stock_tracked", "unit_type"};
    static const std::string select = "SELECT " + sql::columnList(kColumns) + " FROM products";
    std::vector<ProductStock> stocks;
    stocks.reserve(ids.size());
    // Read as _hydrateProduct reads the same columns.
    forProductsByIds(db, select, ids, scope, [&](SQLite::Statement& row) {
        stocks.push_back({.productId = row.getColumn(0).getString(),
                          .stockOnHand = row.getColumn(1).getInt64(),
                          .isStockTracked = sql::flag(row.getColumn(2), true),
                          .unitType = productUnitTypeFromName(sql::optionalText(row.getColumn(3)))});
    });
    return stocks;
}

namespace {

// A product's place in the list order, sortable without touching the product: most names differ within their
// first 16 bytes, which are compared as two big-endian integers (the byte order std::string and SQLite's BINARY
// collation use); only equal heads compare the whole name, then the id.
struct ListKey {
    std::uint64_t head0 = 0;
    std::uint64_t head1 = 0;
    std::uint32_t index = 0;
    bool favourite = false;
};

// Position i takes the item at sources[i]. Each cycle of the permutation is walked once with one item held aside,
// so each item moves once (a product is large; swapping would move it three times). Uses up `sources`.
template <class Item>
void moveIntoPlaces(std::vector<Item>& items, std::vector<std::uint32_t>& sources) {
    constexpr std::uint32_t done = UINT32_MAX;
    for (std::size_t start = 0; start < sources.size(); ++start) {
        if (sources[start] == done || sources[start] == start) continue;
        Item first = std::move(items[start]);
        std::size_t at = start;
        while (sources[at] != start) {
            const std::size_t from = sources[at];
            items[at] = std::move(items[from]);
            sources[at] = done;
            at = from;
        }
        items[at] = std::move(first);
        sources[at] = done;
    }
}

// The lean columns the catalogue screens hold (CatalogueEntry), read by position.
constexpr std::array<std::string_view, 17> kEntryColumns = {
    "id",          "sku",         "name",          "category_id",   "barcode",      "image_url",
    "unit_price",  "cost_price",  "stock_on_hand", "reorder_level", "is_available", "unit_type",
    "is_favorite", "pos_color",   "is_stock_tracked", "expiry_date", "rowid"};
consteval int entryColumn(std::string_view name) { return sql::columnIndex(kEntryColumns, name); }

void assignText(std::string& out, sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    if (text) out.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
    else out.clear();
}

std::optional<std::string> optionalText(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
    std::optional<std::string> out(std::in_place);
    assignText(*out, row, column);
    return out;
}

// As sql::flag: true only when the value, taken as an integer, is 1; NULL gives the fallback.
bool flagOf(sqlite3_stmt* row, int column, bool fallback) {
    if (sqlite3_column_type(row, column) == SQLITE_NULL) return fallback;
    return sqlite3_column_int64(row, column) == 1;
}

// Straight from SQLite's column buffers: the catalogue is read whole at sign-in, and a column object per value
// costs more than the value.
CatalogueEntry hydrateEntry(RawQuery& query) {
    sqlite3_stmt* row = query.handle();
    CatalogueEntry entry;
    assignText(entry.id, row, entryColumn("id"));
    assignText(entry.sku, row, entryColumn("sku"));
    assignText(entry.name, row, entryColumn("name"));
    assignText(entry.categoryId, row, entryColumn("category_id"));
    entry.barcode = optionalText(row, entryColumn("barcode"));
    entry.imageUrl = optionalText(row, entryColumn("image_url"));
    entry.unitPrice = sqlite3_column_double(row, entryColumn("unit_price"));
    entry.costPrice = sqlite3_column_double(row, entryColumn("cost_price"));
    entry.stockOnHand = sqlite3_column_int64(row, entryColumn("stock_on_hand"));
    entry.reorderLevel = sqlite3_column_int64(row, entryColumn("reorder_level"));
    entry.isAvailable = flagOf(row, entryColumn("is_available"), true);
    entry.customUnitTypeName = optionalText(row, entryColumn("unit_type"));
    entry.unitType = productUnitTypeFromName(entry.customUnitTypeName);
    entry.isFavorite = flagOf(row, entryColumn("is_favorite"), false);
    entry.posColor = optionalText(row, entryColumn("pos_color"));
    entry.isStockTracked = flagOf(row, entryColumn("is_stock_tracked"), true);
    if (sqlite3_column_type(row, entryColumn("expiry_date")) != SQLITE_NULL) {
        constexpr int kExpiry = entryColumn("expiry_date");
        entry.expiryDate = DateTime::parse(
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, kExpiry)),
                             static_cast<std::size_t>(sqlite3_column_bytes(row, kExpiry))));
    }
    return entry;
}

// One row forward, and an integer of the row, for either kind of statement.
bool step(SQLite::Statement& query) { return query.executeStep(); }
bool step(RawQuery& query) { return query.next(); }
std::int64_t integerAt(SQLite::Statement& query, int column) { return query.getColumn(column).getInt64(); }
std::int64_t integerAt(RawQuery& query, int column) { return sqlite3_column_int64(query.handle(), column); }

template <class Item>
struct ListedRead {
    std::vector<Item> items;                // in table order
    std::vector<std::uint32_t> listOrder;  // listOrder[k]: the position in `items` of the k-th in list order
};

// The list order is favourites first, then name, then id: the list-order index's own order. With tenant and store
// given and `placeByIndex`, a walk of that index alone (no table page) tells each row's place; the rows are then
// read in table order, each as read, and their places noted. Walking the index and fetching each row from its table
// page instead costs many times that for a large catalogue. Otherwise the order comes from sorting small keys of
// the rows as read, which costs less than the walk when the items need not be moved afterwards. `select` reads the
// item's columns with the rowid last; `hydrate` makes one item of a row.
template <class Item, class Query, class Hydrate>
ListedRead<Item> readListed(SQLite::Database& db, const ScopeFilter& scope, const std::string& select,
                            int rowidColumn, bool placeByIndex, Hydrate hydrate) {
    sql::Filters filters;
    sql::addScope(filters, scope, kCatalogueScope);
    // Sized once for the whole table: growing a vector this large faults in and moves every item again.
    const auto capacity = static_cast<std::size_t>(db.execAndGet("SELECT COUNT(*) FROM products").getInt64());
    constexpr std::uint32_t kUnlisted = UINT32_MAX;
    std::vector<std::uint32_t> placeOfRow;  // by rowid
    std::uint32_t listed = 0;
    if (placeByIndex && scope.tenantId && scope.storeId) {
        SQLite::Statement order(db,
                                "SELECT rowid FROM products INDEXED BY idx_products_list_order WHERE tenant_id = ? "
                                "AND store_id = ? ORDER BY is_favorite DESC, name ASC, id ASC");
        order.bind(1, *scope.tenantId);
        order.bind(2, *scope.storeId);
        // Rowids of a table filled by inserts stay near its row count; sparse ones are placed by sorting instead.
        const std::int64_t dense = static_cast<std::int64_t>(capacity) * 4 + 1024;
        placeOfRow.assign(capacity + 1, kUnlisted);
        while (order.executeStep()) {
            const std::int64_t rowid = order.getColumn(0).getInt64();
            if (rowid < 0 || rowid > dense) {
                placeOfRow.clear();
                break;
            }
            if (static_cast<std::size_t>(rowid) >= placeOfRow.size())
                placeOfRow.resize(static_cast<std::size_t>(rowid) + 1, kUnlisted);
            placeOfRow[static_cast<std::size_t>(rowid)] = listed++;
        }
    }
    if (!placeOfRow.empty()) {
        Query query(db, select + " NOT INDEXED" + filters.where());
        filters.bind(query);
        // Kept as read (no empty item made for each place first), then moved into list order in place.
        std::vector<Item> items;
        items.reserve(listed);
        std::vector<std::uint32_t> placeOf;
        placeOf.reserve(listed);
        std::vector<char> filled(listed, 0);
        bool placed = true;
        while (placed && step(query)) {
            const std::int64_t rowid = integerAt(query, rowidColumn);
            const std::uint32_t place = rowid >= 0 && static_cast<std::size_t>(rowid) < placeOfRow.size()
                                            ? placeOfRow[static_cast<std::size_t>(rowid)]
                                            : kUnlisted;
            // A row the index walk did not list (another connection wrote in between): sorted instead.
            placed = place != kUnlisted && !filled[place];
            if (!placed) break;
            items.push_back(hydrate(query));
            placeOf.push_back(place);
            filled[place] = 1;
        }
        if (placed) {
            // Places of rows outside the branch or device filters, or gone since the walk, close up.
            std::vector<std::uint32_t> closed(listed);
            std::uint32_t next = 0;
            for (std::size_t place = 0; place < listed; ++place) {
                closed[place] = next;
                next += filled[place] ? 1 : 0;
            }
            std::vector<std::uint32_t> listOrder(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                listOrder[closed[placeOf[i]]] = static_cast<std::uint32_t>(i);
            }
            return {std::move(items), std::move(listOrder)};
        }
    }

    Query query(db, select + " NOT INDEXED" + filters.where());
    filters.bind(query);
    std::vector<Item> read;
    read.reserve(capacity);
    std::vector<ListKey> keys;
    keys.reserve(capacity);
    while (step(query)) {
        read.push_back(hydrate(query));
        const Item& item = read.back();
        keys.push_back({text::bigEndianBytes(item.name, 0), text::bigEndianBytes(item.name, 8),
                        static_cast<std::uint32_t>(read.size() - 1), item.isFavorite});
    }
    std::sort(keys.begin(), keys.end(), [&read](const ListKey& a, const ListKey& b) {
        if (a.favourite != b.favourite) return a.favourite;
        if (a.head0 != b.head0) return a.head0 < b.head0;
        if (a.head1 != b.head1) return a.head1 < b.head1;
        const Item& x = read[a.index];
        const Item& y = read[b.index];
        if (const int names = x.name.compare(y.name); names != 0) return names < 0;
        return x.id < y.id;
    });
    std::vector<std::uint32_t> listOrder(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) listOrder[i] = keys[i].index;
    return {std::move(read), std::move(listOrder)};
}

}  // namespace

std::vector<Product> readCatalogue(SQLite::Database& db, const ScopeFilter& scope) {
    static const std::string kSelectWithRowid = "SELECT " + sql::columnList(kProductColumns) + ", rowid FROM products";
    ListedRead<Product> read = readListed<Product, SQLite::Statement>(
        db, scope, kSelectWithRowid, static_cast<int>(kProductColumns.size()), true,
        [](SQLite::Statement& row) { return SqliteLocalStore::_hydrateProduct(row); });
    // In place, so the catalogue is never held twice.
    moveIntoPlaces(read.items, read.listOrder);
    return std::move(read.items);
}

CatalogueRead readCatalogueEntries(SQLite::Database& db, const ScopeFilter& scope) {
    static const std::string kSelect = "SELECT " + sql::columnList(kEntryColumns) + " FROM products";
    ListedRead<CatalogueEntry> read =
        readListed<CatalogueEntry, RawQuery>(db, scope, kSelect, entryColumn("rowid"), false, hydrateEntry);
    return {std::move(read.items), std::move(read.listOrder)};
}

std::vector<Product> SqliteLocalStore::getAllProducts(const ScopeFilter& scope) { return readCatalogue(connection(), scope); }

std::vector<Product> readReportProducts(SQLite::Database& db, const ScopeFilter& scope) {
    // By position, the rowid last as readListed wants it; the favourite flag orders the list when no index walk can.
    static constexpr std::array<std::string_view, 6> kColumns = {"id", "sku", "name", "cost_price", "is_favorite",
                                                                 "rowid"};
    static const std::string kSelect = "SELECT " + sql::columnList(kColumns) + " FROM products";
    ListedRead<Product> read = readListed<Product, RawQuery>(
        db, scope, kSelect, sql::columnIndex(kColumns, "rowid"), true, [](RawQuery& query) {
            sqlite3_stmt* row = query.handle();
            Product product;
            assignText(product.id, row, 0);
            assignText(product.sku, row, 1);
            assignText(product.name, row, 2);
            product.costPrice = sqlite3_column_double(row, 3);
            product.isFavorite = flagOf(row, 4, false);
            return product;
        });
    moveIntoPlaces(read.items, read.listOrder);
    return std::move(read.items);
}

std::vector<Product> SqliteLocalStore::getReportProducts(const ScopeFilter& scope) {
    return readReportProducts(connection(), scope);
}

std::vector<CatalogueEntry> SqliteLocalStore::getCatalogueEntries(const ScopeFilter& scope) {
    return readCatalogueEntries(connection(), scope).entries;
}

// Keyset paging on idx_products_list_order (tenant, store, is_favorite DESC, name, id): each page seeks to where
// the last one ended, so page 1,000 costs what page 1 does and nothing is sorted. A row-value range cannot span
// two favourite values in that order, so a page that crosses from one to the next continues with a second query.
ProductPage SqliteLocalStore::getProductPage(const ScopeFilter& scope, const std::optional<ProductPageCursor>& after,
                                             int limit) {
    if (limit < 1) throw ArgumentError("A catalogue page holds at least one product");
    ProductPage page;
    std::optional<ProductPageCursor> last;
    // Rows of the query beyond what the page still needs tell whether the list goes on.
    const auto read = [&](const std::string& condition, const std::vector<sql::Value>& values, std::string_view order) {
        sql::Filters filters;
        sql::addScope(filters, scope, kCatalogueScope);
        filters.condition(condition);
        const auto wanted = static_cast<std::size_t>(limit) - page.products.size();
        CachedStatement query =
            _statement(productSelect() + filters.where() + " ORDER BY " + std::string(order) + " LIMIT ?");
        const int next = filters.bind(query);
        sql::bindValues(query, values, next);
        query.bind(next + static_cast<int>(values.size()), static_cast<std::int64_t>(wanted + 1));
        while (query.executeStep()) {
            if (page.products.size() == static_cast<std::size_t>(limit)) {
                page.next = last;
                return;
            }
            page.products.push_back(_hydrateProduct(query));
            last = ProductPageCursor{query.getColumn(column("is_favorite")).getInt64(), page.products.back().name,
                                     page.products.back().id};
        }
    };
    if (after) {
        read("is_favorite = ? AND (name, id) > (?, ?)", {after->favorite, after->name, after->id}, "name ASC, id ASC");
        if (page.next) return page;
        read("is_favorite < ?", {after->favorite}, "is_favorite DESC, name ASC, id ASC");
    } else {
        read("1", {}, "is_favorite DESC, name ASC, id ASC");
    }
    return page;
}

// Neither barcodes nor SKUs are unique, so a scan must not depend on the order SQLite happens to visit rows:
// a product whose barcode is the code wins over one whose SKU is, and the lowest id decides the rest.
std::optional<Product> SqliteLocalStore::findProductByBarcode(const std::string& code, const ScopeFilter& scope) {
    if (scope.tenantId && scope.storeId && scope.branchId) {
        // With the register's tenant, store and branch known, four equality probes of the scoped barcode and SKU
        // indexes replace a scan of the whole catalogue; the matches are the same. They are few (mostly one), so
        // the pick is made here rather than by an ORDER BY, which would build a temporary tree at every scan: a
        // barcode match before a SKU match, then the lowest id, as the query below orders them.
        static const std::string kIndexed =
            productSelect() +
            " WHERE ((tenant_id = ?1 AND store_id = ?2 AND branch_id = ?3 AND barcode = ?5) "
            "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id IS NULL AND barcode = ?5) "
            "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id = ?3 AND sku = ?5) "
            "OR (tenant_id = ?1 AND store_id = ?2 AND branch_id IS NULL AND sku = ?5)) "
            "AND (?4 IS NULL OR device_id = ?4)";
        CachedStatement query = _statement(kIndexed);
        sql::bindScopeIds(query, 1, scope.tenantId, scope.storeId, scope.branchId, scope.deviceId);
        query.bind(5, code);
        std::optional<Product> best;
        bool bestByBarcode = false;
        while (query.executeStep()) {
            const SQLite::Column barcode = query.getColumn(column("barcode"));
            const bool byBarcode = !barcode.isNull() && barcode.getString() == code;
            const bool better = !best || (byBarcode != bestByBarcode
                                              ? byBarcode
                                              : query.getColumn(column("id")).getString() < best->id);
            if (!better) continue;
            best = _hydrateProduct(query);
            bestByBarcode = byBarcode;
        }
        return best;
    }
    sql::Filters filters;
    sql::addScope(filters.condition("(barcode = ? OR sku = ?)", {code, code}), scope, kCatalogueScope);
    CachedStatement query = _statement(productSelect() + filters.where() +
                                       " ORDER BY CASE WHEN barcode = ? THEN 0 ELSE 1 END, id ASC LIMIT 1");
    query.bind(filters.bind(query), code);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateProduct(query);
}

bool SqliteLocalStore::hasProducts() { return _selectCount("products") > 0; }

std::int64_t SqliteLocalStore::_selectCount(std::string_view table) {
    CachedStatement query = _statement("SELECT COUNT(*) AS count FROM " + _quoteIdentifier(table));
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
    CachedStatement upsert = _statement(sql::upsertStatement("scoped_categories", kCategoryColumns, "scoped_key"));
    upsert.bind(1, _categoryScopedKey(category));
    upsert.bind(2, category.id);
    upsert.bind(3, category.name);
    sql::bindScopeIds(upsert, 4, category.tenantId, category.storeId, category.branchId, category.deviceId);
    upsert.exec();
}

void SqliteLocalStore::deleteCategory(const Category& category, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("scoped_key", _categoryScopedKey(category)), scope, kCatalogueScope);
    CachedStatement remove = _statement("DELETE FROM scoped_categories" + filters.where());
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
    CachedStatement query =
        _statement("SELECT * FROM scoped_categories" + filters.where() + " ORDER BY name COLLATE NOCASE ASC");
    filters.bind(query);
    std::vector<Category> categories;
    while (query.executeStep()) categories.push_back(_hydrateCategory(query));
    return categories;
}

void SqliteLocalStore::upsertUnitType(const UnitType& unitType) {
    CachedStatement upsert = _statement(sql::upsertStatement("scoped_unit_types", kUnitTypeColumns, "scoped_key"));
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
    CachedStatement remove = _statement("DELETE FROM scoped_unit_types" + filters.where());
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
    CachedStatement query =
        _statement("SELECT * FROM scoped_unit_types" + filters.where() + " ORDER BY name COLLATE NOCASE ASC");
    filters.bind(query);
    std::vector<UnitType> unitTypes;
    while (query.executeStep()) unitTypes.push_back(_hydrateUnitType(query));
    return unitTypes;
}

}  // namespace pos
