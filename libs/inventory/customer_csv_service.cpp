/*
 * Writes the customer list as CSV, reads it back into drafts, and holds the field rules that both
 * the editor and the import rely on. parseCustomers tokenizes the text, drops blank rows, checks
 * the header, then builds one draft per row and passes it to validateDraft. Trouble with the file
 * as a whole ends the parse early with no drafts. Trouble in one row only adds messages and skips
 * that row, so a result can carry drafts and errors together. Nothing is kept between calls.
 */
#include "inventory/customer_csv_service.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/csv/csv_tokenizer.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "inventory/csv_columns.h"

namespace pos {
namespace {

// The order here is also that of headerLine, of the cells in exportCustomers and of the positions
// in parseCustomers; a change has to be made in all of them.
constexpr std::array<std::string_view, 5> kCustomerColumns = {"name", "phone", "email", "address", "notes"};

std::string headerLine() { return "name,phone,email,address,notes\n"; }

// Counts UTF-16 units, so a character outside the basic plane, such as most emoji, uses two of the
// limit.
bool tooLong(const std::string& value, std::size_t limit) { return text::utf16Length(value) > limit; }

// Notes may hold tabs and line breaks; every other control character is refused.
bool hasNoteControlCharacters(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char ch) {
        // Without the cast, bytes of 0x80 and above could be negative where char is signed, and
        // accented letters in UTF-8 would be refused as control characters.
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    });
}

// The first rule a field breaks, if any.
void checkField(std::vector<std::string>& messages, const std::string& value, std::size_t limit,
                const std::string& label, bool (*hasControls)(std::string_view)) {
    if (tooLong(value, limit)) {
        messages.push_back(label + " must be " + std::to_string(limit) + " characters or fewer.");
    } else if (hasControls(value)) {
        messages.push_back(label + " contains unsupported control characters.");
    }
}

std::string withLowerFirstLetter(std::string message) {
    // Lets a message follow the row prefix: "Phone must be..." becomes "Row 3: phone must be...".
    // In ASCII a small letter lies 32 above its capital.
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] + 32);
    return message;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// Missing and repeated header names; either one refuses the file.
std::vector<std::string> customerHeaderErrors(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (std::string_view column : kCustomerColumns) {
        if (std::find(names.begin(), names.end(), column) == names.end()) missing.emplace_back(column);
    }
    std::vector<std::string> repeated;
    std::unordered_map<std::string, int> seen;
    for (const std::string& name : names) {
        // Testing for exactly 2 lists a name once, even when the header holds it three times or
        // more.
        if (++seen[name] == 2) repeated.push_back(name);
    }
    std::vector<std::string> errors;
    if (!missing.empty()) errors.push_back("Missing required customer-list column(s): " + joined(missing) + ".");
    if (!repeated.empty()) errors.push_back("Duplicate customer-list column(s): " + joined(repeated) + ".");
    return errors;
}

std::string cellValue(const csv::CsvRow& row, std::size_t column) {
    // A row shorter than the header reads as empty cells. Trimming comes first so that a guard
    // sits at the very start of the text when it is taken off.
    return column < row.size() ? csv::withoutSpreadsheetGuard(text::trim(row[column])) : std::string();
}

}  // namespace

std::string CustomerCsvService::templateCsv() { return headerLine(); }

std::string CustomerCsvService::exportCustomers(const std::vector<Customer>& customers) {
    std::string out = headerLine();
    for (const Customer& c : customers) {
        // An absent field is written as an empty cell, which parseCustomers turns back into an
        // absent one through trimToNull.
        const std::array<std::string, 5> cells = {c.name, c.phone.value_or(""), c.email.value_or(""),
                                                  c.address.value_or(""), c.notes.value_or("")};
        out += csv::joinRow(cells, csv::Quoting::always, csv::FormulaGuard::on);
        out.push_back('\n');
    }
    return out;
}

