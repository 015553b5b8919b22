/*
 * Writes and reads three kinds of SQLite rows for the local store: system settings, audit events
 * and terminal provisioning attempts. Writers bind values by position, so they depend on the order
 * of the column lists near the top, while readers look columns up by name and do not. Lookups
 * build their WHERE clause with sql::Filters, run it through a statement from _statement, and turn
 * each row into a record with a _hydrate method. Settings are read leniently, with fallbacks for
 * NULL columns and for JSON that cannot be decoded. Audit events are strict instead: an id, once
 * stored, keeps its first content.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// The order here is the bind order in upsertSystemSettings, which numbers its values by position
// from 1. A column added, removed or moved here needs the same change there, or later values land
// in the wrong columns. Reading goes by name, so it needs its own line for a new column but does
// not care about the order.
const std::vector<std::string_view> kSystemSettingsColumns = {"id",
                                                              "tenant_id",
                                                              "store_id",
                                                              "branch_id",
                                                              "device_id",
                                                              "enabled_payment_methods_json",
                                                              "default_payment_method",
                                                              "payment_method_order_json",
                                                              "custom_payment_method_label",
                                                              "receipt_printer_name",
                                                              "receipt_printer_connection_type",
                                                              "receipt_printer_mode",
                                                              "receipt_printer_host",
                                                              "receipt_printer_port",
                                                              "receipt_paper_width",
                                                              "receipt_code_page",
                                                              "receipt_cash_drawer_kick",
                                                              "receipt_archive_fallback",
                                                              "default_discount_rate",
                                                              "default_tax_rate",
                                                              "tax_mode",
                                                              "tax_price_mode",
                                                              "show_tax_on_receipts",
                                                              "tax_components_json",
                                                              "show_cart_item_images",
                                                              "discount_rules_json",
                                                              "language_code",
                                                              "theme_mode",
                                                              "lan_sync_enabled",
                                                              "lan_sync_role",
                                                              "lan_host",
                                                              "lan_port",
                                                              "auto_backup_enabled",
                                                              "remote_backup_enabled",
                                                              "auto_sync_enabled",
                                                              "sync_interval_minutes",
                                                              "auto_backup_interval_minutes",
                                                              "updated_at"};

// recordAuditEvent builds both its INSERT and its comparison SELECT from this list, and its values
// array must have the same length and order. The placeholder count comes from here while the bind
// loop runs over the values, so the two have to change together.
const std::vector<std::string_view> kAuditEventColumns = {"id",         "event_type",  "occurred_at", "tenant_id",
                                                          "store_id",   "branch_id",   "device_id",   "actor_user_id",
                                                          "actor_role", "entity_type", "entity_id",   "detail_json"};

// NULL decodes as an empty list; text that is not JSON as nothing (discarded).
nlohmann::ordered_json decodeSettingsJson(const std::optional<std::string>& text) {
    // NULL means nothing was ever stored, so callers get an array they can loop over and need no
    // separate case for it.
    if (!text) return nlohmann::ordered_json::array();
    // The false argument turns parse exceptions off. Malformed text then comes back as a discarded
    // value, which callers must test for before using the result.
    return nlohmann::ordered_json::parse(*text, nullptr, false);
}

// Stores methods by name rather than by enum number, so reordering the enum does not change the
// meaning of saved rows. The order of the vector is kept, which matters for the payment method
// order column.
std::string paymentMethodNamesJson(const std::vector<PaymentMethod>& methods) {
    JsonMap list = JsonMap::array();
    for (const PaymentMethod method : methods) list.push_back(std::string(name(method)));
    return json::compact(list);
}

template <class T>
std::string recordListJson(const std::vector<T>& items) {
    // Starting from an explicit array makes an empty vector save as an empty JSON list, which the
    // readers below accept as a list with no items.
    JsonMap list = JsonMap::array();
    for (const auto& item : items) list.push_back(item.toMap());
    return json::compact(list);
}

// Every element that is an object through fromMap; any failure gives the empty list.
template <class T>
std::vector<T> recordListFromSettingsJson(const std::optional<std::string>& text) {
    const auto decoded = decodeSettingsJson(text);
    // Valid JSON of another shape, such as an object or a number, is treated like unreadable text
    // and gives no items.
    if (decoded.is_discarded() || !decoded.is_array()) return {};
    std::vector<T> items;
    // Elements that are not objects are skipped one by one, but an exception from fromMap drops
    // the whole list. With a good object, the number 7 and an object that throws, the 7 is passed
    // over, then the throw discards the first item too. Callers therefore never see a list cut
    // short by a failure.
    try {
        for (const auto& element : decoded) {
            if (element.is_object()) items.push_back(T::fromMap(element));
        }
    } catch (const std::exception&) {
        return {};
    }
    return items;
}

bool containsMethod(const std::vector<PaymentMethod>& methods, PaymentMethod method) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace

// --- Settings -------------------------------------------------------------------------------------------------

void SqliteLocalStore::upsertSystemSettings(const SystemSettings& s) {
    // The generated statement has one placeholder per column in kSystemSettingsColumns, with id as
    // the key column. Saving settings under an existing id updates that row, so a scope that needs
    // its own settings needs its own id.
    CachedStatement upsert = _statement(sql::upsertStatement("system_settings", kSystemSettingsColumns, "id"));
    int i = 1;
    upsert.bind(i++, s.id);
    sql::bindOptionalText(upsert, i++, s.tenantId);
    upsert.bind(i++, s.storeId);
    sql::bindOptionalText(upsert, i++, s.branchId);
    sql::bindOptionalText(upsert, i++, s.deviceId);
    upsert.bind(i++, paymentMethodNamesJson(s.enabledPaymentMethods));
    upsert.bind(i++, std::string(name(s.defaultPaymentMethod)));
    // Saves the result of orderedPaymentMethods() and not the raw paymentMethodOrder field, so the
    // order read back is the computed one.
    upsert.bind(i++, paymentMethodNamesJson(s.orderedPaymentMethods()));
    upsert.bind(i++, s.customPaymentMethodLabel);
    sql::bindOptionalText(upsert, i++, s.receiptPrinterName);
    upsert.bind(i++, s.receiptPrinterConnectionType);
    upsert.bind(i++, s.receiptPrinterMode);
    sql::bindOptionalText(upsert, i++, s.receiptPrinterHost);
    upsert.bind(i++, s.receiptPrinterPort);
    upsert.bind(i++, s.receiptPaperWidth);
    upsert.bind(i++, s.receiptCodePage);
    upsert.bind(i++, s.receiptCashDrawerKick ? 1 : 0);
    upsert.bind(i++, s.receiptArchiveFallback ? 1 : 0);
    upsert.bind(i++, s.defaultDiscountRate);
    upsert.bind(i++, s.defaultTaxRate);
    upsert.bind(i++, std::string(name(s.taxMode)));
    upsert.bind(i++, std::string(name(s.taxPriceMode)));
    upsert.bind(i++, s.showTaxOnReceipts ? 1 : 0);
    upsert.bind(i++, recordListJson(s.taxComponents));
    upsert.bind(i++, s.showCartItemImages ? 1 : 0);
    upsert.bind(i++, recordListJson(s.discountRules));
    upsert.bind(i++, s.languageCode);
    upsert.bind(i++, s.themeMode);
    upsert.bind(i++, s.lanSyncEnabled ? 1 : 0);
    upsert.bind(i++, std::string(name(s.lanSyncRole)));
    sql::bindOptionalText(upsert, i++, s.lanHost);
    // Widens the port to the 64-bit type the binder takes while keeping an absent port as NULL, so
    // that it reads back as absent and not as port 0.
    sql::bindOptionalInt64(upsert, i++, s.lanPort ? std::optional<std::int64_t>(*s.lanPort) : std::nullopt);
    upsert.bind(i++, s.autoBackupEnabled ? 1 : 0);
    upsert.bind(i++, s.remoteBackupEnabled ? 1 : 0);
    upsert.bind(i++, s.autoSyncEnabled ? 1 : 0);
    upsert.bind(i++, s.syncIntervalMinutes);
    upsert.bind(i++, s.autoBackupIntervalMinutes);
    // The time is stored as ISO 8601 text, which julianday() in getSystemSettings can parse when
    // it picks the newest of equally ranked rows.
    upsert.bind(i, s.updatedAt.toIso8601());
    upsert.exec();
}

std::optional<SystemSettings> SqliteLocalStore::getSystemSettings(const std::optional<std::string>& tenantId,
                                                                  const std::optional<std::string>& storeId,
                                                                  const std::optional<std::string>& branchId,
                                                                  const std::optional<std::string>& deviceId) {
    // Tenant and store are matched exactly, while branch and device also admit rows where the
    // column is NULL. That lets a device with no row of its own fall back to the wider settings,
    // and it is why the query then has to rank its candidates.
    sql::Filters filters;
    filters.exact("tenant_id", tenantId).exact("store_id", storeId);
    filters.exactOrNull("branch_id", branchId).exactOrNull("device_id", deviceId);
    // A device's own row beats the branch-wide row, which beats the store-wide row.
    CachedStatement query =
        _statement("SELECT * FROM system_settings" + filters.where() +
                   " ORDER BY CASE WHEN device_id = ? THEN 0 WHEN device_id IS NULL THEN 1 ELSE 2 END, "
                   "CASE WHEN branch_id = ? THEN 0 WHEN branch_id IS NULL THEN 1 ELSE 2 END, "
                   "julianday(updated_at) DESC, id LIMIT 1");
    // The placeholders in WHERE come first in the SQL text, so bind returns the next free position
    // for the two in ORDER BY. The device id must go before the branch id, because the ranking
    // tests them in that order.
    const int next = filters.bind(query);
    // Device rank is compared before branch rank. For device D in branch B, a row with device D
    // and no branch ranks 0, 1 and beats a row with branch B and no device, which ranks 1, 0. When
    // no device is asked for, the comparison with NULL is never true, so a row without a device
    // ranks 1 and goes ahead of a device's row at 2.
    sql::bindOptionalText(query, next, deviceId);
    sql::bindOptionalText(query, next + 1, branchId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateSystemSettings(query);
}

// Builds settings from the statement's current row, so the statement must still be on that row.
// Most NULL columns get a fixed fallback here, so a row saved before a column was filled still
// gives usable settings. Optional fields such as the printer host stay absent instead.
SystemSettings SqliteLocalStore::_hydrateSystemSettings(SQLite::Statement& row) const {
    const auto column = [&row](const char* name) { return row.getColumn(name); };
    const auto text = [&](const char* name, std::string fallback) {
        return sql::optionalText(column(name)).value_or(std::move(fallback));
    };
    const auto integer = [&](const char* name, std::int64_t fallback) {
        return static_cast<int>(sql::optionalInt64(column(name)).value_or(fallback));
    };
    const auto real = [&](const char* name) { return column(name).isNull() ? 0.0 : column(name).getDouble(); };

    SystemSettings s;
    s.id = column("id").getString();
    s.tenantId = sql::optionalText(column("tenant_id"));
    s.storeId = column("store_id").getString();
    s.branchId = sql::optionalText(column("branch_id"));
    s.deviceId = sql::optionalText(column("device_id"));
    // Needs the scope ids read just above, so it cannot move earlier. Only the tax mode, tax price
    // mode and cart image flag take their fallback from it; the other fallbacks are written at
    // their own lines.
    const SystemSettings defaults = SystemSettings::defaults(s.storeId, s.tenantId, s.branchId, s.deviceId, *_clock);
    s.enabledPaymentMethods = _paymentMethodSetFromJson(sql::optionalText(column("enabled_payment_methods_json")));
    s.defaultPaymentMethod = paymentMethodFromName(sql::optionalText(column("default_payment_method")));
    s.paymentMethodOrder = _paymentMethodOrderFromJson(sql::optionalText(column("payment_method_order_json")));
    s.customPaymentMethodLabel = text("custom_payment_method_label", "Other");
    s.receiptPrinterName = sql::optionalText(column("receipt_printer_name"));
    s.receiptPrinterConnectionType = text("receipt_printer_connection_type", "usb");
    s.receiptPrinterMode = text("receipt_printer_mode", "archive");
    s.receiptPrinterHost = sql::optionalText(column("receipt_printer_host"));
    s.receiptPrinterPort = integer("receipt_printer_port", 9100);
    s.receiptPaperWidth = text("receipt_paper_width", "80mm");
    s.receiptCodePage = text("receipt_code_page", "CP437");
    s.receiptCashDrawerKick = sql::flag(column("receipt_cash_drawer_kick"), false);
    s.receiptArchiveFallback = sql::flag(column("receipt_archive_fallback"), true);
    s.defaultDiscountRate = real("default_discount_rate");
    s.defaultTaxRate = real("default_tax_rate");
    const auto storedTaxMode = sql::optionalText(column("tax_mode"));
    // Relies on defaultTaxRate having been read already. A stored "off" with a rate of 0.15
    // becomes generic, while "off" with a rate of 0 goes through taxModeFromName. NULL takes the
    // default mode whatever the rate is. Only the returned object changes; the row keeps its text
    // until the settings are next saved.
    if (!storedTaxMode) {
        s.taxMode = defaults.taxMode;
    } else {
        // An "off" shop with a rate set was configured before the generic mode existed.
        s.taxMode = *storedTaxMode == "off" && s.defaultTaxRate > 0 ? TaxMode::generic : taxModeFromName(storedTaxMode);
    }
    const auto storedPriceMode = sql::optionalText(column("tax_price_mode"));
    s.taxPriceMode = storedPriceMode ? taxPriceModeFromName(storedPriceMode) : defaults.taxPriceMode;
    s.showTaxOnReceipts = sql::flag(column("show_tax_on_receipts"), true);
    s.taxComponents = _taxComponentsFromJson(sql::optionalText(column("tax_components_json")));
    s.showCartItemImages = sql::flag(column("show_cart_item_images"), defaults.showCartItemImages);
    s.discountRules = _discountRulesFromJson(sql::optionalText(column("discount_rules_json")));
    s.languageCode = text("language_code", "en");
    s.themeMode = text("theme_mode", "light");
    s.lanSyncEnabled = sql::flag(column("lan_sync_enabled"), false);
    s.lanSyncRole = lanSyncRoleFromName(sql::optionalText(column("lan_sync_role")));
    s.lanHost = sql::optionalText(column("lan_host"));
    const auto lanPort = sql::optionalInt64(column("lan_port"));
    // No fallback is applied, unlike the printer port, so callers can tell an unset LAN port from
    // a chosen one.
    s.lanPort = lanPort ? std::optional<int>(static_cast<int>(*lanPort)) : std::nullopt;
    s.autoBackupEnabled = sql::flag(column("auto_backup_enabled"), true);
    s.remoteBackupEnabled = sql::flag(column("remote_backup_enabled"), false);
    s.autoSyncEnabled = sql::flag(column("auto_sync_enabled"), true);
    s.syncIntervalMinutes = integer("sync_interval_minutes", 5);
    s.autoBackupIntervalMinutes = integer("auto_backup_interval_minutes", 30);
    s.updatedAt = sql::requiredDateTime(column("updated_at"));
    return s.copyWith();
}

// Decodes the enabled methods so that the result is never empty and has no duplicates. Elements
// that are not strings are skipped, and a repeated method keeps its first position.
std::vector<PaymentMethod> SqliteLocalStore::_paymentMethodSetFromJson(const std::optional<std::string>& text) {
    const auto decoded = decodeSettingsJson(text);
    std::vector<PaymentMethod> methods;
    if (!decoded.is_discarded() && decoded.is_array()) {
        for (const auto& element : decoded) {
            if (!element.is_string()) continue;
            const PaymentMethod method = paymentMethodFromName(element.get<std::string>());
            if (!containsMethod(methods, method)) methods.push_back(method);
        }
    }
    // NULL, malformed text, an empty list and a list without strings all end here, so a shop
    // always has at least one way to take payment.
    if (methods.empty()) methods.push_back(PaymentMethod::cash);
    return methods;
}

// Decodes the display order into a list that holds each method in kAllPaymentMethods once. Stored
// entries come first, in stored order and without repeats, so a damaged or empty value simply
// gives the standard order.
std::vector<PaymentMethod> SqliteLocalStore::_paymentMethodOrderFromJson(const std::optional<std::string>& text) {
    const auto decoded = decodeSettingsJson(text);
    std::vector<PaymentMethod> order;
    if (!decoded.is_discarded() && decoded.is_array()) {
        for (const auto& element : decoded) {
            if (!element.is_string()) continue;
            const PaymentMethod method = paymentMethodFromName(element.get<std::string>());
            if (!containsMethod(order, method)) order.push_back(method);
        }
    }
    // Appends whatever the stored order lacks. If the full list were A, B, C and the row held only
    // C, the result would be C, A, B. A method introduced after the row was saved therefore shows
    // up at the end instead of disappearing.
    for (const PaymentMethod method : kAllPaymentMethods) {
        if (!containsMethod(order, method)) order.push_back(method);
    }
    return order;
}

// A NULL column gives no components, and one component that cannot be read empties the list, so
// the result is either every stored object or none.
std::vector<TaxComponent> SqliteLocalStore::_taxComponentsFromJson(const std::optional<std::string>& text) {
    return recordListFromSettingsJson<TaxComponent>(text);
}

std::vector<DiscountRule> SqliteLocalStore::_discountRulesFromJson(const std::optional<std::string>& text) {
    return recordListFromSettingsJson<DiscountRule>(text);
}

// --- Audit trail ----------------------------------------------------------------------------------------------

void SqliteLocalStore::recordAuditEvent(const AuditEvent& event) {
    // Holds the event in the order of kAuditEventColumns, with the time as ISO text. The same
    // array feeds the insert and the comparison, so both see identical values.
    const std::optional<std::string> values[] = {event.id,         event.eventType,   event.occurredAt.toIso8601(),
                                                 event.tenantId,   event.storeId,     event.branchId,
                                                 event.deviceId,   event.actorUserId, event.actorRole,
                                                 event.entityType, event.entityId,    event.detailJson};
    // Built once: a large import writes tens of thousands of events.
    static const std::pair<std::string, std::string> kSql = [] {
        // For the first two columns the three strings grow to "id, event_type", "?, ?" and "id IS
        // ? AND event_type IS ?". The comparison uses IS because = is never true for NULL: an
        // event without a branch would otherwise fail to match its own stored row and be reported
        // as a conflict.
        std::string names, marks, sameRow;
        for (const std::string_view column : kAuditEventColumns) {
            names += (names.empty() ? "" : ", ") + std::string(column);
            marks += marks.empty() ? "?" : ", ?";
            sameRow += (sameRow.empty() ? "" : " AND ") + std::string(column) + " IS ?";
        }
        // The trail is written once: a later event must never replace an earlier one that reused its id.
        return std::pair{"INSERT INTO audit_events (" + names + ") VALUES (" + marks + ") ON CONFLICT(id) DO NOTHING",
                         "SELECT 1 FROM audit_events WHERE " + sameRow};
    }();
    CachedStatement insert = _statement(kSql.first);
    // SQLite numbers parameters from 1 and the array starts at 0, hence i + 1.
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i) sql::bindOptionalText(insert, i + 1, values[i]);
    // exec returns the number of rows changed. Zero means the id was already there and the insert
    // did nothing, so what remains is to find out whether the stored row is this same event.
    if (insert.exec() > 0) return;
    CachedStatement same = _statement(kSql.second);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i) sql::bindOptionalText(same, i + 1, values[i]);
    // Recording an identical event again is accepted silently, which makes a repeated import or
    // retry harmless. If even one column differs, the caller gets a StateError and the stored
    // event stays as it was.
    if (!same.executeStep()) throw StateError("Audit event ID is already owned by a different audit event");
}

std::vector<AuditEvent> SqliteLocalStore::getAuditEvents(const std::optional<std::string>& tenantId,
                                                         const std::optional<std::string>& storeId,
                                                         const std::optional<std::string>& branchId,
                                                         const std::optional<std::string>& deviceId) {
    // All four scope columns use the exact filter here, including branch and device. Asking for
    // one branch therefore leaves out events recorded without a branch, unlike the settings
    // lookup, which falls back to wider rows.
    sql::Filters filters;
    filters.exact("tenant_id", tenantId).exact("store_id", storeId).exact("branch_id", branchId);
    filters.exact("device_id", deviceId);
    // Newest first. julianday() compares moments rather than text, so times written with different
    // UTC offsets still sort correctly, and the id settles ties so that the order is repeatable.
    // SQLite puts a time it cannot parse last, because NULL sorts lowest.
    CachedStatement query =
        _statement("SELECT * FROM audit_events" + filters.where() + " ORDER BY julianday(occurred_at) DESC, id DESC");
    filters.bind(query);
    std::vector<AuditEvent> events;
    while (query.executeStep()) events.push_back(_hydrateAuditEvent(query));
    return events;
}

// Copies the current row into an event of its own, so the caller can step the statement on
// afterwards. Scope, actor, entity and detail columns stay absent when NULL, which keeps "not
// recorded" distinct from a value.
AuditEvent SqliteLocalStore::_hydrateAuditEvent(SQLite::Statement& row) const {
    const auto text = [&row](const char* column) { return sql::optionalText(row.getColumn(column)); };
    return AuditEvent{
        .id = row.getColumn("id").getString(),
        .eventType = row.getColumn("event_type").getString(),
        .occurredAt = sql::requiredDateTime(row.getColumn("occurred_at")),
        .tenantId = text("tenant_id"),
        .storeId = text("store_id"),
        .branchId = text("branch_id"),
        .deviceId = text("device_id"),
        .actorUserId = text("actor_user_id"),
        .actorRole = text("actor_role"),
        .entityType = text("entity_type"),
        .entityId = text("entity_id"),
        .detailJson = text("detail_json"),
    };
}

// --- Provisioning log -----------------------------------------------------------------------------------------

std::vector<TerminalProvisioningAttemptRecord> SqliteLocalStore::getTerminalProvisioningAttempts(
    const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
    const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId) {
    // Branch is the one scope column that also admits NULL here, so attempts logged without a
    // branch are listed with those of the requested branch. Tenant, store and device must match
    // exactly.
    sql::Filters filters;
    filters.exact("tenant_id", tenantId).exact("store_id", storeId).exactOrNull("branch_id", branchId);
    filters.exact("device_id", deviceId);
    // Sorted like the audit trail, with attempt_id as the tie-breaker for attempts logged at the
    // same moment.
    CachedStatement query = _statement("SELECT * FROM terminal_provisioning_attempts" + filters.where() +
                                       " ORDER BY julianday(occurred_at) DESC, attempt_id DESC");
    filters.bind(query);
    std::vector<TerminalProvisioningAttemptRecord> attempts;
    while (query.executeStep()) attempts.push_back(_hydrateTerminalProvisioningAttempt(query));
    return attempts;
}

// The backend id, error and request and response texts may be absent, so a record can describe an
// attempt that got no answer. Both JSON columns are passed on as raw text and are not parsed here,
// so malformed content cannot make the listing fail.
TerminalProvisioningAttemptRecord SqliteLocalStore::_hydrateTerminalProvisioningAttempt(SQLite::Statement& row) const {
    const auto text = [&row](const char* column) { return sql::optionalText(row.getColumn(column)); };
    return TerminalProvisioningAttemptRecord{
        .attemptId = row.getColumn("attempt_id").getString(),
        .tenantId = text("tenant_id"),
        .storeId = text("store_id"),
        .branchId = text("branch_id"),
        .deviceId = text("device_id"),
        .occurredAt = sql::requiredDateTime(row.getColumn("occurred_at")),
        .eventType = row.getColumn("event_type").getString(),
        .registrationStatus = row.getColumn("registration_status").getString(),
        .backendTerminalId = text("backend_terminal_id"),
        .errorMessage = text("error_message"),
        .requestJson = text("request_json"),
        .responseJson = text("response_json"),
    };
}

}  // namespace pos
