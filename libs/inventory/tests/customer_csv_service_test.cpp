/*
 * Checks customer lists as CSV text in both directions: customers written out, text parsed into
 * drafts, and the messages given for bad input. Export and parse are tested apart and then as a
 * round trip, which must return the same field values. Field rules are tried directly on drafts,
 * and later through parsing, where the same kind of message gains a row number. Problems with the
 * whole file give errors and no drafts, while a bad row leaves its neighbours usable.
 */
#include "inventory/customer_csv_service.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

using CustomerMessages = std::vector<std::string>;

Customer customer(std::string name, std::optional<std::string> phone = {}, std::optional<std::string> email = {},
                  std::optional<std::string> address = {}, std::optional<std::string> notes = {}) {
    // Braced initialisers run in order, so id copies the name before the later initialiser moves
    // it away.
    return Customer{.id = "c-" + name,
                    .storeId = "s1",
                    .name = std::move(name),
                    .phone = std::move(phone),
                    .email = std::move(email),
                    .address = std::move(address),
                    .notes = std::move(notes)};
}

TEST(CustomerCsv, TemplateAndExport) {
    EXPECT_EQ(CustomerCsvService::templateCsv(), "name,phone,email,address,notes\n");
    const std::string csv = CustomerCsvService::exportCustomers({
        customer("Ama \"Auntie\" Mensah", "+233201234567", "ama@example.com", "Accra, Osu", "pays\nFridays"),
        customer("=HYPERLINK(\"x\")", std::nullopt, "@handle", std::nullopt, "-5"),
    });
    // The header is bare while data cells are quoted, with inner quotes doubled and line breaks
    // kept as they are. Cells starting with "=", "+" or "@" gain an apostrophe, but the plain
    // negative number "-5" does not. A missing value is written as an empty quoted cell.
    EXPECT_EQ(csv,
              "name,phone,email,address,notes\n"
              "\"Ama \"\"Auntie\"\" Mensah\",\"'+233201234567\",\"ama@example.com\",\"Accra, Osu\",\"pays\nFridays\"\n"
              "\"'=HYPERLINK(\"\"x\"\")\",\"\",\"'@handle\",\"\",\"-5\"\n");
}

