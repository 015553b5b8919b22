/*
 * Turns the text of one import cell into a category or unit type, taking a record from the table
 * when the cell names one and otherwise making a new one in the current scope. Both resolvers
 * follow the same path: slug the cell, ask the table, choose a name, add the new record to the
 * table and report it as created. A cell that fits several records, or whose new label would
 * repeat a name, is refused by an exception from the table.
 */
#include "providers/catalogue/catalogue_record_table.h"

namespace pos {

namespace {

// An asWritten import skips refuseDuplicateName, so it has to match by name as well, or a second
// record of the same name could be made.
CatalogueNameMatch nameMatchOf(CatalogueImportNaming naming) {
    return naming == CatalogueImportNaming::asWritten ? CatalogueNameMatch::idOrName : CatalogueNameMatch::idOnly;
}

}  // namespace

ImportedCatalogueRecord<Category> resolveImportedCategory(CatalogueRecordTable<Category>& table,
                                                          const std::string& cell, int lineNumber,
                                                          CatalogueImportNaming naming, const SyncContext& scope) {
    const std::string normalized = Catalogue::_normalizeCategoryId(cell);
    if (auto found = table.existing(cell, normalized, lineNumber, "category",
                                    "matches multiple existing category identities. Resolve Catalog duplicates "
                                    "before importing.",
                                    nameMatchOf(naming))) {
        return {.record = *found};
    }
    std::string name = cell;
    if (naming == CatalogueImportNaming::fromId) {
        name = Catalogue::_labelFromNormalizedId(normalized);
        table.refuseDuplicateName(name, cell, lineNumber, "category");
    }
    const Category category{.id = normalized,
                            .name = name,
                            .tenantId = scope.tenantId,
                            .storeId = scope.storeId,
                            .branchId = scope.branchId,
                            .deviceId = scope.deviceId};
    // Later rows with the same cell now find this record and come back with created false, so the
    // caller writes it once.
    table.add(category);
    return {.record = category, .created = true};
}

ImportedCatalogueRecord<UnitType> resolveImportedUnitType(CatalogueRecordTable<UnitType>& table,
                                                          const std::string& cell, int lineNumber,
                                                          CatalogueImportNaming naming, bool stockTracked,
                                                          const SyncContext& scope) {
    const std::string normalized = Catalogue::_normalizeCategoryId(cell);
    // existing() tries the exact id before it checks for a letter or digit, so this check has to
    // come first to refuse such a cell even when a unit type has it as its id.
    if (naming == CatalogueImportNaming::asWritten) {
        CatalogueRecordTable<UnitType>::requireLetterOrDigit(normalized, lineNumber, "unit type");
    }
    if (auto found = table.existing(cell, normalized, lineNumber, "unit type",
                                    "matches multiple existing identities. Resolve Catalog duplicates before "
                                    "importing.",
                                    nameMatchOf(naming))) {
        return {.record = *found};
    }
    std::string name = cell;
    if (naming == CatalogueImportNaming::fromId) {
        // "kg" stays "kg" here, where _labelFromNormalizedId would give "Kg".
        name = Catalogue::isBuiltInUnitTypeId(normalized) ? normalized : Catalogue::_labelFromNormalizedId(normalized);
        table.refuseDuplicateName(name, cell, lineNumber, "unit type");
    }
    const UnitType unitType{.id = normalized,
                            .name = name,
                            .tenantId = scope.tenantId,
                            .storeId = scope.storeId,
                            .branchId = scope.branchId,
                            .deviceId = scope.deviceId,
                            .isStockTrackedByDefault = normalized != "service" && stockTracked};
    table.add(unitType);
    return {.record = unitType, .created = true};
}

}  // namespace pos
