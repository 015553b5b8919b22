// The sell screen's derived values: tender amounts, card states, the product filter, category chips, layouts and
// the payment bar's labels.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_set>

#include "core_domain/value_objects/date_time.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/catalogue/category_filter_bar.h"
#include "features/sell/catalogue/product_card_state.h"
#include "features/sell/catalogue/product_grid.h"
#include "features/sell/sell_page_layout.h"
#include "features/sell/sell_text.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "features/sell/tenders/payment_action_bar.h"
#include "providers/sell_catalogue/product_search.h"
#include "test_support/ledger_records.h"

namespace pos {
namespace {

// Every field not set here comes from test::shopProduct. The fixed price of 2.5 is what the
// accessible name later reads out as GHS 2.50, and the default stock of 10 is the 10 in the "10
// Unit" labels, so changing either breaks those expectations.
Product partsProduct(const std::string& id, std::string name, std::int64_t stock = 10) {
    Product p = test::shopProduct(id, stock);
    p.name = std::move(name);
    p.unitPrice = 2.5;
    return p;
}

// A fixed clock keeps the expiry cases stable whatever day the tests run. The dates below are
// chosen around it: 9 March is the day before, and 9 April is 30 calendar days after.
const DateTime kPartsNow = DateTime::local(2026, 3, 10, 12);

TEST(SuggestedTenderAmounts, FollowsTheNotes) {
    struct Case {
        double due;
        std::vector<double> amounts;
    };
    // The first amount is the exact sum due. The others fit rounding it up to multiples of 5, 10,
    // 20, 50, 100 and 200, with repeats dropped and at most four amounts kept: 37.5 gives 40, 50
    // and 100, and 250 gives 260 (from 20), 300 and 400. A due of 200 is already a multiple of
    // each, so it stands alone, as does 0.
    for (const auto& c : std::vector<Case>{
             {37.5, {37.5, 40, 50, 100}}, {3, {3, 5, 10, 20}}, {250, {250, 260, 300, 400}}, {200, {200}}, {0, {0}}}) {
        EXPECT_EQ(suggestedTenderAmounts(c.due), c.amounts) << c.due;
    }
}

TEST(ProductCardState, StatesOfTheCard) {
    Product noStock = partsProduct("a", "Milk", 0);
    // Stock is 0 here as well, but a service is not held back by stock: its row expects it to be
    // addable with a success tone.
    Product service = partsProduct("b", "Repair", 0);
    service.unitType = ProductUnitType::service;
    Product expiring = partsProduct("c", "Yoghurt");
    // This expiry sits 30 days after kPartsNow, the same number that is passed to
    // productCardState, so the row checks the last day that still counts as expiring. Such a
    // product can still be sold.
    expiring.expiryDate = DateTime::local(2026, 4, 9);
    Product expired = partsProduct("d", "Bread");
    expired.expiryDate = DateTime::local(2026, 3, 9);
    Product off = partsProduct("e", "Old", 0);
    off.isAvailable = false;
    // A row holds the inputs that vary and the expected card. An empty blocked text means that
    // nothing stops selling, and addPresent false means that the card has no add action at the
    // moment.
    struct Case {
        Product product;
        QString blocked;
        bool addPresent;
        QString label;
        StatusTone tone;
        bool canAdd;
        // Holds the info text when the product can be added and the refusal text when it cannot;
        // the loop below picks the field to compare by canAdd.
        QString tip;
    };
    const QString outOfStock = QString::fromUtf8("Out of stock — receive new stock before selling this item.");
    const std::vector<Case> cases{
        {noStock, {}, true, "No stock", StatusTone::danger, false, outOfStock},
        {service, {}, true, "Service", StatusTone::success, true, "Item code: SKU-b"},
        {expiring, {}, true, "Expiring", StatusTone::warning, true, "Item code: SKU-c"},
        {expired,
         {},
         true,
         "Expired",
         StatusTone::danger,
         false,
         QString::fromUtf8("Expired — this item cannot be sold.")},
        // An unavailable product without stock is labelled unavailable but refused as out of stock.
        {off, {}, true, "Unavailable", StatusTone::danger, false, outOfStock},
        {partsProduct("f", "Tea"), "Your operator account does not have Sell permission.", false, "10 Unit",
         StatusTone::warning, false, "Your operator account does not have Sell permission."},
        {partsProduct("g", "Tea"), {}, false, "10 Unit", StatusTone::success, false, "This item cannot be added."},
    };
    for (const auto& c : cases) {
        // The clock and the 30 days are the same for every row, so a difference between rows comes
        // from the product, the blocked reason or the add action alone.
        const auto state = productCardState(c.product, kPartsNow, 30, c.blocked, c.addPresent);
        EXPECT_EQ(state.statusLabel, c.label) << c.product.name;
        EXPECT_EQ(state.statusTone, c.tone) << c.product.name;
        EXPECT_EQ(state.canAdd, c.canAdd) << c.product.name;
        EXPECT_EQ(state.canAdd ? state.info : state.refusal, c.tip) << c.product.name;
    }
    // Two reasons can stop the add action, and stateWord tells them apart. With no blocked reason
    // the cause is reported as a payment in progress; any reason text, even "x", wins and gives
    // "Selling paused".
    EXPECT_EQ(productCardState(partsProduct("g", "Tea"), kPartsNow, 30, {}, false).stateWord, "Payment in progress");
    EXPECT_EQ(productCardState(partsProduct("f", "Tea"), kPartsNow, 30, "x", false).stateWord, "Selling paused");
    // A barcode adds a second part to the info line, after the item code. The accessible name
    // leaves both codes out and reads name, state and price.
    Product scanned = partsProduct("h", "Soap");
    scanned.barcode = "123";
    EXPECT_EQ(productCardState(scanned, kPartsNow, 30, {}, true).info,
              QString::fromUtf8("Item code: SKU-h • Scan code: 123"));
    EXPECT_EQ(productCardState(scanned, kPartsNow, 30, {}, true).accessibleName(scanned),
              "Soap. Ready to add. Price GHS 2.50.");
}

TEST(ProductCardState, PosColours) {
    // The hash sign is optional, outer spaces are ignored and case does not matter. Two failed
    // parses would also compare equal, so the next line pins the actual value, with full alpha in
    // the top byte.
    EXPECT_EQ(parsePosColor(std::string("#a1b2c3")), parsePosColor(std::string(" A1B2C3 ")));
    EXPECT_EQ(parsePosColor(std::string("#a1b2c3"))->rgb(), 0xFFA1B2C3);
    // Exactly six hex digits are accepted: five, eight and three digits are refused, and so is a
    // text of the right length with letters outside a to f.
    for (const char* bad : {"#a1b2c", "#a1b2c3d4", "abc", "", "zzzzzz"})
        EXPECT_FALSE(parsePosColor(std::string(bad))) << bad;
    Product p = partsProduct("x", "");
    // Until posColor is set the product gets a fallback accent; once it holds a colour that
    // parses, that colour is used.
    EXPECT_EQ(productAccent(p).rgb(), 0xFF4B79A7);
    p.posColor = "#5b8b62";
    EXPECT_EQ(productAccent(p).rgb(), 0xFF5B8B62);
}

TEST(ProductSearch, MatchesAndOrders) {
    Product banana = partsProduct("1", "Banana");
    Product apple = partsProduct("2", "apple");
    Product milk = partsProduct("3", "Fresh MILK");
    Product barcoded = partsProduct("4", "Tin");
    // The name "Tin" has no "milk" in it, so this product can turn up in the milk searches only
    // through its barcode.
    barcoded.barcode = "99MILK00";
    Product fav = partsProduct("5", "Zebra biscuits");
    fav.isFavorite = true;
    Product other = partsProduct("6", "Milwani");
    other.categoryId = "drinks";
    ProductSearch search;
    // The return value tells whether the data differed from what was held, so the first load must
    // give true. The end of this test checks both answers.
    ASSERT_TRUE(search.setProducts({banana, apple, milk, barcoded, fav, other}));
    // Searches return positions in the snapshot, not products. The lambda reads the snapshot at
    // the time of the call, so it must be given positions that belong to the snapshot then held.
    auto names = [&](const std::vector<int>& positions) {
        std::vector<std::string> out;
        for (int p : positions) out.push_back((*search.snapshot())[std::size_t(p)].name);
        return out;
    };
    // The favourite leads although its name sorts last. The rest follow by name without regard to
    // case, which puts "apple" before "Banana".
    EXPECT_EQ(names(search.visible("", kAllCategories)),
              (std::vector<std::string>{"Zebra biscuits", "apple", "Banana", "Fresh MILK", "Milwani", "Tin"}));
    // Outer spaces are trimmed and case is ignored, but a space inside the query counts as text,
    // so "mi lk" in the next check finds nothing.
    EXPECT_EQ(names(search.visible(" MILK ", kAllCategories)), (std::vector<std::string>{"Fresh MILK", "Tin"}));
    EXPECT_EQ(names(search.visible("mi lk", kAllCategories)), std::vector<std::string>{});
    EXPECT_EQ(names(search.visible("sku-1", kAllCategories)), std::vector<std::string>{"Banana"});
    // Three products match "mil", and the category then leaves only the one placed in "drinks".
    // Both conditions must hold.
    EXPECT_EQ(names(search.visible("mil", "drinks")), std::vector<std::string>{"Milwani"});
    // Narrowing keeps the filter right, and the same inputs give back the very same list.
    EXPECT_EQ(names(search.visible("m", kAllCategories)).size(), 3u);
    // Kept as a reference so that its address can be compared. Repeating the same query and
    // category must not rebuild the list, which is also why the reference can still be read after
    // the second call.
    const auto& first = search.visible("mi", kAllCategories);
    EXPECT_EQ(&first, &search.visible("mi", kAllCategories));
    EXPECT_EQ(names(first), (std::vector<std::string>{"Fresh MILK", "Milwani", "Tin"}));  // Tin by its barcode
    // A price change is new data.
    Product dearer = banana;
    dearer.unitPrice = 3;
    // Equal contents in a new list are not a change, so the caller can skip its refresh. In the
    // next check one differing price is enough to make the answer true.
    EXPECT_FALSE(search.setProducts({banana, apple, milk, barcoded, fav, other}));
    EXPECT_TRUE(search.setProducts({dearer, apple, milk, barcoded, fav, other}));
}

// The loader hands the catalogue over as the table holds it, with its list order: searches, lists in list order and
// patches find their products through that order.
TEST(ProductSearch, TakesTableOrderWithItsListOrder) {
    Product milk = partsProduct("3", "Fresh MILK");
    Product fav = partsProduct("5", "Zebra biscuits");
    fav.isFavorite = true;
    Product banana = partsProduct("1", "Banana");
    Product apple = partsProduct("2", "apple");
    ProductSearch search;
    // The store's list order: favourites first, then names byte by byte.
    ASSERT_TRUE(search.setProducts({milk, fav, banana, apple}, {1, 2, 0, 3}));
    auto names = [&](const std::vector<int>& positions) {
        std::vector<std::string> out;
        for (int p : positions) out.push_back((*search.snapshot())[std::size_t(p)].name);
        return out;
    };
    EXPECT_EQ(names(search.visible("", kAllCategories)),
              (std::vector<std::string>{"Zebra biscuits", "apple", "Banana", "Fresh MILK"}));
    // An empty category set means no category filter. The result follows the list order given
    // above, not the order that visible() uses.
    EXPECT_EQ(names(search.matchingInListOrder("", {})),
              (std::vector<std::string>{"Zebra biscuits", "Banana", "Fresh MILK", "apple"}));
    // Banana drops out because it has no "e"; the remaining products keep their relative order.
    EXPECT_EQ(names(search.matchingInListOrder("e", {})),
              (std::vector<std::string>{"Zebra biscuits", "Fresh MILK", "apple"}));

    // A patch finds its product by id and replaces it in place. Banana stays at table position 2,
    // so positions held by a caller still point to the same product, while the higher generation
    // tells that caller that something changed.
    Product sold = banana;
    sold.stockOnHand = 7;
    const long long before = search.generation();
    ASSERT_TRUE(search.patchProducts({sold}));
    EXPECT_EQ((*search.snapshot())[2].stockOnHand, 7);
    EXPECT_GT(search.generation(), before);
    // A new name would change both the search text and the sort order, which a patch leaves alone,
    // so it is refused and needs setProducts. An id that the snapshot does not hold is refused
    // too.
    Product renamed = apple;
    renamed.name = "Apples";
    EXPECT_FALSE(search.patchProducts({renamed}));
    EXPECT_FALSE(search.patchProducts({partsProduct("9", "Unknown")}));
}

// The stock list's search keeps its last results: typing on, erasing, categories chosen and dropped, a sale's
// patch between keystrokes and a new snapshot each give what a search that kept nothing gives.
TEST(ProductSearch, KeptMatchesAnswerAsASearchThatKeptNothing) {
    const auto product = [](const std::string& id, std::string name, std::string category, std::string sku) {
        Product p = partsProduct(id, std::move(name));
        p.categoryId = std::move(category);
        p.sku = std::move(sku);
        return p;
    };
    // The data is built so that queries overlap: "item" is found in several names and in the item
    // code of Sugar, "ti" starts another name, and one name begins with an accented capital to
    // test case folding beyond ASCII.
    std::vector<Product> products{
        product("1", "Item gari", "grains", "GR-1"), product("2", "Item milk", "drinks", "DR-7"),
        product("3", "Tinned fish", "tins", "TI-3"), product("4", "Itemised zobo", "drinks", "DR-2"),
        product("5", "Sugar", "grains", "ITEM-5"),   product("6", "\u00c9pices", "tins", "TI-9")};
    const auto entries = [](const std::vector<Product>& list) {
        return std::vector<CatalogueEntry>(list.begin(), list.end());
    };
    // The store's list order: by name byte by byte, then id.
    const auto listOrder = [](const std::vector<Product>& list) {
        // Sorts positions instead of products, since setProducts takes the table order and the
        // list order separately. The id breaks ties between equal names, because std::sort does
        // not keep equal elements in their former order.
        std::vector<std::uint32_t> order(list.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::tie(list[a].name, list[a].id) < std::tie(list[b].name, list[b].id);
        });
        return order;
    };
    ProductSearch search;
    ASSERT_TRUE(search.setProducts(entries(products), listOrder(products)));
    struct Step {
        const char* query;
        std::unordered_set<std::string> categories;
    };
    // The order of the steps matters, as each starts from what the previous one left behind.
    // Queries grow letter by letter, shrink again, switch category under the same text, reach a
    // query with no match ("tim" in drinks) and then jump to unrelated text. Sorting or merging
    // steps would lose those transitions.
    const std::vector<Step> steps{{"i", {}},
                                  {"it", {}},
                                  {"ite", {}},
                                  {"item", {}},
                                  {"ite", {}},
                                  {"it", {}},
                                  {"i", {}},
                                  {"", {}},
                                  {"t", {"tins"}},
                                  {"ti", {"tins"}},
                                  {"tin", {}},
                                  {"ti", {}},
                                  {"ti", {"drinks"}},
                                  {"tim", {"drinks"}},
                                  {"s", {"grains"}},
                                  {" SU ", {}},
                                  {"\u00e9", {}},
                                  {"\u00e9p", {}},
                                  {"tem", {"tins", "drinks"}},
                                  {"item", {"tins"}}};
    // Round 0 runs on an untouched snapshot, round 1 patches after each step, and round 2 runs on
    // a new snapshot that follows those patches.
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.query) + " round " + std::to_string(round));
            // A new search has no earlier results to build on, so it serves as the reference
            // answer. It is loaded from the current snapshot, patches included, and the list order
            // from products still fits because patches change neither names nor ids nor positions.
            ProductSearch fresh;
            ASSERT_TRUE(
                fresh.setProducts(std::vector<CatalogueEntry>(search.snapshot()->begin(), search.snapshot()->end()),
                                  listOrder(products)));
            EXPECT_EQ(search.matchingInListOrder(step.query, step.categories),
                      fresh.matchingInListOrder(step.query, step.categories));
            if (round == 1) {
                // A sale between keystrokes changes no text a query finds.
                Product sold = (*search.snapshot())[0].product();
                // Taking one from the current stock makes each patch a real change. It comes after
                // the comparison, so the next step has to search with kept results that were made
                // before the patch.
                sold.stockOnHand -= 1;
                ASSERT_TRUE(search.patchProducts({CatalogueEntry(sold)}));
            }
        }
        if (round == 2) break;
        // A new snapshot with other names.
        products[0].name = round == 0 ? "Gari" : "Item gari";
        products[2].name = round == 0 ? "Item tinned fish" : "Tinned fish";
        ASSERT_TRUE(search.setProducts(entries(products), listOrder(products)));
    }
}

