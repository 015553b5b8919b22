/*
 * Runs the unit type and category commands of the catalogue against a fixture and checks what each
 * one leaves: the status text, the queued sync tasks and the audit events. Most tests first save
 * or add what they need, then try an edit or a delete that must be refused, and compare the whole
 * message. The lookups at the top read the catalogue's current lists, so a record fetched before a
 * command is a copy from that moment. The steps within a test build on one another and can't be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include "core_domain/text.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::CatalogueFixture;

// Returns a copy, or nullopt when no unit has exactly this id. The tests dereference the result
// where the unit must exist and check it for emptiness after a delete.
std::optional<UnitType> unitType(CatalogueFixture& f, const std::string& id) {
    for (const UnitType& u : f.catalogue().unitTypes())
        if (u.id == id) return u;
    return std::nullopt;
}

// The id is compared as written, so callers pass the stored form: "snacks" for a category saved as
// "Snacks".
std::optional<Category> category(CatalogueFixture& f, const std::string& id) {
    for (const Category& c : f.catalogue().categories())
        if (c.id == id) return c;
    return std::nullopt;
}

TEST(UnitTypesAndCategories, SaveRefusals) {
    CatalogueFixture f;
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateUnitType(std::nullopt, "box", true, std::nullopt)));
    EXPECT_EQ(f.status(), "Unit type added: box");
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Soft Drinks", std::nullopt)));
    EXPECT_EQ(f.status(), "Category added: Soft Drinks");
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Snacks", std::nullopt)));

    // The command is a callable rather than a ready task, so each task is created only when the
    // loop reaches it, after the status of the one before has been compared.
    struct Case {
        std::function<QCoro::Task<bool>()> command;
        std::string status;
    };
    Catalogue& c = f.catalogue();
    // Each case breaks a different rule. "Box" and "Soft-Drinks" come to the ids already taken by
    // "box" and "Soft Drinks"; "***" has text but yields no id, while blanks fail earlier as a
    // missing name. With "snacks" given as the id, the record exists, so the clash is found by
    // name instead. "Crisps" is a free name, which leaves the stale fingerprint as the only reason
    // to refuse.
    const std::vector<Case> cases = {
        {[&] { return c.saveOrUpdateUnitType(std::nullopt, "Box", true, std::nullopt); },
         "Unit type save failed: Bad state: Unit type already exists: box. Rename the existing unit instead."},
        {[&] { return c.saveOrUpdateUnitType(std::nullopt, "***", true, std::nullopt); },
         "Unit type save failed: Bad state: Unit type name must include a letter or number."},
        {[&] { return c.saveOrUpdateUnitType(std::nullopt, "  ", true, std::nullopt); },
         "Unit type save failed: Bad state: Unit type name is required."},
        {[&] { return c.saveOrUpdateCategory(std::nullopt, "Soft-Drinks", std::nullopt); },
         "Category save failed: Bad state: Category already exists: Soft Drinks. Rename the existing category "
         "instead."},
        {[&] { return c.saveOrUpdateCategory("snacks", "soft drinks", std::nullopt); },
         "Category save failed: Bad state: Category name already exists: Soft Drinks."},
        {[&] { return c.saveOrUpdateCategory("gone", "Gone", std::nullopt); },
         "Category save failed: Bad state: Category no longer exists. Refresh Catalog before trying again."},
        {[&] { return c.saveOrUpdateCategory("snacks", "Crisps", "stale"); },
         "Category save failed: Bad state: Category changed while this editor was open. Review the latest value "
         "before saving again."},
    };
    for (const Case& cs : cases) {
        EXPECT_FALSE(f.run(cs.command()));
        EXPECT_EQ(f.status(), cs.status);
    }
    // Only the three saves at the start have queued anything: two categories and one unit type. A
    // refused command that still queued a task would raise these counts.
    EXPECT_EQ(f.tasksOf("category").size(), 2u);
    EXPECT_EQ(f.tasksOf("unit_type").size(), 1u);
}

TEST(UnitTypesAndCategories, EditsKeepIdsAndTheServiceStaysUntracked) {
    CatalogueFixture f;
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Snacks", std::nullopt)));
    const std::string fingerprint = Catalogue::categoryEditFingerprint(*category(f, "snacks"));
    // Changing only the case gives a name that matches the record's own label. It passes because
    // the name check leaves out the entry being edited.
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory("snacks", "SNACKS", fingerprint)));
    EXPECT_EQ(f.status(), "Category updated: SNACKS");
    EXPECT_EQ(category(f, "snacks")->name, "SNACKS");
    // The pending create and the edit become one create task.
    const std::vector<SyncTask> tasks = f.tasksOf("category");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].operation, SyncOperation::create);
    // No fingerprint skips the comparison.
    EXPECT_TRUE(f.run(f.catalogue().saveOrUpdateCategory("snacks", "Snacks", std::nullopt)));

    // Asks for stock tracking with true, yet the unit must stay untracked: the rule goes by the id
    // "service", which the new name "Labour" does not change.
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateUnitType("service", "Labour", true, std::nullopt)));
    EXPECT_EQ(unitType(f, "service")->name, "Labour");
    EXPECT_FALSE(unitType(f, "service")->isStockTrackedByDefault);
    EXPECT_EQ(f.auditEventsOf("unit_type.updated").size(), 1u);
}

TEST(UnitTypesAndCategories, DeletesRefusedWhileUsedOrBuiltIn) {
    CatalogueFixture f;
    // The two spellings must count as one unit, which is why the refusal below says 2 products and
    // not 1.
    f.addProduct("a", 5, 1, std::nullopt, [](Product& p) { p.customUnitTypeName = "kg"; });
    f.addProduct("b", 5, 1, std::nullopt, [](Product& p) { p.customUnitTypeName = "KG"; });
    EXPECT_FALSE(f.run(f.catalogue().deleteUnitType(*unitType(f, "kg"))));
    EXPECT_EQ(f.status(), "Unit type delete failed: Bad state: Move 2 product(s) out of kg before deleting it.");
    // No product uses the service unit here, so the check for use passes and the built-in rule is
    // the one that answers.
    EXPECT_FALSE(f.run(f.catalogue().deleteUnitType(*unitType(f, "service"))));
    EXPECT_EQ(f.status(), "Unit type delete failed: Bad state: Built-in unit types cannot be deleted.");

    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateUnitType(std::nullopt, "Crate", true, std::nullopt)));
    ASSERT_TRUE(f.run(f.catalogue().deleteUnitType(*unitType(f, "crate"))));
    EXPECT_EQ(f.status(), "Unit type deleted: Crate");
    EXPECT_FALSE(unitType(f, "crate"));
    // The create never left the till: the delete supersedes it.
    const std::vector<SyncTask> tasks = f.tasksOf("unit_type");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].operation, SyncOperation::delete_);
    // A record built by hand stands for an editor that still shows the deleted unit. Only its id
    // has to match a stored entry, and none does any more.
    EXPECT_FALSE(f.run(f.catalogue().deleteUnitType(UnitType{.id = "crate", .name = "Crate"})));
    EXPECT_EQ(f.status(),
              "Unit type delete failed: Bad state: Unit type no longer exists. Refresh Catalog before trying again.");
}

TEST(UnitTypesAndCategories, CategoryDeleteCountsProductsOfTheSameCatalogueId) {
    CatalogueFixture f;
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Drinks", std::nullopt)));
    // A product written elsewhere with the id in another form still belongs to the category.
    f.addProduct("a", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "Drinks"; });
    EXPECT_FALSE(f.run(f.catalogue().deleteCategory(*category(f, "drinks"))));
    EXPECT_EQ(f.status(), "Category delete failed: Bad state: Move 1 product(s) out of Drinks before deleting it.");
    // Writes product "a" again under another category, so that no product counts for Drinks and
    // the same delete now goes through.
    f.addProduct("a", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "general"; });
    ASSERT_TRUE(f.run(f.catalogue().deleteCategory(*category(f, "drinks"))));
    EXPECT_EQ(f.status(), "Category deleted: Drinks");
    EXPECT_EQ(f.auditEventsOf("category.deleted").size(), 1u);
}

TEST(UnitTypesAndCategories, RefusalsNeedProductEditAndAreAudited) {
    CatalogueFixture f;
    // Selling is the one permission granted, so the save must stop at the product edit check and
    // leave one denial in the audit trail.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Snacks", std::nullopt)));
    EXPECT_EQ(f.status(), "Category save failed: Bad state: Category save requires Product edit permission");
    EXPECT_EQ(f.auditEventsOf("access.denied").size(), 1u);

    // The cashier still lacks the edit permission, but the status speaks of the pause: the busy
    // check comes before the command's body, where permissions are checked. The wording is
    // "removal" here, not "delete".
    f.internals().setBusy(true);
    EXPECT_FALSE(f.run(f.catalogue().deleteCategory(Category{.id = "general"})));
    EXPECT_EQ(f.status(), "Category removal paused while another action finishes.");
    f.internals().setBusy(false);
}

}  // namespace
}  // namespace pos
