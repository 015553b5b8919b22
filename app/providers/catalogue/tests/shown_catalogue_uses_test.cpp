#include "providers/catalogue/shown_catalogue_uses.h"

#include <gtest/gtest.h>

#include <QTest>

#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "tests/catalogue_copies.h"
#include "tests/real_shop.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// In a shop made by onboarding, past the counting mark: the first count runs beside the screens and gives what the
// store counts when asked; asked again with nothing written, nothing is counted again.
TEST(ShownCatalogueUses, CountsReadBesideTheScreensAreTheStoresOwn) {
    test::RealShop shop;
    const Product cola = shop.addProduct("Kivu Cola 500ml", 8, 12);
    shop.addProduct("Sunrise Rice 5kg", 95, 4);
    test::copyProductFromAnotherConnection(shop.internals().store->databasePath(), cola.id,
                                           ShownCatalogueUses::kCountedBesideFrom, "beverages");
    Catalogue& catalogue = shop.controller().catalogue();
    EXPECT_FALSE(catalogue.shownCatalogueUseCounts().has_value()) << "nothing to show before the first count";
    ASSERT_TRUE(catalogue.isCountingCatalogueUses());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogue.isCountingCatalogueUses(); }, test::kWorkerWaitMs));

    const std::optional<Catalogue::CatalogueUseCounts> shown = catalogue.shownCatalogueUseCounts();
    ASSERT_TRUE(shown.has_value());
    const Catalogue::CatalogueUseCounts here = catalogue.catalogueUseCounts();
    EXPECT_EQ(shown->byCategory, here.byCategory);
    EXPECT_EQ(shown->byUnitType, here.byUnitType);
    EXPECT_EQ(here.forCategory("beverages"), ShownCatalogueUses::kCountedBesideFrom / 3);
    EXPECT_FALSE(catalogue.isCountingCatalogueUses()) << "nothing written since the count";
}

}  // namespace
}  // namespace pos
