/*
 * Runs catalogue coroutines to completion and reads back what they left in the product list, the
 * sync task queue and the photo folder. The two runners move the fixture clock on after the
 * command has finished, so the next command starts at a later time. The lookups return copies
 * taken at the time of the call, so a test must query again after another command to see its
 * effect.
 */
#include "providers/catalogue/tests/catalogue_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"

namespace pos::test {

// Signing in here means the owner is already set when a test body starts its first command.
CatalogueFixture::CatalogueFixture() { signInAs(UserRole::owner); }

bool CatalogueFixture::run(QCoro::Task<bool> task) {
    const bool result = runTask(std::move(task));
    // The clock moves whether the command succeeded or not, so a refused command also separates
    // the ones around it.
    clock().advanceSeconds(1);
    return result;
}

std::optional<StockCsvImportSummary> CatalogueFixture::import(const StockCsvImportResult& result,
                                                              const std::filesystem::path& folder) {
    // An empty summary is passed on without failing the test, so the caller has to check it.
    auto summary = runTask(catalogue().importStockProductsFromCsv(result, folder.string()));
    clock().advanceSeconds(1);
    return summary;
}

std::vector<SyncTask> CatalogueFixture::tasks() {
    const SyncContext& scope = internals().syncContext;
    std::vector<SyncTask> all =
        internals().repository->listSyncTasks(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId);
    // A task without a sequence number sorts as 0, and the stable sort keeps the repository's
    // order among equals: numbers 2, none, 1 come out as none, 1, 2.
    std::stable_sort(all.begin(), all.end(), [](const SyncTask& a, const SyncTask& b) {
        return a.sequenceNumber.value_or(0) < b.sequenceNumber.value_or(0);
    });
    return all;
}

std::vector<SyncTask> CatalogueFixture::tasksOf(const std::string& entityType) {
    std::vector<SyncTask> all = tasks();
    std::erase_if(all, [&](const SyncTask& task) { return task.entityType != entityType; });
    return all;
}

std::optional<Product> CatalogueFixture::product(const std::string& id) {
    for (const Product& p : catalogue().products())
        if (p.id == id) return p;
    return std::nullopt;
}

std::optional<Product> CatalogueFixture::productBySku(const std::string& sku) {
    for (const Product& p : catalogue().products())
        if (p.sku == sku) return p;
    return std::nullopt;
}

ProductSaveInput CatalogueFixture::draft(const std::string& name, const std::string& sku) {
    return ProductSaveInput{.sku = sku, .name = name, .categoryId = "general", .unitPrice = 5, .costPrice = 3};
}

Product CatalogueFixture::saveNew(const ProductSaveInput& input) {
    // EXPECT is used because ASSERT can't appear in a function that returns a value. After a
    // failed save the lookup still runs, and an existing product of that name would be returned.
    EXPECT_TRUE(run(catalogue().saveOrUpdateProduct(input))) << status();
    // The first match wins, so a test that needs the saved record should use a name not yet in the
    // catalogue.
    for (const Product& p : catalogue().products())
        if (p.name == input.name) return p;
    ADD_FAILURE() << "no product named " << input.name;
    return {};
}

std::vector<std::string> CatalogueFixture::photoFiles() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder, so a folder not yet created counts as holding
    // no photos.
    if (!std::filesystem::exists(photoFolder())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(photoFolder()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path CatalogueFixture::writeFile(const std::filesystem::path& path, const std::string& bytes) const {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned. Binary mode keeps line-ending bytes, such as those in the PNG
    // signature, unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string pngBytes(const std::string& tail) { return std::string("\x89PNG\r\n\x1a\n", 8) + tail; }

}  // namespace pos::test
