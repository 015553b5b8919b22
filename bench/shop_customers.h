#pragma once

// The customers of a benchmark's shop: `count` of them with invented names, phones, some e-mails and addresses, and
// every receipt of the shop naming one of them, by id and by the name printed on the receipt. Bulk SQL in one
// transaction.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

namespace pos::bench {

// Invented names: 12 x 12 pairs and a number, so a search of a few letters keeps a share of the customers.
inline constexpr const char* kFirstNames =
    "('Ama'), ('Kofi'), ('Yaa'), ('Kwabena'), ('Esi'), ('Fiifi'), ('Akua'), ('Nana'), ('Adjoa'), ('Kojo'), "
    "('Afia'), ('Mawuli')";
inline constexpr const char* kLastNames =
    "('Asare'), ('Boateng'), ('Dzifa'), ('Ofori'), ('Tetteh'), ('Quaye'), ('Larbi'), ('Nyarko'), ('Agyei'), "
    "('Sowah'), ('Badu'), ('Kumi')";

inline void addCustomers(SQLite::Database& db, int count) {
    SQLite::Transaction transaction(db);
    db.exec("CREATE TEMP TABLE first_name (i INTEGER PRIMARY KEY, name TEXT); INSERT INTO first_name (name) VALUES " +
            std::string(kFirstNames));
    db.exec("CREATE TEMP TABLE last_name (i INTEGER PRIMARY KEY, name TEXT); INSERT INTO last_name (name) VALUES " +
            std::string(kLastNames));
    db.exec(
        "WITH RECURSIVE k(c) AS (SELECT 0 UNION ALL SELECT c + 1 FROM k WHERE c + 1 < " +
        std::to_string(count) +
        ") "
        "INSERT INTO customers (id, tenant_id, store_id, branch_id, device_id, name, phone, email, address, "
        "credit_enabled, credit_limit_amount, credit_terms_days, created_at, updated_at) "
        "SELECT printf('cust_%05d', c), 't1', 's1', 'b1', 'd1', "
        "(SELECT name FROM temp.first_name WHERE i = 1 + c % 12) || ' ' || "
        "(SELECT name FROM temp.last_name WHERE i = 1 + (c / 12) % 12) || ' ' || c, "
        "printf('024%07d', c), CASE WHEN c % 3 = 0 THEN printf('client%d@example.com', c) END, "
        "CASE WHEN c % 2 = 0 THEN 'Osu, Accra' END, c % 10 = 0, 500, 30, "
        "'2022-01-01T08:00:00.000Z', '2022-01-01T08:00:00.000Z' FROM k");
    // Receipts spread over the customers, by id and by the name printed on the receipt.
    db.exec("UPDATE sales SET customer_id = printf('cust_%05d', (rowid * 7919) % " + std::to_string(count) +
            "), customer_name = (SELECT name FROM customers WHERE id = printf('cust_%05d', (sales.rowid * 7919) % " +
            std::to_string(count) + "))");
    db.exec("DROP TABLE temp.first_name; DROP TABLE temp.last_name");
    transaction.commit();
}

}  // namespace pos::bench
