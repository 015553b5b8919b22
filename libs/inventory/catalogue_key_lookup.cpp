#include "inventory/catalogue_key_lookup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// A prefix range seeks no deeper once it holds this few rows: they are read and compared here.
constexpr int kFewRows = 32;
// Above every byte that can follow a prefix in UTF-8 text.
constexpr std::string_view kAfterAnyText = "\xF4\x90";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::vector<CatalogueKeyLookup::Holder> CatalogueKeyLookup::rowsInRange(const std::string& column,
                                                                        const std::string& from,
                                                                        const std::string& below,
                                                                        const ScopeFilter& scope, int limit) {
    std::vector<Holder> rows;
    // The register's branch and the rows shared by every branch, each an index range of its own.
    for (const bool shared : {false, true}) {
        SQLite::Statement query(_repository.store().connection(),
                                "SELECT id, " + column + " FROM products WHERE tenant_id = ? AND store_id = ? AND " +
                                    (shared ? "branch_id IS NULL" : "branch_id = ?") + " AND " + column + " >= ? AND " +
                                    column + " < ? LIMIT ?");
        int index = 1;
        query.bind(index++, *scope.tenantId);
        query.bind(index++, *scope.storeId);
        if (!shared) query.bind(index++, *scope.branchId);
        query.bind(index++, from);
        query.bind(index++, below);
        query.bind(index++, limit - static_cast<int>(rows.size()));
        while (query.executeStep()) rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString()});
        if (static_cast<int>(rows.size()) >= limit) break;
    }
    return rows;
}

// Follows the key one character at a time, a letter in either case, only into prefixes the index holds.
void CatalogueKeyLookup::seekPrefix(const std::string& column, const std::string& key, const std::string& prefix,
                                    const ScopeFilter& scope, std::vector<Holder>& out) {
    if (prefix.size() == key.size()) {
        // The key in this case, alone or followed by blanks.
        const std::vector<Holder> rows = rowsInRange(column, prefix, prefix + "!", scope, INT32_MAX);
        out.insert(out.end(), rows.begin(), rows.end());
        return;
    }
    const std::vector<Holder> rows =
        rowsInRange(column, prefix, prefix + std::string(kAfterAnyText), scope, kFewRows + 1);
    if (rows.empty()) return;
    if (static_cast<int>(rows.size()) <= kFewRows) {
        out.insert(out.end(), rows.begin(), rows.end());
        return;
    }
    const char next = key[prefix.size()];
    if (!isAsciiLetter(next)) return seekPrefix(column, key, prefix + next, scope, out);
    seekPrefix(column, key, prefix + text::asciiUpper(std::string(1, next)), scope, out);
    seekPrefix(column, key, prefix + text::asciiLower(std::string(1, next)), scope, out);
}

std::vector<CatalogueKeyLookup::Holder> CatalogueKeyLookup::seekHolders(const std::string& column,
                                                                        const std::string& key,
                                                                        const ScopeFilter& scope) {
    // Values that start with a blank (or a control character) are read whole: trimmed, they may be the key.
    std::vector<Holder> holders = rowsInRange(column, "", "!", scope, INT32_MAX);
    seekPrefix(column, key, "", scope, holders);
    return holders;
}

std::vector<CatalogueKeyLookup::Holder> CatalogueKeyLookup::scanHolders(const std::string& column,
                                                                        const std::string& key,
                                                                        const ScopeFilter& scope) {
    // Equal to the key in any ASCII case (NOCASE folds ASCII letters only), the key followed by a blank, or a
    // value that starts with a blank: comparisons only, no function per product.
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true});
    filters.condition(
        "((" + column + " >= ? COLLATE NOCASE AND " + column + " < ? COLLATE NOCASE) OR " + column + " < '!')",
        {key, key + "!"});
    SQLite::Statement query(_repository.store().connection(),
                            "SELECT id, " + column + " FROM products" + filters.where());
    filters.bind(query);
    std::vector<Holder> holders;
    while (query.executeStep()) holders.push_back({query.getColumn(0).getString(), query.getColumn(1).getString()});
    return holders;
}

std::optional<Product> CatalogueKeyLookup::firstHolder(const std::string& column, const std::string& key, bool upper,
                                                       const ScopeFilter& scope,
                                                       const std::optional<std::string>& excludeId) {
    const bool seekable = scope.tenantId && scope.storeId && scope.branchId;
    std::optional<Product> first;
    for (const Holder& holder : seekable ? seekHolders(column, key, scope) : scanHolders(column, key, scope)) {
        const std::string value = text::trim(holder.value);
        if ((upper ? text::asciiUpper(value) : text::asciiLower(value)) != key) continue;
        if (excludeId && holder.id == *excludeId) continue;
        // Read through the scope's own filter; of several, the first in catalogue order.
        std::optional<Product> product = _repository.getProductById(holder.id, scope);
        if (!product) continue;
        const auto before = [](const Product& a, const Product& b) {
            if (a.isFavorite != b.isFavorite) return a.isFavorite;
            if (a.name != b.name) return a.name < b.name;
            return a.id < b.id;
        };
        if (!first || before(*product, *first)) first = std::move(product);
    }
    return first;
}

std::optional<Product> CatalogueKeyLookup::productWithSku(const std::string& skuKey, const ScopeFilter& scope,
                                                          const std::optional<std::string>& excludeId) {
    return firstHolder("sku", skuKey, true, scope, excludeId);
}

std::optional<Product> CatalogueKeyLookup::productWithBarcode(const std::string& barcode, const ScopeFilter& scope,
                                                              const std::optional<std::string>& excludeId) {
    return firstHolder("barcode", text::asciiLower(barcode), false, scope, excludeId);
}

}  // namespace pos