CustomerCsvImportResult CustomerCsvService::parseCustomers(std::string_view text) {
    CustomerCsvImportResult result;
    std::vector<csv::CsvRow> rows;
    try {
        rows = csv::tokenize(text, "Customer list contains an unterminated quoted field.");
    } catch (const FormatException& e) {
        result.errors.push_back(e.message());
        return result;
    }
    // Done before anything is counted, so rows.front() is the header even after leading blank
    // lines, and row numbers in messages leave blank lines out.
    rows.erase(std::remove_if(rows.begin(), rows.end(), isBlankCsvRow), rows.end());
    if (rows.empty()) {
        result.errors.emplace_back("Customer list is empty.");
        return result;
    }

    std::vector<std::string> names;
    for (std::string cell : rows.front()) {
        // Names is empty only for the first cell, the one place a byte order mark can stand. Left
        // in, it would keep "name" from matching.
        if (names.empty()) csv::removeByteOrderMark(cell);
        names.push_back(text::asciiLower(text::trim(cell)));
    }
    result.errors = customerHeaderErrors(names);
    // Stopping here is what lets the position search below assume that each required column exists
    // exactly once.
    if (result.hasErrors()) return result;
    if (rows.size() == 1) {
        result.errors.emplace_back("Customer list contains no customer rows.");
        return result;
    }

    // Positions follow the names, not the file's order: for "phone,name,email,address,notes" at[0]
    // is 1 and at[1] is 0. Additional columns are ignored.
    std::array<std::size_t, 5> at{};
    for (std::size_t k = 0; k < kCustomerColumns.size(); ++k) {
        at[k] = static_cast<std::size_t>(std::find(names.begin(), names.end(), kCustomerColumns[k]) - names.begin());
    }
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const csv::CsvRow& row = rows[i];
        const CustomerCsvDraft draft{.name = cellValue(row, at[0]),
                                     .phone = text::trimToNull(cellValue(row, at[1])),
                                     .email = text::trimToNull(cellValue(row, at[2])),
                                     .address = text::trimToNull(cellValue(row, at[3])),
                                     .notes = text::trimToNull(cellValue(row, at[4]))};
        const std::vector<std::string> messages = validateDraft(draft);
        for (const std::string& message : messages) {
            // The header counts as row 1, so the first customer row, at index 1, is reported as
            // "Row 2".
            result.errors.push_back("Row " + std::to_string(i + 1) + ": " + withLowerFirstLetter(message));
        }
        if (messages.empty()) result.drafts.push_back(draft);
    }
    return result;
}

std::vector<std::string> CustomerCsvService::validateDraft(const CustomerCsvDraft& draft) {
    // Trimmed again because a draft from the editor may not have passed through cellValue; limits
    // apply to the trimmed text.
    const std::string name = text::trim(draft.name);
    const std::string phone = text::trim(draft.phone.value_or(""));
    const std::string email = text::trim(draft.email.value_or(""));
    const std::string address = text::trim(draft.address.value_or(""));
    const std::string notes = text::trim(draft.notes.value_or(""));
    std::vector<std::string> messages;
    if (name.empty()) {
        messages.emplace_back("Customer name is required.");
    } else {
        checkField(messages, name, kMaxName, "Customer name", text::hasControlCharacters);
    }
    checkField(messages, phone, kMaxPhone, "Phone", text::hasControlCharacters);
    if (tooLong(email, kMaxEmail)) {
        // The limit is spelled out in this text, so it has to change together with kMaxEmail.
        messages.emplace_back("Email must be 120 characters or fewer.");
    } else if (!email.empty() && (email.find('@') == std::string::npos || text::containsWhitespace(email))) {
        messages.emplace_back("Email must contain @ and no spaces.");
    } else if (text::hasControlCharacters(email)) {
        messages.emplace_back("Email contains unsupported control characters.");
    }
    checkField(messages, address, kMaxAddress, "Address", text::hasControlCharacters);
    checkField(messages, notes, kMaxNotes, "Note", hasNoteControlCharacters);
    return messages;
}

}  // namespace pos
