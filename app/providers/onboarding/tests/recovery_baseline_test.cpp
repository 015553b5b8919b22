/*
 * Applies lists of cloud recovery items to new temporary stores and checks both the report's
 * counts and the rows that are left. A test builds an item as a payload inside an envelope with
 * the chosen branch's scope, hands it to a store that runs the applier in one transaction, and
 * reads the result back through the repository. One test applies a longer list in steps, with the
 * event loop running in between, and compares its tables with those of a single run. State is
 * shared only within one store object: its database, its shop profile and the settings it was
 * given.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <functional>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/onboarding/recovery_baseline.h"
#include "providers/onboarding/tests/table_dump.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// Items built by item() carry these same tenant, store and branch ids, so they are in scope unless
// a case changes one, as with branch cb_2.
const CloudShopRecoveryOption kChosenBranch{.id = "ct_1:cs_1:cb_1",
                                            .tenantId = "ct_1",
                                            .organizationId = "org_1",
                                            .storeId = "cs_1",
                                            .branchId = "cb_1",
                                            .storeName = "Adwoa Provisions",
                                            .branchName = "Kumasi"};
// Expected as the device id of recovered products, settings and sales, whose payloads in these
// tests name no device of their own.
constexpr const char* kRecoveredDevice = "device_recovered_1";
constexpr const char* kRecoveredOwner = "owner_admin_recovered_1";

// A baseline applied to a fresh store, as the recovery's transaction does.
struct BaselineStore {
    test::TempStore temp;
    // The applier updates this profile in place: the store case reads the new name from here as
    // well as from the repository.
    StoreProfile store{.id = "cs_1", .name = "Adwoa Provisions", .currencyCode = "GHS", .countryCode = "GH"};
    // Stays empty until the applier calls adoptSettings, so a check must test it before reading
    // through it.
    std::optional<SystemSettings> adopted;

    // The applier refers back to this object through the callback's captured pointer and the
    // profile, so the object must stay in place and outlive it.
    CloudRecoveryBaseline baseline() {
        return CloudRecoveryBaseline({.repository = temp.repository(),
                                      .clock = temp.clock(),
                                      .option = kChosenBranch,
                                      .email = "owner@adwoa.example",
                                      .localDeviceId = kRecoveredDevice,
                                      .localOwnerId = kRecoveredOwner,
                                      .ownerUsername = "owner",
                                      .storeProfile = store,
                                      .adoptSettings = [this](const SystemSettings& s) { adopted = s; }});
    }
    // Applies the whole list in one transaction with a new applier, so whatever an applier
    // remembers between items lasts for one call. The report is declared outside the lambda to
    // carry the counts out of the transaction.
    CloudRecoveryBaselineReport apply(const std::vector<JsonMap>& items) {
        CloudRecoveryBaseline applier = baseline();
        CloudRecoveryBaselineReport report;
        temp.repository().runInImmediateTransaction([&] { report = applier.apply(items); });
        return report;
    }
    PosRepository& repository() { return temp.repository(); }
};

// Wraps a payload in an envelope that holds the scope; the payload itself gets no scope fields.
// The kind is passed on as written, so spellings such as "Stock-Movement" reach the applier
// unchanged. Callers add further envelope fields, such as deleted or entityId, to the result.
JsonMap item(const std::string& kind, const JsonMap& payload) {
    return JsonMap{{"entityType", kind}, {"tenantId", "ct_1"}, {"storeId", "cs_1"}, {"branchId", "cb_1"},
                   {"payload", payload}};
}

enum class Outcome { applied, skipped, malformed, unsupported };

// Meant for a report on a single item, where the four counters add up to 1. The expectation does
// not stop the function: with several counters set, the first in this order wins, and a report of
// zeros comes back as unsupported along with the failure.
Outcome outcomeOf(const CloudRecoveryBaselineReport& report) {
    EXPECT_EQ(report.applied + report.skipped + report.malformed + report.unsupported, 1);
    if (report.applied) return Outcome::applied;
    if (report.skipped) return Outcome::skipped;
    if (report.malformed) return Outcome::malformed;
    return Outcome::unsupported;
}

// Searches only the products listed for the recovered store and tenant, so a product saved under
// another scope counts as not found. Returns a copy that outlives the list.
std::optional<Product> productOf(PosRepository& repository, const std::string& id) {
    for (const Product& product : repository.listProducts({.storeId = "cs_1", .tenantId = "ct_1"})) {
        if (product.id == id) return product;
    }
    return std::nullopt;
}

// No scope is passed here, unlike in productOf; the id alone decides the match.
std::optional<UserAccount> userOf(PosRepository& repository, const std::string& id) {
    for (const UserAccount& account : repository.listUsers()) {
        if (account.id == id) return account;
    }
    return std::nullopt;
}

// Each case applies one item to a store of its own, compares the outcome and then, if it has a
// check, looks at what was written.
TEST(CloudRecoveryBaseline, EachItemEndsInOneOutcome) {
    // The dashed-kind case applies this movement without applying product p_1 first, and still
    // expects it to count as applied.
    const JsonMap movement = {{"id", "mv_1"}, {"productId", "p_1"}, {"occurredAt", "2024-02-01T08:00:00Z"},
                              {"quantityDelta", 4}, {"type", "restock"}};
    const JsonMap tea = {{"id", "p_1"}, {"name", "Tolvin Tea"}};
    const struct {
        const char* name;
        JsonMap item;
        Outcome outcome;
        // Left empty where the outcome alone says enough.
        std::function<void(BaselineStore&)> check;
    } cases[] = {
        {"deletion by operation", JsonMap{{"entityType", "gadget"}, {"operation", " Delete "}}, Outcome::skipped, {}},
        {"deletion flag", [&] { JsonMap i = item("product", tea); i["deleted"] = true; return i; }(), Outcome::skipped,
         {}},
        {"dashed kind", item("Stock-Movement", movement), Outcome::applied, {}},
        {"kind with a blank", item("stock movement", movement), Outcome::unsupported, {}},
        {"purchase", item("purchase", JsonMap{{"id", "po_1"}}), Outcome::unsupported, {}},
        {"another branch", [&] { JsonMap i = item("product", tea); i["branchId"] = "cb_2"; return i; }(),
         Outcome::skipped, {}},
        {"scope only in the payload, another branch",
         JsonMap{{"entityType", "product"}, {"payload", JsonMap{{"id", "p_1"}, {"name", "Tea"}, {"branch_id", "cb_9"}}}},
         Outcome::skipped, {}},
        {"no scope anywhere, item read as payload", JsonMap{{"entityType", "product"}, {"id", "p_2"}, {"name", "Zabo"}},
         Outcome::applied,
         [](BaselineStore& s) { EXPECT_TRUE(productOf(s.repository(), "p_2").has_value()); }},
        {"product without category",
         item("product", JsonMap{{"id", "p_3"}, {"name", "Sugar"}, {"unit", "Per Box"}, {"price", "12.50"},
                                 {"quantity", 3.9}, {"isAvailable", "inactive"}}),
         Outcome::applied,
         [](BaselineStore& s) {
             // The payload's values need converting: the text "12.50" becomes 12.5, a quantity of
             // 3.9 is cut to 3 and not rounded to 4, and "inactive" reads as false.
             const auto product = productOf(s.repository(), "p_3");
             ASSERT_TRUE(product.has_value());
             // A product that names no category is put into a fallback one, which must exist as a
             // row too; the category list below proves that it was created.
             EXPECT_EQ(product->categoryId, "recovered_uncategorized");
             // The unit "Per Box" is turned into the id per_box, while the unit type found below
             // keeps the original spelling as its name.
             EXPECT_EQ(product->customUnitTypeName, "per_box");
             EXPECT_DOUBLE_EQ(product->unitPrice, 12.5);
             EXPECT_EQ(product->stockOnHand, 3);
             EXPECT_FALSE(product->isAvailable);
             EXPECT_EQ(product->deviceId, kRecoveredDevice);
             const auto categories = s.repository().listCategories("cs_1", "ct_1");
             // Fatal, because the next line reads the first element.
             ASSERT_EQ(categories.size(), 1u);
             EXPECT_EQ(categories[0].name, "Recovered uncategorized");
             // Searches for the unit without counting the list, so other unit types in the store
             // do not matter.
             bool perBox = false;
             for (const UnitType& unit : s.repository().listUnitTypes("cs_1", "ct_1")) {
                 perBox = perBox || (unit.id == "per_box" && unit.name == "Per Box");
             }
             EXPECT_TRUE(perBox);
         }},
        {"product without name", item("product", JsonMap{{"id", "p_4"}}), Outcome::malformed, {}},
        {"81-character sign-in name", item("user", JsonMap{{"id", "u_1"}, {"username", std::string(81, 'k')}}),
         Outcome::malformed, {}},
        {"permissions as text",
         item("staff", JsonMap{{"id", "u_2"}, {"username", "kwame"}, {"permissions", "sell, refund, nope"}}),
         Outcome::applied,
         [](BaselineStore& s) {
             const auto user = userOf(s.repository(), "u_2");
             ASSERT_TRUE(user.has_value());
             // The text is split at the commas and the unknown word "nope" is dropped without
             // refusing the account.
             EXPECT_EQ(user->permissions, (std::set<StaffPermission>{StaffPermission::sell, StaffPermission::refund}));
             // The payload mentions neither activity nor a PIN: the account arrives inactive and
             // without a PIN hash.
             EXPECT_FALSE(user->isActive);
             EXPECT_FALSE(user->pinHash.has_value());
         }},
        {"staff named like the recovered owner", item("user", JsonMap{{"id", "u_3"}, {"username", " Owner "}}),
         Outcome::malformed, {}},
        {"staff without a sign-in name", item("user", JsonMap{{"id", "u_4"}, {"name", "Abena"}}), Outcome::applied,
         [](BaselineStore& s) {
             // Searching backwards from position 0 can match only at the start, so a result of 0
             // means that the name begins with "staff_". The sign-in name is generated, while the
             // payload's name becomes the display name.
             EXPECT_EQ(userOf(s.repository(), "u_4")->username.rfind("staff_", 0), 0u);
             EXPECT_EQ(userOf(s.repository(), "u_4")->displayName, "Abena");
         }},
        {"cash movement of 0",
         item("cash_movement", JsonMap{{"id", "cm_1"}, {"sessionId", "sh_1"}, {"operatorId", "u_2"},
                                       {"occurredAt", "2024-02-01T08:00:00Z"}, {"amount", 0}}),
         Outcome::malformed, {}},
        {"customer e-mail with a blank", item("customer", JsonMap{{"id", "c_1"}, {"name", "Efua"}, {"email", "efua b@x.io"}}),
         Outcome::malformed, {}},
        {"customer on credit",
         item("customer", JsonMap{{"id", "c_2"}, {"name", "Efua"}, {"creditEnabled", true}, {"creditLimitAmount", 500}}),
         Outcome::applied,
         [](BaselineStore& s) {
             // The customer is kept but the credit terms are not: the payload's enabled flag and
             // its limit of 500 come back as false and 0.
             const auto customer = s.repository().getCustomerById("c_2", {.storeId = "cs_1", .tenantId = "ct_1"});
             ASSERT_TRUE(customer.has_value());
             EXPECT_FALSE(customer->creditEnabled);
             EXPECT_EQ(customer->creditLimitAmount, 0);
         }},
        {"settings",
         item("settings", JsonMap{{"lanSyncEnabled", true}, {"lanHost", "192.168.1.20"}, {"lanPort", 47100},
                                  {"receiptPrinterName", "Counter printer"}, {"taxMode", "generic"}}),
         Outcome::applied,
         [](BaselineStore& s) {
             // The network sync values in the payload are dropped, while the printer name and tax
             // mode are taken over.
             ASSERT_TRUE(s.adopted.has_value());
             EXPECT_FALSE(s.adopted->lanSyncEnabled);
             EXPECT_FALSE(s.adopted->lanHost.has_value());
             EXPECT_FALSE(s.adopted->lanPort.has_value());
             EXPECT_EQ(s.adopted->receiptPrinterName, "Counter printer");
             EXPECT_EQ(s.adopted->taxMode, TaxMode::generic);
             // The payload has neither discount rules nor tax components: the rules come out empty
             // and the components fall back to the Ghana set.
             EXPECT_TRUE(s.adopted->discountRules.empty());
             EXPECT_EQ(s.adopted->taxComponents, SystemSettings::ghanaTaxComponents());
             EXPECT_EQ(s.adopted->deviceId, kRecoveredDevice);
         }},
        {"store", item("business", JsonMap{{"name", "Adwoa Provisions Ltd"}, {"currency", "ghs"}}), Outcome::applied,
         [](BaselineStore& s) {
             // The name and currency change in the shared profile, with "ghs" put into capitals.
             // The payload has no e-mail, so the profile gets the one handed to the applier.
             EXPECT_EQ(s.store.name, "Adwoa Provisions Ltd");
             EXPECT_EQ(s.store.currencyCode, "GHS");
             EXPECT_EQ(s.store.email, "owner@adwoa.example");
             EXPECT_EQ(s.repository().getStoreProfile()->name, "Adwoa Provisions Ltd");
         }},
    };
    // A new store for each case keeps rows such as p_1 or a sign-in name from influencing the
    // cases after it.
    for (const auto& c : cases) {
        BaselineStore store;
        EXPECT_EQ(outcomeOf(store.apply({c.item})), c.outcome) << c.name;
        // Calling an empty std::function would throw, so cases without a check are passed over
        // here.
        if (c.check) c.check(store);
        // A fatal assertion inside a check leaves only that lambda, and the loop goes on.
        // HasFailure covers the whole test so far, so the first "in case" message names the case
        // that failed first.
        if (::testing::Test::HasFailure()) ADD_FAILURE() << "in case: " << c.name;
    }
}

// Applies the same list once in one go and once in steps, and expects the same database from both.
TEST(CloudRecoveryBaseline, StepsLetTheEventLoopRunAndWriteWhatOneGoWrites) {
    // Comes first because the timer and the coroutine sleep below need Qt's event loop.
    test::qtApplication();
    constexpr int kStep = CloudRecoveryBaseline::kItemsPerStep;
    // The category leads the list because the products after it refer to it.
    std::vector<JsonMap> items = {item("category", JsonMap{{"id", "drinks"}, {"name", "Drinks"}})};
    // With the category and the two items added below, the list has 2 * kStep + 23 items, enough
    // for two full steps and a shorter third. A step of 100, for example, would give 223 items and
    // pauses at 100, 200 and 223.
    for (int i = 0; i < 2 * kStep + 20; ++i) {
        const std::string id = "k_" + std::to_string(i);
        // Every third item, from i = 0 on, is a customer and the others are products, so each step
        // writes to more than one table.
        items.push_back(i % 3 ? item("product", JsonMap{{"id", id}, {"name", "Kente " + id}, {"categoryId", "drinks"}})
                              : item("customer", JsonMap{{"id", id}, {"name", "Esi " + id}}));
    }
    // A product with an empty name and a kind that is not supported end the list, to show that
    // neither stops the run.
    items.push_back(item("product", JsonMap{{"id", "k_bad"}, {"name", ""}}));
    items.push_back(item("purchase", JsonMap{{"id", "po_1"}}));
    const int total = static_cast<int>(items.size());

    BaselineStore oneGo;
    const CloudRecoveryBaselineReport expected = oneGo.apply(items);

    BaselineStore stepped;
    // One entry for each pause: the items done so far and the size of the list.
    std::vector<std::pair<int, int>> pauses;
    // Counts the turns of the event loop taken while the write is under way.
    int turnsMidWrite = 0;
    // An interval of 0 makes the timer fire whenever the event loop gets a turn. The condition
    // leaves out turns before the first pause and after the last item.
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!pauses.empty() && pauses.back().first < total) ++turnsMidWrite;
    });
    turn.start();
    CloudRecoveryBaseline applier = stepped.baseline();
    // The steps suspend between items, so the transaction is an object held open across the
    // pauses, where apply() wraps a plain callback.
    SqliteLocalStore::HeldTransaction transaction(stepped.temp.store());
    const CloudRecoveryBaselineReport report =
        test::runTask(applier.applyInSteps(items, [&](int done, int all) -> QCoro::Task<void> {
            pauses.emplace_back(done, all);
            // Even a sleep of 0 ms goes through a timer, which hands control back to the event
            // loop and lets the turn timer fire.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }));
    // Commits before the tables are read by file path below, since another connection would not
    // see rows of an open transaction.
    transaction.commit();
    turn.stop();

    EXPECT_EQ(pauses, (std::vector<std::pair<int, int>>{{kStep, total}, {2 * kStep, total}, {total, total}}));
    // One turn at least for each of the pauses at kStep and 2 * kStep; the last pause has done
    // equal to total and is not counted.
    EXPECT_GE(turnsMidWrite, 2);
    EXPECT_EQ(report.applied, expected.applied);
    EXPECT_EQ(report.malformed, 1);
    EXPECT_EQ(report.unsupported, 1);
    // Compares whole tables, so a difference in a single stored value between the two runs fails
    // the test.
    EXPECT_EQ(test::dumpTables(stepped.temp.databasePath()), test::dumpTables(oneGo.temp.databasePath()));
}

// Sign-in names are compared without regard to capitals or outer blanks, and only with accounts
// written by the same recovery.
TEST(CloudRecoveryBaseline, SignInNamesAreCheckedAgainstWhatTheRecoveryWrote) {
    BaselineStore store;
    // An account of the shop this PC held before keeps its name; it does not block a recovered one.
    store.repository().saveUser(UserAccount{.id = "old_1", .username = "kwame", .displayName = "Kwame", .tenantId = "t_old",
                                            .storeId = "s_old", .isActive = false});
    // The first item takes the name, the second is refused because u_1 holds it, and the third is
    // accepted because an account does not clash with itself.
    const auto report = store.apply({item("user", JsonMap{{"id", "u_1"}, {"username", "Kwame"}}),
                                     item("user", JsonMap{{"id", "u_2"}, {"username", "kwame "}}),
                                     item("user", JsonMap{{"id", "u_1"}, {"username", "kwame"}, {"name", "Kwame A."}})});
    EXPECT_EQ(report.applied, 2);
    EXPECT_EQ(report.malformed, 1);
    // The repeated item updated the existing account.
    EXPECT_EQ(userOf(store.repository(), "u_1")->displayName, "Kwame A.");
    EXPECT_FALSE(userOf(store.repository(), "u_2").has_value());
}

// Builds a sale whose amounts agree: 2 units at 5 make a subtotal, total and payment of 10. The
// line and the payment take their ids from the sale's id and point back to it. There is no device
// id or sync time.
JsonMap cashSale(const std::string& id = "sale_1") {
    return JsonMap{{"id", id},
                   {"createdAt", "2024-03-01T10:00:00Z"},
                   {"operatorId", "u_2"},
                   {"status", "completed"},
                   {"subtotalAmount", 10},
                   {"totalAmount", 10},
                   {"lines", JsonMap::array({JsonMap{{"id", id + "_l1"}, {"saleId", id}, {"productId", "p_1"},
                                                     {"productName", "Tolvin Tea"}, {"quantity", 2}, {"unitPrice", 5}}})},
                   {"payments", JsonMap::array({JsonMap{{"id", id + "_p1"}, {"saleId", id}, {"method", "cash"},
                                                        {"amount", 10}}})}};
}

// Each case changes one aspect of a valid sale and expects it to be stored whole or not at all.
TEST(CloudRecoveryBaseline, RecoveredSalesPassStrictChecks) {
    using Change = std::function<void(JsonMap&)>;
    // Time stamps are not repaired: an impossible date, an offset of +00:00 and the fraction
    // .123000 are all refused. In the credit case 6 of the 10 is paid, which leaves 4 open, and
    // the sale is refused.
    const struct {
        const char* name;
        Change change;
        Outcome outcome;
    } cases[] = {
        {"canonical", [](JsonMap&) {}, Outcome::applied},
        {"30th of February", [](JsonMap& s) { s["createdAt"] = "2024-02-30T10:00:00Z"; }, Outcome::malformed},
        {"numeric offset", [](JsonMap& s) { s["createdAt"] = "2024-03-01T10:00:00+00:00"; }, Outcome::malformed},
        {"six digits of a whole millisecond", [](JsonMap& s) { s["createdAt"] = "2024-03-01T10:00:00.123000Z"; },
         Outcome::malformed},
        {"credit sale", [](JsonMap& s) { s["payments"][0]["amount"] = 6; }, Outcome::malformed},
        {"mobile money without reference", [](JsonMap& s) { s["payments"][0]["method"] = "mobileMoney"; },
         Outcome::malformed},
        {"mobile money with reference",
         [](JsonMap& s) {
             s["payments"][0]["method"] = "mobileMoney";
             s["payments"][0]["reference"] = "MM240301";
         },
         Outcome::applied},
        {"reference with a trailing blank",
         [](JsonMap& s) {
             // The reference is not trimmed on the way in, unlike sign-in names; the trailing
             // blank alone turns the accepted case above into a refused one.
             s["payments"][0]["method"] = "mobileMoney";
             s["payments"][0]["reference"] = "MM240301 ";
         },
         Outcome::malformed},
        {"refund with a positive quantity",
         [](JsonMap& s) {
             // All the amounts are turned to -10 so that they agree with each other; the line
             // still has a quantity of +2, which is what the case is about.
             s["originalSaleId"] = "sale_0";
             s["status"] = "refunded";
             s["subtotalAmount"] = -10;
             s["totalAmount"] = -10;
             s["payments"][0]["amount"] = -10;
         },
         Outcome::malformed},
        {"row and payload ids differ", [](JsonMap& s) { s["id"] = "sale_other"; }, Outcome::malformed},
        {"no payments", [](JsonMap& s) { s["payments"] = JsonMap::array(); }, Outcome::malformed},
    };
    for (const auto& c : cases) {
        BaselineStore store;
        JsonMap sale = cashSale();
        c.change(sale);
        JsonMap saleItem = item("sale", sale);
        // Set after the change, so the case that renames the payload to sale_other leaves the
        // envelope saying sale_1.
        saleItem["entityId"] = "sale_1";
        EXPECT_EQ(outcomeOf(store.apply({saleItem})), c.outcome) << c.name;
        // A refused sale must leave no row under this id.
        const auto stored = store.repository().getSaleById("sale_1", "cs_1", "ct_1");
        EXPECT_EQ(stored.has_value(), c.outcome == Outcome::applied) << c.name;
        if (stored && std::string(c.name) == "canonical") {
            // The payload's time has whole seconds and is written back with three digits of
            // milliseconds.
            EXPECT_EQ(stored->createdAt.toIso8601(), "2024-03-01T10:00:00.000Z");
            // Without a sync time in the payload, the sale's creation time stands in for it.
            EXPECT_EQ(stored->syncedAt, stored->createdAt);
            EXPECT_EQ(stored->deviceId, kRecoveredDevice);
        }
    }
}

// Applies one sale id four times: new, identical, with a later sync time and with other amounts.
TEST(CloudRecoveryBaseline, ARepeatedSaleIsStoredOnceAndOnlyALaterSyncTimeIsTakenOver) {
    BaselineStore store;
    JsonMap later = cashSale();
    later["syncedAt"] = "2024-03-02T08:00:00.000Z";
    // This sale agrees with itself, 2 units at 6 making 12 throughout, so it can be refused only
    // for differing from the stored sale of the same id.
    JsonMap otherAmount = cashSale();
    otherAmount["lines"][0]["unitPrice"] = 6;
    otherAmount["subtotalAmount"] = 12;
    otherAmount["totalAmount"] = 12;
    otherAmount["payments"][0]["amount"] = 12;

    const auto report =
        store.apply({item("sale", cashSale()), item("sale", cashSale()), item("sale", later), item("sale", otherAmount)});

    // The identical repeat and the later sync time count as applied, although the store still
    // holds one sale.
    EXPECT_EQ(report.applied, 3);
    EXPECT_EQ(report.malformed, 1);
    EXPECT_EQ(store.repository().listSales("cs_1", "ct_1").size(), 1u);
    const auto stored = store.repository().getSaleById("sale_1", "cs_1", "ct_1");
    ASSERT_TRUE(stored.has_value());
    // The first copy had its creation time, 1 March 10:00, as sync time; the third item moves it
    // to 2 March 08:00.
    EXPECT_EQ(stored->syncedAt->toIso8601(), "2024-03-02T08:00:00.000Z");
    EXPECT_DOUBLE_EQ(stored->totalAmount, 10);
}

}  // namespace
}  // namespace pos
