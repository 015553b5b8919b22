/*
 * Checks both ends of a transaction run through the repository: one that throws is rolled back and
 * its error reaches the caller, and one that returns is committed.
 */
#include "data_local/repository/pos_repository.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

TEST(PosRepository, TransactionsReachTheStoreAndTheirErrorsComeBackUnchanged) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    try {
        fixture.repository().runInImmediateTransaction([&] {
            // Inserted before the throw, so that the rollback has a row to undo.
            db.exec("INSERT INTO categories (id, name) VALUES ('c1', 'Drinks')");
            throw StateError("Category refused.");
        });
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Category refused.");
    }
    fixture.repository().runInImmediateTransaction(
        [&] { db.exec("INSERT INTO categories (id, name) VALUES ('c2', 'Food')"); });
    EXPECT_EQ(db.execAndGet("SELECT group_concat(id) FROM categories").getString(), "c2");
}

}  // namespace
}  // namespace pos
