#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One parked basket line: the product as it stood in the basket, and its quantity.
struct HeldSaleLineSnapshot {
    Product product{};
    std::int64_t quantity = 0;

    bool operator==(const HeldSaleLineSnapshot&) const = default;
};

// A parked basket of one register. Holding reserves no stock and records no payment.
struct HeldSaleDraft {
    std::string id{};
    std::optional<std::string> tenantId{};
    std::string storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::string operatorId{};
    std::string label{};
    std::vector<HeldSaleLineSnapshot> lines{};
    std::optional<std::string> customerId{};
    std::optional<std::string> discountSelectionToken{};
    DateTime createdAt{};
    DateTime updatedAt{};

    std::int64_t itemCount() const;
    // At the prices of the moment of holding, unrounded.
    double subtotalSnapshot() const;
    JsonMap toMap() const;
    // Throws FormatException for a malformed object (validation is the store's).
    static HeldSaleDraft fromMap(const JsonMap& map);
    bool operator==(const HeldSaleDraft&) const = default;
};

// The terminal a held-sale question is about; absent ids equal only absent ids.
struct HeldSaleScope {
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};

    bool matches(const HeldSaleDraft& draft) const;
};

// The held sales of every scope that used this data folder, in one checksummed JSON file. Every operation reads and
// checks the whole file; a file failing any check is refused whole and never overwritten. Writes replace the file
// atomically (a crash leaves the old or the new file, never neither). Synchronous; refusals throw StateError or
// FormatException with a sentence for the cashier.
class HeldSaleStore {
public:
    static constexpr std::string_view kFileName = "held_sales_v1.json";
    static constexpr std::size_t kMaxFileBytes = 524'288;
    static constexpr std::size_t kMaxDrafts = 500;
    static constexpr std::size_t kMaxDraftsPerScope = 50;

    explicit HeldSaleStore(std::filesystem::path path) : _path(std::move(path)) {}

    const std::filesystem::path& path() const { return _path; }
    // Latest update first, then id descending. A missing file gives an empty list.
    std::vector<HeldSaleDraft> listForScope(const HeldSaleScope& scope) const;
    // Inserts, or replaces the held sale with the same id (which must share the scope).
    void saveDraft(const HeldSaleDraft& draft) const;
    // False, and no write, when no held sale of that id and scope exists.
    bool deleteDraft(const std::string& id, const HeldSaleScope& scope) const;

    // Throws StateError for the first rule the held sale breaks.
    static void validateDraft(const HeldSaleDraft& draft);
    // The file's text for a list of held sales (compact, checksummed payload).
    static std::string encodeFile(const std::vector<HeldSaleDraft>& drafts);
    // Checks and reads the text of a file.
    static std::vector<HeldSaleDraft> decodeFile(const std::string& text);

private:
    std::vector<HeldSaleDraft> readAll() const;
    void writeAll(const std::vector<HeldSaleDraft>& drafts) const;

    std::filesystem::path _path;
};

}  // namespace pos