// A screen keeping a figure per product asks which positions patches changed since it last looked; a record that
// no longer reaches back, or a new snapshot, sends it back to the whole list.
TEST(ProductSearch, PatchedPositionsSinceAGeneration) {
    ProductSearch search;
    ASSERT_TRUE(
        search.setProducts({partsProduct("1", "Banana"), partsProduct("2", "Gari"), partsProduct("3", "Milk")}));
    const long long start = search.generation();
    // An empty list means that nothing was patched since then. It differs from nullopt, which
    // means that the question cannot be answered by position.
    EXPECT_EQ(search.patchedSince(start), std::vector<int>{});
    // Sets the stock to an absolute figure rather than subtracting from it, so a call can also
    // write the value already held, as a later step does on purpose.
    const auto sell = [&](int position, std::int64_t stock) {
        Product sold = (*search.snapshot())[std::size_t(position)].product();
        sold.stockOnHand = stock;
        ASSERT_TRUE(search.patchProducts({CatalogueEntry(sold)}));
    };
    sell(2, 5);
    const long long afterMilk = search.generation();
    sell(0, 4);
    sell(2, 3);
    search.visible("an", kAllCategories);  // bumps the generation without a patch
    // Position 2 was patched twice but is listed once, and the positions come in ascending order,
    // not in the order of the sales. Counting from afterMilk gives the same list, because position
    // 2 was sold again after it.
    EXPECT_EQ(search.patchedSince(start), (std::vector<int>{0, 2}));
    EXPECT_EQ(search.patchedSince(afterMilk), (std::vector<int>{0, 2}));
    EXPECT_EQ(search.patchedSince(search.generation()), std::vector<int>{});
    // A patch that changes nothing records nothing.
    const long long now = search.generation();
    // The patch is still accepted and returns true, yet position 1 must not be reported, since its
    // stock is the same as before.
    sell(1, (*search.snapshot())[1].stockOnHand);
    EXPECT_EQ(search.patchedSince(now), std::vector<int>{});

    // Thousands of sales later the oldest are forgotten; the newest still answer.
    for (int i = 0; i < 5000; ++i) sell(i % 3, i);
    EXPECT_EQ(search.patchedSince(start), std::nullopt);
    const long long recent = search.generation();
    sell(1, 77);
    EXPECT_EQ(search.patchedSince(recent), std::vector<int>{1});
    // A generation this search never had, and any after a new snapshot, are not answered by position.
    EXPECT_EQ(search.patchedSince(search.generation() + 1), std::nullopt);
    ASSERT_TRUE(search.setProducts({partsProduct("4", "Kenkey")}));
    // The same generation was answered just above. After a new snapshot the old positions may name
    // other products, so the caller must read the whole list again.
    EXPECT_EQ(search.patchedSince(recent), std::nullopt);
}

