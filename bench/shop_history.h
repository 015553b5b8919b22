#pragma once

// A shop with a large catalogue and years of receipts, for the store benchmarks: the catalogue is written through
// the store, the history by bulk SQL (the store's own path would take hours), with the guard triggers set aside and
// put back with their very definitions, so the file opens as verified.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "bench_folder.h"
#include "core_domain/entities/category.h"
#include "core_domain/entities/sync_context.h"
#include "data_local/schema/schema_fingerprint.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos::bench {

namespace fs = std::filesystem;

inline constexpr int kLines = 5;
inline constexpr int kTasksPerSale = kLines + 1;
inline constexpr std::int64_t kStartStock = 1'000'000'000;
inline const DateTime kHistoryStart = DateTime::utc(2022, 1, 1, 8);

// Product i of the catalogue, as the shop stores it (stock aside).
constexpr int kCategories = 40;

inline Product catalogueProduct(int i) {
    Product p;
    p.id = fmt::format("product-{:06}", i);
    p.sku = fmt::format("SKU-{:06}", i);
    p.barcode = fmt::format("600{:09}", i);
    p.name = fmt::format("Item {:06}", (i * 7919) % 200'000);
    p.categoryId = fmt::format("category_{}", i % kCategories);
    p.tenantId = "t1";
    p.storeId = "s1";
    p.branchId = "b1";
    p.deviceId = "d1";
    p.unitPrice = 2.5;
    p.stockOnHand = kStartStock;
    p.isFavorite = i % 20 == 0;
    p.updatedAt = DateTime::utc(2022, 1, 1);
    return p;
}

// The product of line `line` of receipt `sale`: spread over the whole catalogue, as real baskets are.
inline int basketProduct(std::int64_t sale, int line, int products) {
    return static_cast<int>((sale * 7'919 + line * 104'729) % products);
}

// As onboarding leaves a till: the store profile names the scope the catalogue is read in.
inline void saveBenchStoreProfile(SqliteLocalStore& store, const SyncContext& scope) {
    store.upsertStoreProfile(StoreProfile{.id = scope.storeId,
                                          .tenantId = scope.tenantId,
                                          .branchId = scope.branchId,
                                          .deviceId = scope.deviceId,
                                          .name = "Bench shop",
                                          .currencyCode = "GHS",
                                          .countryCode = "GH",
                                          .timeZone = "Africa/Accra"});
}

inline void writeCatalogue(SqliteLocalStore& store, int products) {
    store.runInImmediateTransaction([&] {
        // The categories the products name (ids as the program makes them), so the product save command accepts them.
        for (int c = 0; c < kCategories; ++c) {
            store.upsertCategory(Category{.id = fmt::format("category_{}", c),
                                          .name = fmt::format("Category {}", c),
                                          .tenantId = "t1",
                                          .storeId = "s1",
                                          .branchId = "b1",
                                          .deviceId = "d1"});
        }
        for (int i = 0; i < products; ++i) store.upsertProduct(catalogueProduct(i));
    });
    store.saveSession(SessionRecord{.id = "shift-1",
                                    .operatorId = "op-1",
                                    .tenantId = "t1",
                                    .storeId = "s1",
                                    .branchId = "b1",
                                    .deviceId = "d1",
                                    .openedAt = kHistoryStart});
}

// Receipts hist_<from> .. hist_<to - 1>, each with five lines, one payment, five sale movements and six sync tasks
// (still live, or acknowledged into the history when `drained`), and their LAN journal rows. Stock levels are left
// as they are: the history only has to be there, in the indexes the till's writes go through.
inline void growHistory(SqliteLocalStore& store, std::int64_t from, std::int64_t to, int products, bool drained) {
    if (to <= from) return;
    SQLite::Database& db = store.connection();
    std::vector<std::string> triggers;
    {
        SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger'");
        while (query.executeStep()) triggers.push_back(query.getColumn(0).getString());
    }
    // A large cache for the bulk insert only; the store's own size comes back after it, so the till's writes
    // are timed with the cache the program uses.
    const std::int64_t storeCacheSize = db.execAndGet("PRAGMA cache_size").getInt64();
    db.exec("PRAGMA cache_size = -262144");
    db.exec("BEGIN IMMEDIATE");
    db.exec("DROP TABLE IF EXISTS temp.n; CREATE TEMP TABLE n (i INTEGER PRIMARY KEY)");
    db.exec("DROP TABLE IF EXISTS temp.line; CREATE TEMP TABLE line (l INTEGER PRIMARY KEY)");
    db.exec("INSERT INTO temp.line VALUES (0), (1), (2), (3), (4)");
    {
        SQLite::Statement fill(db,
                               "WITH RECURSIVE k(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?2) "
                               "INSERT INTO temp.n SELECT i FROM k");
        fill.bind(1, static_cast<int64_t>(from));
        fill.bind(2, static_cast<int64_t>(to));
        fill.exec();
    }
    for (const auto& name : [&] {
             std::vector<std::string> names;
             SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
             while (query.executeStep()) names.push_back(query.getColumn(0).getString());
             return names;
         }()) {
        db.exec("DROP TRIGGER \"" + name + "\"");
    }
    const std::string at =
        "strftime('%Y-%m-%dT%H:%M:%fZ', '" + kHistoryStart.toIso8601().substr(0, 19) + "', '+' || n.i || ' seconds')";
    const std::string product =
        "'product-' || printf('%06d', (n.i * 7919 + line.l * 104729) % " + std::to_string(products) + ")";
    db.exec(
        "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, subtotal_amount, "
        "tax_lines_json, total_amount, status, session_id, created_at) SELECT 'hist_' || n.i, 't1', 's1', 'b1', "
        "'d1', 'op-1', 12.5, '[]', 12.5, 'completed', 'shift-1', " +
        at + " FROM temp.n AS n");
    db.exec(
        "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) SELECT 'hist_' || "
        "n.i || '_line_' || line.l, 'hist_' || n.i, " +
        product + ", 'Item', 1, 2.5 FROM temp.n AS n, temp.line AS line");
    db.exec(
        "INSERT INTO payments (id, sale_id, method, amount, reference, received_at) SELECT 'hist_' || n.i || "
        "'_pay', 'hist_' || n.i, 'cash', 12.5, NULL, " +
        at + " FROM temp.n AS n");
    db.exec(
        "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, device_id, quantity_delta, "
        "quantity_before, quantity_after, type, occurred_at, sale_id, operator_id) SELECT 'hist_mv_' || n.i || "
        "'_' || line.l, " +
        product + ", 't1', 's1', 'b1', 'd1', -1, 100, 99, 'sale', " + at +
        ", 'hist_' || n.i, 'op-1' FROM temp.n AS n, temp.line AS line");
    // Task k of receipt i: the sale (k = 5) or the movement of line k, numbered i * 6 + k + 1.
    const std::string task = "'hist_task_' || n.i || '_' || t.l";
    const std::string entityType = "CASE WHEN t.l = 5 THEN 'sale' ELSE 'stock_movement' END";
    const std::string entityId = "CASE WHEN t.l = 5 THEN 'hist_' || n.i ELSE 'hist_mv_' || n.i || '_' || t.l END";
    const std::string payload = "'{\"id\":\"' || " + entityId + " || '\"}'";
    const std::string sequence = "n.i * 6 + t.l + 1";
    const std::string tasks = " FROM temp.n AS n, (SELECT l FROM temp.line UNION ALL SELECT 5) AS t";
    if (drained) {
        db.exec(
            "INSERT INTO synced_sync_tasks (sync_receipt_id, task_id, entity_type, entity_id, operation, "
            "payload_json, tenant_id, store_id, branch_id, device_id, idempotency_key, sequence_number, "
            "retry_count, created_at, synced_at, response_body, remote_status_code, remote_outcome) SELECT "
            "'ack_' || " +
            task + ", " + task + ", " + entityType + ", " + entityId + ", 'create', " + payload +
            ", 't1', 's1', 'b1', 'd1', " + task + ", " + sequence + ", 0, " + at + ", " + at +
            ", '{}', 200, 'APPLIED'" + tasks);
    } else {
        db.exec(
            "INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, tenant_id, store_id, "
            "branch_id, device_id, local_record_id, local_tenant_id, local_store_id, local_branch_id, "
            "local_device_id, created_by_device_id, created_at_local, idempotency_key, sequence_number, state, "
            "created_at) SELECT " +
            task + ", " + entityType + ", " + entityId + ", 'create', " + payload + ", 't1', 's1', 'b1', 'd1', " +
            entityId + ", 't1', 's1', 'b1', 'd1', 'd1', " + at + ", " + task + ", " + sequence + ", 'pending', " + at +
            tasks);
    }
    db.exec(
        "INSERT INTO lan_sync_journal (mutation_id, entity_type, entity_id, operation, payload_json, tenant_id, "
        "store_id, branch_id, source_device_id, source_created_at, recorded_at, peer_visible) SELECT " +
        task + ", " + entityType + ", " + entityId + ", 'create', " + payload + ", 't1', 's1', 'b1', 'd1', " + at +
        ", " + at + ", 1" + tasks);
    for (const auto& sql : triggers) db.exec(sql);
    db.exec("DROP TABLE temp.n; DROP TABLE temp.line");
    db.exec("COMMIT");
    db.exec("PRAGMA cache_size = " + std::to_string(storeCacheSize));
    store.checkpoint();
}

}  // namespace pos::bench

