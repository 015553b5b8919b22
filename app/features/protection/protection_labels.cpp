/*
 * Turns sync states, record types, status lines and error texts into wording for shop staff, and
 * picks the tone that goes with a label. The functions keep no state between calls and work on
 * their arguments alone. safeSupportMessage starts from businessCloudSetupLabel, so a change to
 * that word table also changes what error texts say. The tone functions fall back to warning,
 * which makes an unknown label look like something to check, not like a success.
 */
#include "features/protection/protection_labels.h"

#include <array>
#include <cctype>
#include <regex>
#include <utility>

#include "core_domain/bounded_regex.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"

namespace pos::protection_text {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched word is
// not matched again. `from` must not be empty, since an empty text is found at every position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string shortProtectionDate(const DateTime& time) { return dayMonthTime(time); }

std::string businessCloudSetupLabel(std::string text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kWords = {{
        {"backend", "online service"},
        {"Backend", "Online service"},
        {"terminal", "device"},
        {"Terminal", "Device"},
        {"provisioning", "setup"},
        {"Provisioning", "Setup"},
        {"sync token", "sync permission"},
        {"Sync token", "Sync permission"},
        {"token", "permission"},
        {"Token", "Permission"},
    }};
    // The pairs run in table order and match by exact case, inside longer words too: "Backend
    // tokens" becomes "Online service permissions", while "BACKEND" stays as it is.
    for (const auto& [from, to] : kWords) replaceAll(text, from, to);
    return text;
}

StatusTone statusToneFromLabel(const std::string& label) {
    const std::string lower = text::asciiLower(label);
    for (std::string_view good : {"ok", "ready", "synced", "available"}) {
        if (contains(lower, good)) return StatusTone::success;
    }
    if (contains(lower, "fail") || contains(lower, "error")) return StatusTone::danger;
    return StatusTone::warning;
}

std::string syncStateLabel(SyncState state) {
    switch (state) {
        case SyncState::failed:
            return "Failed";
        case SyncState::pending:
            return "Waiting";
        case SyncState::syncing:
            return "Sending";
        case SyncState::synced:
            return "Sent";
        default:
            return std::string(name(state));
    }
}

std::string syncEntityLabel(const std::string& entityType) {
    static const std::array<std::pair<std::string_view, std::string_view>, 12> kKnown = {{
        {"sale", "Sale"},
        {"sales", "Sale"},
        {"product", "Item"},
        {"item", "Item"},
        {"customer", "Customer"},
        {"purchase", "Supplier order"},
        {"supplier_order", "Supplier order"},
        {"stock", "Stock change"},
        {"stock_movement", "Stock change"},
        {"category", "Category"},
        {"user", "Staff"},
        {"staff", "Staff"},
    }};
    const std::string lower = text::asciiLower(entityType);
    // Known types match as a whole, whatever their case: "SALES" gives "Sale", but "sale_line"
    // falls through to the splitting below and gives "Sale Line".
    for (const auto& [type, label] : kKnown) {
        if (lower == type) return std::string(label);
    }
    std::string out;
    std::string word;
    // Ends the current word. An empty word is ignored, so "cash__movement" or a leading dash adds
    // no extra spaces.
    const auto flush = [&] {
        if (word.empty()) return;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const auto c = static_cast<unsigned char>(word[i]);
            word[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        }
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
    };
    for (const char c : entityType) {
        if (c == '_' || c == '-' || std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            word += c;
        }
    }
    // No separator follows the last word; without this call "cash_movement" would end as "Cash".
    flush();
    return out;
}

std::string safeSupportMessage(const std::string& text) {
    static const std::regex kLongHex("\\b[a-f0-9]{16,}\\b", std::regex::icase);
    static const std::regex kSuffixHex("[_-][a-f0-9]{8,}", std::regex::icase);
    std::string out = businessCloudSetupLabel(text);
    // An underscore counts as a word character, so no word boundary lies between it and an id: in
    // "sale_0123456789abcdef" the first pattern finds nothing and the second removes the ending,
    // leaving "sale".
    out = bounded_regex::replace(out, bounded_regex::kMaxMessageBytes, kLongHex, "support reference");
    out = bounded_regex::replace(out, bounded_regex::kMaxMessageBytes, kSuffixHex, "");
    // Sizes are in bytes: 130 are cut to 117 plus three dots, exactly 120, and a text of 120 is
    // left whole.
    if (out.size() > 120) out = out.substr(0, 117) + "...";
    return out;
}

std::optional<std::string> customerSafeMessage(const std::string& text) {
    const std::string trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string lower = text::asciiLower(trimmed);
    // Checked before "local-only", so a text with both gets this sentence.
    if (contains(lower, "online tenant setup is disabled") || contains(lower, "online setup cannot run") ||
        contains(lower, "repair cannot run")) {
        return "Local protection is active. Backups stay on this device and online sync can be configured later.";
    }
    if (contains(lower, "local-only")) {
        return "Local protection is active. Backups stay on this device and queued work can sync when online sync is "
               "configured.";
    }
    return trimmed;
}

// Compares the whole label, where statusToneFromLabel looks for parts: "Failed" is danger here,
// "backup failed" a warning.
StatusTone backupTone(const std::string& label) {
    const std::string lower = text::asciiLower(label);
    if (lower == "ok") return StatusTone::success;
    if (lower == "failed") return StatusTone::danger;
    return StatusTone::warning;
}

StatusTone syncTone(const std::string& label) {
    const std::string lower = text::asciiLower(label);
    if (lower == "synced") return StatusTone::success;
    if (lower == "failed") return StatusTone::danger;
    return StatusTone::warning;
}

}  // namespace pos::protection_text