// The category keys come with the search keys, so a catalogue read beside the screen brings them along: "All" and
// each category of the snapshot once, in code-unit order, kept by a patch and made again with a new snapshot.
TEST(ProductSearch, CategoryKeysFollowTheSnapshot) {
    const auto inCategory = [](const std::string& id, const std::string& category) {
        Product p = partsProduct(id, "Item " + id);
        p.categoryId = category;
        return p;
    };
    ProductSearch search;
    // Before any products are loaded the list already holds the "All" key, so a caller has
    // something to show for an empty catalogue.
    EXPECT_EQ(search.categoryKeys(), std::vector<std::string>{kAllCategories});
    // Covers a category used twice and one whose id is itself "All"; both must appear once.
    // Capitals sort before small letters, so "Zobo" comes ahead of "drinks", and the accented key
    // comes last.
    ASSERT_TRUE(search.setProducts({inCategory("1", "drinks"), inCategory("2", "Zobo"), inCategory("3", "drinks"),
                                    inCategory("4", "\u00e9pices"), inCategory("5", "All")}));
    const std::vector<std::string> all{"All", "Zobo", "drinks", "\u00e9pices"};
    EXPECT_EQ(search.categoryKeys(), all);
    // The free function, working from the snapshot alone, must agree with the keys that the search
    // keeps.
    EXPECT_EQ(categoryKeysOf(*search.snapshot()), all);
    Product sold = (*search.snapshot())[0].product();
    sold.stockOnHand = 1;
    ASSERT_TRUE(search.patchProducts({CatalogueEntry(sold)}));
    EXPECT_EQ(search.categoryKeys(), all);
    // The keys are built again rather than added to, so categories that no longer have a product
    // disappear.
    ASSERT_TRUE(search.setProducts({inCategory("1", "drinks")}));
    EXPECT_EQ(search.categoryKeys(), (std::vector<std::string>{"All", "drinks"}));
}

