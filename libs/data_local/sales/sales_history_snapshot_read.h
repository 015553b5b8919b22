#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_page.h"
#include "data_local/store/snapshot_connection.h"

namespace pos {

// The receipts history read on a read-only connection of its own, for a count or a search that runs on another
// thread beside the receipt desk. cancel() may come from any thread.
class SalesHistorySnapshotRead {
public:
    explicit SalesHistorySnapshotRead(std::filesystem::path database) : _connection(std::move(database)) {}

    // How many receipts the query matches; nullopt when cancelled.
    std::optional<std::int64_t> count(const SalesHistoryQuery& query);
    // Each receipt of the query in list order, holding only what a search tests: the header's words and times, its
    // status, sync time and total, its lines' product names and its payments. Unreadable rows are skipped. Stops
    // when `visit` returns false. False when cancelled.
    bool scan(const SalesHistoryQuery& query, const std::function<bool(const Sale&)>& visit);
    void cancel() { _connection.cancel(); }

private:
    SnapshotConnection _connection;
};

}  // namespace pos
