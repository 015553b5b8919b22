#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "providers/catalogue/catalogue.h"
#include "tests/sell_fixture.h"

namespace pos::test {

// A controller over a temporary store with a signed-in owner, the seeded unit types and category "general", and
// helpers to read back what the catalogue commands wrote.
class CatalogueFixture : public SellFixture {
public:
    CatalogueFixture();

    Catalogue& catalogue() { return controller().catalogue(); }
    const std::string& status() { return controller().statusMessage(); }
    // Runs a command to its end, then moves the clock on a second: tasks of one record are told apart by time.
    bool run(QCoro::Task<bool> task);
    std::optional<StockCsvImportSummary> import(const StockCsvImportResult& result,
                                                const std::filesystem::path& folder);
    // The scope's live sync tasks, in sequence order.
    std::vector<SyncTask> tasks();
    std::vector<SyncTask> tasksOf(const std::string& entityType);
    std::vector<StockMovement> movements() { return catalogue().recentStockMovements(); }
    std::optional<Product> product(const std::string& id);
    std::optional<Product> productBySku(const std::string& sku);
    // A valid new-product draft in "general", unit "unit", no stock.
    static ProductSaveInput draft(const std::string& name, const std::string& sku = "");
    // Saves the draft and returns the saved product (looked up by name); fails the test when the save fails.
    Product saveNew(const ProductSaveInput& input);
    std::filesystem::path photoFolder() const { return dataFolder() / "product_images"; }
    std::vector<std::string> photoFiles() const;
    // Writes a file (parents made) and returns its path.
    std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& bytes) const;
};

// A picture that passes the photo check: the PNG signature and a tail.
std::string pngBytes(const std::string& tail);

}  // namespace pos::test