TEST(CategoryFilter, VisibleKeys) {
    std::vector<std::string> seven{"All", "a", "b", "c", "d", "e", "f"};
    // Seven keys, "All" included, is the most that is shown. Seven pass unchanged, and an eighth
    // is cut off.
    EXPECT_EQ(visibleCategoryKeys(seven, "All"), seven);
    std::vector<std::string> eight = seven;
    eight.push_back("g");
    EXPECT_EQ(visibleCategoryKeys(eight, "All").size(), 7u);
    std::vector<std::string> twelve{"All", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "z"};
    // The selected category must stay in view even when it lies past the cut. It moves to just
    // after "All", and the others fill the five remaining places in order, so "f" and later keys
    // drop out.
    EXPECT_EQ(visibleCategoryKeys(twelve, "z"), (std::vector<std::string>{"All", "z", "a", "b", "c", "d", "e"}));
}

TEST(SellLayout, Breakpoints) {
    struct Case {
        int width;
        bool stacked;
        int basket;
    };
    // The widths sit on both sides of each step: stacking ends at 998, and the basket widens at
    // 1280 and again at 1700. Moving a breakpoint by one pixel fails a row.
    for (const auto& c : std::vector<Case>{{997, true, 390},
                                           {998, false, 390},
                                           {1279, false, 390},
                                           {1280, false, 410},
                                           {1699, false, 410},
                                           {1700, false, 430}}) {
        const auto layout = SellPageLayout::forSize(c.width, 768);
        EXPECT_EQ(layout.stacked, c.stacked) << c.width;
        EXPECT_EQ(layout.basketWidth, c.basket) << c.width;
    }
    // The basket height does not simply scale with the page: halving the height from 1000 to 500
    // takes it from 400 to 280, not to 200.
    EXPECT_EQ(SellPageLayout::forSize(900, 1000, 40).basketHeight, 400);
    EXPECT_EQ(SellPageLayout::forSize(900, 500, 40).basketHeight, 280);
    // Only the height differs between these two calls, so compact items depend on it here and not
    // on the width.
    EXPECT_TRUE(SellPageLayout::forSize(1366, 700).compactItems);
    EXPECT_FALSE(SellPageLayout::forSize(1366, 800).compactItems);
}

