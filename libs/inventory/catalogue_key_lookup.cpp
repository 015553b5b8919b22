#include "inventory/catalogue_key_lookup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// The blanks a text trim removes that SQLite's own trim() would keep.
constexpr const char* kBlanks = "char(32, 9, 10, 11, 12, 13)";

}  // namespace

std::optional<Product> CatalogueKeyLookup::firstHolder(const char* column, const std::string& key, const char* fold,
                                                       const ScopeFilter& scope,
                                                       const std::optional<std::string>& excludeId) {
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true});
    // NOCASE folds ASCII letters only, as the clash rule does. Values stored untrimmed (older or synced rows) are
    // rare, so only they pay for the trim.
    const std::string c(column);
    const std::string trimmed = "trim(" + c + ", " + kBlanks + ")";
    filters.condition(
        "(" + c + " = ? COLLATE NOCASE OR (" + c + " <> " + trimmed + " AND " + fold + "(" + trimmed + ") = ?))",
        {key, key});
    if (excludeId) filters.condition("id <> ?", {*excludeId});
    SQLite::Statement query(
        _repository.store().connection(),
        "SELECT id FROM products" + filters.where() + " ORDER BY is_favorite DESC, name ASC, id ASC LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _repository.getProductById(query.getColumn(0).getString(), scope);
}

std::optional<Product> CatalogueKeyLookup::productWithSku(const std::string& skuKey, const ScopeFilter& scope,
                                                          const std::optional<std::string>& excludeId) {
    return firstHolder("sku", skuKey, "upper", scope, excludeId);
}

std::optional<Product> CatalogueKeyLookup::productWithBarcode(const std::string& barcode, const ScopeFilter& scope,
                                                              const std::optional<std::string>& excludeId) {
    return firstHolder("barcode", text::asciiLower(barcode), "lower", scope, excludeId);
}

}  // namespace pos