namespace pos::bench {

// A shop of `products` products and `receipts` receipts with the outbox drained, made once and kept in the system
// temporary folder for later runs (several GB for a million receipts). Files made under other schema definitions
// or an older content version are removed.
inline fs::path cachedShop(int products, std::int64_t receipts) {
    const fs::path folder = fs::temp_directory_path() / "pos-bench-cache";
    fs::create_directories(folder);
    // The content's version (bump it when the shop's rows change) and the schema's: a stale file is made again.
    const std::string stamp = "c2-" + std::string(schema::kDefinitionsFingerprint.substr(0, 12));
    const std::string prefix = "shop_" + std::to_string(products) + "_" + std::to_string(receipts) + "_";
    const fs::path path = folder / (prefix + stamp + ".db");
    // Another run making the same shop is waited for, never raced: each would remove the other's half-made file.
    struct Lock {
        int fd;
        ~Lock() { ::close(fd); }
    } lock{::open((folder / (prefix + "lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)};
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock the bench shop cache");
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.rfind(prefix + stamp, 0) != 0 && name != prefix + "lock") {
            fs::remove(entry.path());
        }
    }
    if (fs::exists(path)) {
        // The cache is made without any terminal profile: one there was written by a program that opened the cache
        // itself, and every copy would open its scope. Made again.
        bool written = false;
        {
            SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
            written = db.execAndGet("SELECT COUNT(*) FROM terminal_profile").getInt64() > 0;
        }
        if (!written) return path;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    }
    const fs::path making = path.string() + ".making";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(making.string() + suffix);
    {
        SqliteLocalStore store(making);
        writeCatalogue(store, products);
        constexpr std::int64_t kChunk = 100'000;
        for (std::int64_t from = 0; from < receipts; from += kChunk) {
            growHistory(store, from, std::min(receipts, from + kChunk), products, true);
        }
        store.checkpoint();
    }
    fs::rename(making, path);
    return path;
}

}  // namespace pos::bench