// A price is written whole on its card: a usual one at the role's size, a long one smaller.
TEST(ProductCardPrice, IsNeverCut) {
    // Measures with the text area of a real card cell, so a change to the cell size or its padding
    // is tested as well. Qt font metrics need a running QGuiApplication.
    const QRect cell(0, 0, ProductGridView::kCellWidth, ProductGridView::kRowHeight);
    const int width = ProductCardDelegate::textRect(cell).width();
    EXPECT_EQ(ProductCardDelegate::priceFont(ghs(12.5), width).pixelSize(),
              AppTypography::font(TextRole::bodyMedium, 600).pixelSize());
    // The measured width of the whole price must fit, which for the longest amounts is reached by
    // a smaller font and not by shortening the text.
    for (const double amount : {12.5, 1'234'567.89, 999'999'999.99}) {
        const QString price = ghs(amount);
        EXPECT_LE(QFontMetrics(ProductCardDelegate::priceFont(price, width)).horizontalAdvance(price), width)
            << price.toStdString();
    }
}

TEST(ProductGridColumns, ByWidth) {
    // The results fit one column for each full 172 pixels, held between 1 and 6: 344 gives exactly
    // 2 and 1032 exactly 6, while 171 still gives 1 and 2000 stays at 6.
    EXPECT_EQ(ProductGridView::columnsFor(171), 1);
    EXPECT_EQ(ProductGridView::columnsFor(1032), 6);
    EXPECT_EQ(ProductGridView::columnsFor(2000), 6);
    EXPECT_EQ(ProductGridView::columnsFor(344), 2);
}

