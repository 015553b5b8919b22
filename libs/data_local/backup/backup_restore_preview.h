#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_domain/json.h"
#include "data_local/backup/backup_manifest.h"

namespace pos {

// The tables a restore counts and merges, in merge order.
inline constexpr std::array<std::string_view, 25> kBackupRestoreTables = {
    "stores",          "users",           "scoped_users",      "categories",
    "scoped_categories", "unit_types",    "scoped_unit_types", "products",
    "customers",       "sales",           "sale_lines",        "payments",
    "customer_payments", "stock_movements", "purchases",       "purchase_lines",
    "supplier_payments", "stock_reconciliation_events", "sessions", "cash_movements",
    "sync_tasks",      "audit_events",    "resolved_sync_tasks", "sync_lease_attempt_reservations",
    "synced_sync_tasks"};

// What a backup holds, read without changing anything: its manifest, the shop it belongs to (the database's
// values, the manifest's where the database has none) and the row counts of the restore tables it has.
struct BackupRestorePreview {
    std::string backupPath{};
    std::optional<BackupManifest> manifest{};
    // Restore tables present in the backup, in list order.
    std::vector<std::pair<std::string, std::int64_t>> tableCounts{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    // The shop's name as its store profile holds it.
    std::optional<std::string> storeName{};
    int databaseSchemaVersion = 0;

    std::optional<std::int64_t> tableCount(std::string_view table) const;
    // The manifest's sale count when it has one, else the counted sales, else 0.
    std::int64_t saleCount() const;
    std::int64_t productCount() const;
    std::int64_t customerCount() const;

    JsonMap toMap() const;
};

}  // namespace pos