TEST(CustomerCsv, ExportImportsBackWithoutTheGuard) {
    const std::vector<Customer> customers = {
        customer("Ama", "+233201234567", "ama@example.com", "Accra, Osu", "pays\nFridays\tcash"),
        customer("Kofi", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        customer("@work Kwame", "-", "k@x.gh", "'quoted' place", "=1+1"),
        // A value's own apostrophe before a formula lead was once taken for the guard and lost.
        customer("'=x", "'+233", "'@x", "''", "' -1"),
    };
    const CustomerCsvImportResult result =
        CustomerCsvService::parseCustomers(CustomerCsvService::exportCustomers(customers));
    ASSERT_EQ(result.errors, CustomerMessages{});
    // The size must match before the loop, which indexes drafts by the customer's position.
    ASSERT_EQ(result.drafts.size(), customers.size());
    for (std::size_t i = 0; i < customers.size(); ++i) {
        const Customer& c = customers[i];
        // Absent fields must come back as absent, not as empty strings, because the draft
        // comparison tells the two apart; Kofi's row covers this.
        EXPECT_EQ(result.drafts[i], (CustomerCsvDraft{c.name, c.phone, c.email, c.address, c.notes})) << c.name;
    }
}

TEST(CustomerCsv, FieldRules) {
    // 232 letters, three control characters and the five of "more." make exactly 240, so this one
    // note shows that the limit is inclusive and that notes may hold carriage returns, line feeds
    // and tabs. An address with a line feed is refused below.
    const std::string note240 = std::string(232, 'n') + "\r\n\tmore.";
    struct Case {
        CustomerCsvDraft draft;
        // Messages are compared in order, and a field gives one at most here: 120 letters plus a
        // control character is 121 long and reports the length alone. Several bad fields report in
        // column order, as the last case shows. The two-byte letter with 119 others is 121 bytes
        // but 120 units, so it passes. "A\x01" is split from "b" because a hex escape would
        // otherwise take the b as another digit.
        CustomerMessages messages;
    } cases[] = {
        {{.name = "Ama", .notes = note240}, {}},
        {{.name = "  "}, {"Customer name is required."}},
        {{.name = std::string(121, 'a')}, {"Customer name must be 120 characters or fewer."}},
        {{.name = std::string(120, 'a') + "\x01"}, {"Customer name must be 120 characters or fewer."}},
        {{.name = "A\x01"
                  "b"},
         {"Customer name contains unsupported control characters."}},
        {{.name = "\xc3\xa9" + std::string(119, 'a')}, {}},  // lengths count UTF-16 units, not bytes
        {{.name = "A", .phone = std::string(41, '1')}, {"Phone must be 40 characters or fewer."}},
        {{.name = "A", .phone = "024\x7f"}, {"Phone contains unsupported control characters."}},
        {{.name = "A", .email = "ama@example.com"}, {}},
        {{.name = "A", .email = "ama @example.com"}, {"Email must contain @ and no spaces."}},
        {{.name = "A", .email = "ama.example.com"}, {"Email must contain @ and no spaces."}},
        {{.name = "A", .email = std::string(115, 'e') + "@x.com"}, {"Email must be 120 characters or fewer."}},
        {{.name = "A", .email = "a@b\x1f"}, {"Email contains unsupported control characters."}},
        {{.name = "A", .address = std::string(181, 'x')}, {"Address must be 180 characters or fewer."}},
        {{.name = "A", .address = "Osu\nAccra"}, {"Address contains unsupported control characters."}},
        {{.name = "A", .notes = std::string(241, 'n')}, {"Note must be 240 characters or fewer."}},
        {{.name = "A", .notes = "a\vb"}, {"Note contains unsupported control characters."}},
        {{.name = "", .phone = "\x02", .notes = "a\vb"},
         {"Customer name is required.", "Phone contains unsupported control characters.",
          "Note contains unsupported control characters."}},
    };
    for (const auto& c : cases) EXPECT_EQ(CustomerCsvService::validateDraft(c.draft), c.messages) << c.draft.name;
}

TEST(CustomerCsv, WholeFileProblems) {
    struct Case {
        // Lines holding nothing but blanks and commas count as empty. Missing columns are listed
        // in template order and duplicates by their first appearance, ignoring case; two blank
        // headings count as a duplicate with an empty name. Header problems come before the check
        // for rows, so "phone,email" alone does not also report that there are no customers. An
        // unknown column such as x is no error.
        std::string text;
        CustomerMessages errors;
    } cases[] = {
        {"", {"Customer list is empty."}},
        {"\n , \n\n", {"Customer list is empty."}},
        {"name,phone,email,address,notes\n\"Ama", {"Customer list contains an unterminated quoted field."}},
        {"name,phone,email,address,notes\n", {"Customer list contains no customer rows."}},
        {"name,phone,email,address\nAma,,,\n", {"Missing required customer-list column(s): notes."}},
        {"phone,email\n", {"Missing required customer-list column(s): name, address, notes."}},
        {"name,phone,email,address,notes,,\nAma,,,,,,\n", {"Duplicate customer-list column(s): ."}},
        {"name,phone,Name,email,address,notes,phone,x\n", {"Duplicate customer-list column(s): name, phone."}},
        {"name,email,email\n",
         {"Missing required customer-list column(s): phone, address, notes.",
          "Duplicate customer-list column(s): email."}},
    };
    for (const auto& c : cases) {
        const auto result = CustomerCsvService::parseCustomers(c.text);
        EXPECT_EQ(result.errors, c.errors) << c.text;
        EXPECT_TRUE(result.drafts.empty()) << c.text;
    }
}

TEST(CustomerCsv, RowsAreNumberedWithoutBlankLinesAndBadRowsGiveNoDraft) {
    // The header is found after a blank line and despite a byte order mark, and its names match in
    // any order, case or padding. Counting it as row 1 and skipping blank lines makes the "hello"
    // line row 3, though it is the fifth line of the text.
    const auto result = CustomerCsvService::parseCustomers(
        "\n\xEF\xBB\xBF Notes , NAME ,Phone,email,address,extra\n"
        "Called on Mondays,Ama,,,,ignored\n"
        "\n"
        "hello,,'+233 20,not-an-email,,\n"
        ",'Tis Kofi,'0244,, Osu ,\n");
    EXPECT_EQ(result.errors,
              (CustomerMessages{"Row 3: customer name is required.", "Row 3: email must contain @ and no spaces."}));
    // Rows 2 and 4 survive around the bad row; checking the count first keeps the indexing below
    // in range.
    ASSERT_EQ(result.drafts.size(), 2u);
    EXPECT_EQ(result.drafts[0], (CustomerCsvDraft{.name = "Ama", .notes = "Called on Mondays"}));
    // An apostrophe before ordinary text is part of the value.
    EXPECT_EQ(result.drafts[1], (CustomerCsvDraft{.name = "'Tis Kofi", .phone = "'0244", .address = "Osu"}));
}

}  // namespace
}  // namespace pos