TEST(CurrentSaleLayout, Modes) {
    const auto compact = CurrentSaleLayout::forHeight(700, 1.0, 3);
    EXPECT_TRUE(compact.compact);
    EXPECT_FALSE(compact.veryCompact);
    // The same height of 650 is used twice with 20 lines. It is tight at a factor of 1.0 but
    // neither compact nor dense at 1.5, so height alone does not decide the mode.
    const auto tight = CurrentSaleLayout::forHeight(650, 1.0, 20);
    EXPECT_TRUE(tight.tight);
    const auto large = CurrentSaleLayout::forHeight(650, 1.5, 20);
    EXPECT_FALSE(large.compact);
    EXPECT_FALSE(large.dense);
    // A height of 0 is taken as no limit rather than no room: nothing is compacted, and the
    // capacity equals the 20 lines passed in.
    const auto unbounded = CurrentSaleLayout::forHeight(0, 1.0, 20);
    EXPECT_FALSE(unbounded.compact);
    EXPECT_EQ(unbounded.capacity, 20);
}

TEST(CheckoutStatusTest, Rows) {
    EXPECT_EQ(CheckoutStatus::of(0, false, {}, 0).label, "Add an item before taking payment.");
    // Processing takes over the label even though a detail text is given. Without processing, the
    // next check expects that text as the detail, with its outer spaces trimmed.
    EXPECT_EQ(CheckoutStatus::of(1, true, "x", 7.5).label, QString::fromUtf8("Processing • GHS 7.50"));
    EXPECT_EQ(CheckoutStatus::of(1, false, " x ", 7.5).detail, "x");
    EXPECT_EQ(CheckoutStatus::of(1, false, {}, 7.5).tone, StatusTone::success);
}

