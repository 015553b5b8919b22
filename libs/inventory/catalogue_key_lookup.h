#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class PosRepository;

// Which product of a catalogue scope already holds a SKU or a barcode, compared as the clash rules compare them
// (SKU trimmed and upper-cased, barcode trimmed and lower-cased), answered by the store without reading the whole
// catalogue. Of several holders the first in catalogue order (favourites first, then name, then id) is returned.
class CatalogueKeyLookup {
public:
    // The repository must outlive the lookup.
    explicit CatalogueKeyLookup(PosRepository& repository) : _repository(repository) {}

    // skuKey is already trimmed and upper-cased; excludeId is the product being edited.
    std::optional<Product> productWithSku(const std::string& skuKey, const ScopeFilter& scope,
                                          const std::optional<std::string>& excludeId);
    // The barcode as typed (trimmed); compared without regard to ASCII case.
    std::optional<Product> productWithBarcode(const std::string& barcode, const ScopeFilter& scope,
                                              const std::optional<std::string>& excludeId);

private:
    struct Holder {
        std::string id;
        std::string value;
    };
    std::optional<Product> firstHolder(const std::string& column, const std::string& key, bool upper,
                                       const ScopeFilter& scope, const std::optional<std::string>& excludeId);
    // With tenant, store and branch known: the holders found by seeking the column's index by prefix.
    std::vector<Holder> seekHolders(const std::string& column, const std::string& key, const ScopeFilter& scope);
    void seekPrefix(const std::string& column, const std::string& key, const std::string& prefix,
                    const ScopeFilter& scope, std::vector<Holder>& out);
    std::vector<Holder> rowsInRange(const std::string& column, const std::string& from, const std::string& below,
                                    const ScopeFilter& scope, int limit);
    // Without them: one scan of the scope with comparisons only.
    std::vector<Holder> scanHolders(const std::string& column, const std::string& key, const ScopeFilter& scope);
    PosRepository& _repository;
};

}  // namespace pos
