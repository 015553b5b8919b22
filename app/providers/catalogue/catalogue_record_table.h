#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/errors.h"
#include "providers/catalogue/catalogue.h"

namespace pos {

// "Line <n>: <sentence>", an import's refusal of one of its rows.
inline std::string importLineText(int lineNumber, const std::string& sentence) {
    return "Line " + std::to_string(lineNumber) + ": " + sentence;
}

// How a cell that names no id but the name of an existing record is taken.
enum class CatalogueNameMatch {
    idOnly,    // only ids match; a new record whose name another record has is refused (refuseDuplicateName)
    idOrName,  // a record whose name has the cell's key is a candidate beside the ids of its group
};

// The categories or unit types an import reads once and adds to: records by id in reading order, and grouped by
// normalised id, so that every row resolves its cell without a store read.
template <class Record>
struct CatalogueRecordTable {
    std::vector<Record> ordered{};
    std::unordered_map<std::string, std::size_t> byId{};
    std::unordered_map<std::string, std::vector<std::size_t>> byNormalizedId{};

    // A record whose id is already held is ignored.
    void add(const Record& record) {
        if (byId.contains(record.id)) return;
        byId.emplace(record.id, ordered.size());
        byNormalizedId[Catalogue::_normalizeCategoryId(record.id)].push_back(ordered.size());
        ordered.push_back(record);
    }

    const Record& at(const std::string& id) const { return ordered[byId.at(id)]; }

    // The record the trimmed cell names: the one of that id, else the one of its normalised id (or, by idOrName,
    // of its name). None when the cell names no record; a cell without letters or digits ("<noun> must include a
    // letter or number.") or naming more than one ("<noun> \"<cell>\" <multipleTail>") is refused.
    std::optional<Record> existing(const std::string& cell, const std::string& normalized, int lineNumber,
                                   std::string_view noun, std::string_view multipleTail,
                                   CatalogueNameMatch match) const {
        if (const auto exact = byId.find(cell); exact != byId.end()) return ordered[exact->second];
        requireLetterOrDigit(normalized, lineNumber, noun);
        std::vector<std::size_t> candidates;
        if (const auto group = byNormalizedId.find(normalized); group != byNormalizedId.end())
            candidates = group->second;
        if (match == CatalogueNameMatch::idOrName) {
            const std::string key = Catalogue::_catalogLabelKey(cell);
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                if (Catalogue::_catalogLabelKey(ordered[i].name) != key) continue;
                if (std::find(candidates.begin(), candidates.end(), i) == candidates.end()) candidates.push_back(i);
            }
        }
        if (candidates.size() > 1) {
            throw StateError(
                importLineText(lineNumber, std::string(noun) + " \"" + cell + "\" " + std::string(multipleTail)));
        }
        if (candidates.size() == 1) return ordered[candidates.front()];
        return std::nullopt;
    }

    static void requireLetterOrDigit(const std::string& normalized, int lineNumber, std::string_view noun) {
        if (normalized.empty())
            throw StateError(importLineText(lineNumber, std::string(noun) + " must include a letter or number."));
    }

    // A label whose key another record's name already has would make a second record of the same name.
    void refuseDuplicateName(const std::string& label, const std::string& cell, int lineNumber,
                             std::string_view noun) const {
        const std::string key = Catalogue::_catalogLabelKey(label);
        for (const Record& record : ordered) {
            if (Catalogue::_catalogLabelKey(record.name) == key) {
                throw StateError(importLineText(lineNumber, std::string(noun) + " \"" + cell + "\" would duplicate " +
                                                                record.name +
                                                                ". Resolve Catalog names before importing."));
            }
        }
    }
};

// How an import names the categories and unit types its cells ask for. fromId (the stock list): a cell matches
// by id only, a new record is named from its id ("a4_paper" -> "A4 Paper"; a built-in unit keeps its id) and is
// refused when another record already has that name. asWritten (received purchases): a cell also matches a record
// by name, a new record keeps the cell's text as its name, and a unit cell needs a letter or digit even when a
// unit type has that exact id.
enum class CatalogueImportNaming { fromId, asWritten };

template <class Record>
struct ImportedCatalogueRecord {
    Record record;
    bool created = false;  // new to the store: added to the table, for the caller to write and queue
};

// The category the trimmed cell names, else a new one of this scope with the cell's normalised id.
ImportedCatalogueRecord<Category> resolveImportedCategory(CatalogueRecordTable<Category>& table,
                                                          const std::string& cell, int lineNumber,
                                                          CatalogueImportNaming naming, const SyncContext& scope);
// The unit type the trimmed cell names, else a new one; it counts stock by default unless it is "service" or
// stockTracked is false.
ImportedCatalogueRecord<UnitType> resolveImportedUnitType(CatalogueRecordTable<UnitType>& table,
                                                          const std::string& cell, int lineNumber,
                                                          CatalogueImportNaming naming, bool stockTracked,
                                                          const SyncContext& scope);

}  // namespace pos