TEST(PaymentActionModel, LabelsAndVisibleButtons) {
    PaymentActionInputs in;
    in.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::bankTransfer};
    in.defaultPaymentMethod = PaymentMethod::bankTransfer;
    // canCheckout has not been set, so the bar is locked. The default method leads the visible
    // buttons and the other enabled ones follow, whereas payments keeps its own fixed order, with
    // cash at 0, card at 2 and the other method at 4.
    auto m = PaymentActionModel::build(in);
    EXPECT_EQ(m.status, "Locked");
    EXPECT_EQ(m.helperText, "Add an item before taking payment.");
    ASSERT_EQ(m.visible.size(), 3u);
    EXPECT_EQ(m.visible[0].key, "payment-action-bank-transfer-button");
    EXPECT_EQ(m.visible[1].key, "payment-action-cash-button");
    EXPECT_EQ(m.visible[2].key, "payment-action-mobile-money-button");
    EXPECT_EQ(m.payments[0].label, "Add item first");
    // A method that is not enabled says that it is off, even while the basket is empty. Only
    // enabled methods ask for an item first.
    EXPECT_EQ(m.payments[2].label, "Card/POS off");
    // Three methods are enabled, so the split is held back here by the checkout and not by the
    // number of methods; the next case tests the reverse.
    EXPECT_FALSE(m.split.enabled);

    in.canCheckout = true;
    in.enabledPaymentMethods = {PaymentMethod::cash};
    in.defaultPaymentMethod = PaymentMethod::cash;
    m = PaymentActionModel::build(in);
    EXPECT_EQ(m.status, "Ready");
    EXPECT_EQ(m.payments[0].label, "Take cash");
    EXPECT_FALSE(m.split.enabled);
    EXPECT_EQ(m.split.tooltip, "Enable at least two payment methods to split a sale.");
    EXPECT_EQ(m.accessibleName, "Payment actions: Ready, starts with Cash");

    in.canCheckout = false;
    // The inputs carry over from the case above. With checkout off, a reason turns the status from
    // "Locked" to "Paused", and the helper text shows that reason in place of the advice to add an
    // item.
    in.sellActionBlockedReason = "Your operator account does not have Sell permission.";
    m = PaymentActionModel::build(in);
    EXPECT_EQ(m.status, "Paused");
    EXPECT_EQ(m.payments[0].label, "Payment paused");
    EXPECT_EQ(m.helperText, "Your operator account does not have Sell permission.");

    in = {};
    in.isProcessing = true;
    in.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::mobileMoney};
    // The method key in the cue ties the progress label to the cash button. The helper text is the
    // bar's own wording, not the message from the cue.
    in.cue = {.type = CashierSellFlowCueType::checkoutStarted, .message = "Checkout started", .methodKey = "cash"};
    m = PaymentActionModel::build(in);
    EXPECT_EQ(m.payments[0].label, "Taking cash...");
    EXPECT_FALSE(m.payments[0].enabled);
    EXPECT_EQ(m.helperText, "Payment is paused while this action finishes.");

    in = {};
    in.canCheckout = true;
    in.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::other};
    in.defaultPaymentMethod = PaymentMethod::other;
    // The spaces around the label must be trimmed wherever it is shown, both as the default
    // method's name and on its button.
    in.otherMethodLabel = " Voucher ";
    in.cue = {.type = CashierSellFlowCueType::checkoutFailed, .message = "x"};
    m = PaymentActionModel::build(in);
    EXPECT_EQ(m.defaultMethodLabel, "Voucher");
    EXPECT_EQ(m.payments[4].label, "Voucher");
    EXPECT_EQ(m.helperText, "Payment did not finish. Basket remains open; retry or ask a manager.");
    // More holds the two hidden payments and the last receipt; only enabled ones are counted.
    EXPECT_EQ(m.more.size(), 3u);
    // None of the entries under More is enabled in this state, so the label carries no number.
    EXPECT_EQ(m.moreLabel, "More");
}

}  // namespace
}  // namespace pos
