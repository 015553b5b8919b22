/*
 * Replays a cloud copy of a shop's data as local records on a register that is being recovered.
 * Both entry points, the plain loop and the coroutine, pass items one at a time to applyItem,
 * which drops deletions, then items of another scope, then unknown kinds, and hands the rest to a
 * method chosen by kind. The methods here read the payload through the lenient readers of
 * recovery_fields, build a record under the chosen option's tenant and store, and save it through
 * the repository. Settings and the store profile also change state shared through _target. A
 * product may arrive before its category or unit type, because a placeholder is created for
 * whichever is not found.
 */
#include "providers/onboarding/recovery_baseline.h"

#include <algorithm>

#include "core_domain/enums/tax_mode.h"
#include "core_domain/enums/tax_price_mode.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/customer_csv_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/onboarding/recovery_fields.h"

namespace pos {

using namespace recovery_fields;

namespace {

// The record kinds the baseline can tell apart. A new kind needs its spellings in kindOf and a
// case in applyItem's switch; without the case, its items would be counted as malformed.
enum class Kind {
    settings, store, category, unitType, product, customer, user, session, cashMovement, sale, stockMovement, unknown
};

// Expects a name already in lower case with underscores for hyphens, as applyItem prepares it.
// Several spellings lead to one kind: "Cash-Movement" arrives as "cash_movement" and
// "CashMovement" as "cashmovement", and both are listed. An empty or unlisted name gives
// Kind::unknown.
Kind kindOf(const std::string& name) {
    static const std::map<std::string, Kind> kKinds = {
        {"system_settings", Kind::settings},   {"systemsettings", Kind::settings},
        {"settings", Kind::settings},          {"store", Kind::store},
        {"business", Kind::store},             {"category", Kind::category},
        {"product_category", Kind::category},  {"unit_type", Kind::unitType},
        {"unit", Kind::unitType},              {"product_unit_type", Kind::unitType},
        {"product", Kind::product},            {"inventory_item", Kind::product},
        {"customer", Kind::customer},          {"user", Kind::user},
        {"staff", Kind::user},                 {"staff_user", Kind::user},
        {"session", Kind::session},            {"shift", Kind::session},
        {"cash_session", Kind::session},       {"cash_movement", Kind::cashMovement},
        {"cashmovement", Kind::cashMovement},  {"cash_drawer_movement", Kind::cashMovement},
        {"sale", Kind::sale},                  {"stock_movement", Kind::stockMovement},
        {"stockmovement", Kind::stockMovement}, {"inventory_movement", Kind::stockMovement},
    };
    const auto found = kKinds.find(name);
    return found == kKinds.end() ? Kind::unknown : found->second;
}

// Looks at the item's own keys, not inside its payload. Either sign is enough: "deleted": false
// does not outweigh an operation of "delete".
bool isDeletion(const JsonMap& item) {
    const auto deleted = item.find("deleted");
    // Only a JSON boolean counts here; the text "true" or the number 1 falls through to the
    // operation check.
    if (deleted != item.end() && deleted->is_boolean() && deleted->get<bool>()) return true;
    const auto operation = item.find("operation");
    if (operation == item.end() || !operation->is_string()) return false;
    // Case and surrounding blanks are ignored, so " Deleted " is a deletion too.
    const std::string folded = text::asciiLower(text::trim(operation->get_ref<const std::string&>()));
    return folded == "delete" || folded == "deleted";
}

// Each scope id the map names must be the option's; answers how many it names.
std::optional<int> scopeIdsMatch(const JsonMap& map, const CloudShopRecoveryOption& option) {
    // The count lets the caller tell a complete match from a partial one. nullopt means a
    // contradiction, while 0 means that no id was named at all, which is not a mismatch.
    int named = 0;
    const auto check = [&](const std::optional<std::string>& value, const std::string& expected) {
        // An id that is absent or blank neither counts nor fails, so a map with only a matching
        // storeId answers 1.
        if (!value) return true;
        ++named;
        return *value == expected;
    };
    // The checks stop at the first mismatch, which leaves the count incomplete; that does no harm,
    // since nullopt is returned then and the count is dropped.
    if (!check(readOptionalString(map, {"tenantId", "tenant_id"}), option.tenantId) ||
        !check(readOptionalString(map, {"storeId", "store_id"}), option.storeId) ||
        !check(readOptionalString(map, {"branchId", "branch_id"}), option.branchId)) {
        return std::nullopt;
    }
    return named;
}

}  // namespace

// The item's own ids decide first, and the payload is consulted only when they are incomplete.
// With an item naming just the tenant, a payload naming another branch is refused, while a payload
// naming no ids is accepted.
bool CloudRecoveryBaseline::itemMatchesScope(const JsonMap& payload, const JsonMap& item,
                                             const CloudShopRecoveryOption& option) {
    const auto named = scopeIdsMatch(item, option);
    if (!named) return false;
    // All three ids were named and equal to the option's, so the payload is not asked.
    if (*named == 3) return true;
    return scopeIdsMatch(payload, option).has_value();
}

// Runs without a break until the last item is done. An exception that applyItem does not turn into
// a count leaves through here, and the report is lost with it.
CloudRecoveryBaselineReport CloudRecoveryBaseline::apply(const std::vector<JsonMap>& items) {
    CloudRecoveryBaselineReport report;
    for (const JsonMap& item : items) applyItem(item, report);
    return report;
}

// The coroutine keeps a reference to items, not a copy, so the caller must keep the vector alive
// and unchanged until the task has finished. pause is taken by value and lives in the coroutine's
// own frame; it must hold a callable as soon as there is one item.
QCoro::Task<CloudRecoveryBaselineReport> CloudRecoveryBaseline::applyInSteps(const std::vector<JsonMap>& items,
                                                                            StepPause pause) {
    CloudRecoveryBaselineReport report;
    const int total = static_cast<int>(items.size());
    // done is advanced by the inner loop, not here. For 450 items the steps end at 200, 400 and
    // 450, so pause is awaited three times, the last time with done equal to total. An empty list
    // skips the loop, awaits nothing and returns a report of zeros.
    for (int done = 0; done < total;) {
        const int end = std::min(total, done + kItemsPerStep);
        for (; done < end; ++done) applyItem(items[static_cast<std::size_t>(done)], report);
        co_await pause(done, total);
    }
    co_return report;
}

// Counts the item under exactly one heading of the report, whichever way it leaves, provided no
// exception escapes. The order of the tests settles which: a deletion of an unknown kind is
// skipped, not unsupported, and so is an unknown kind from another branch.
void CloudRecoveryBaseline::applyItem(const JsonMap& item, CloudRecoveryBaselineReport& report) {
    std::string kindName = text::asciiLower(readString(item, {"entityType", "entity_type"}));
    std::replace(kindName.begin(), kindName.end(), '-', '_');
    if (isDeletion(item)) {
        ++report.skipped;
        return;
    }
    // An item without a payload object serves as its own payload, so a flat item such as
    // {"entityType": "category", "id": "c1", "name": "Tea"} is read directly. Both sides of the
    // choice are existing objects, so the reference copies nothing and stays valid as long as item
    // does.
    const auto payloadValue = item.find("payload");
    const JsonMap& payload =
        payloadValue != item.end() && payloadValue->is_object() ? *payloadValue : item;
    // Handed to most methods as the id to use when the payload carries none of its own; it is
    // empty when the item names none.
    const std::string entityId = readString(item, {"entityId", "entity_id"});
    if (!itemMatchesScope(payload, item, _target.option)) {
        ++report.skipped;
        return;
    }
    const Kind kind = kindOf(kindName);
    if (kind == Kind::unknown) {
        ++report.unsupported;
        return;
    }
    // Stays false unless a method reports success, so a refusal and a caught exception end in the
    // same count.
    bool applied = false;
    // Only these two exception types are taken as a fault of the single record, after which the
    // run goes on with the next item. Widening the catch would hide repository failures and let a
    // recovery finish with records missing.
    try {
        switch (kind) {
            case Kind::settings: applied = applySystemSettings(payload, entityId); break;
            case Kind::store: applied = applyStoreProfile(payload); break;
            case Kind::category: applied = applyCategory(payload, entityId); break;
            case Kind::unitType: applied = applyUnitType(payload, entityId); break;
            case Kind::product: applied = applyProduct(payload, entityId); break;
            case Kind::customer: applied = applyCustomer(payload, entityId); break;
            case Kind::user: applied = applyUser(payload, entityId); break;
            case Kind::session: applied = applySession(payload, entityId); break;
            case Kind::cashMovement: applied = applyCashMovement(payload, entityId); break;
            case Kind::sale: applied = applySale(payload, entityId); break;
            case Kind::stockMovement: applied = applyStockMovement(payload, entityId); break;
            case Kind::unknown: break;
        }
    } catch (const StateError&) {
        applied = false;
    } catch (const FormatException&) {
        applied = false;
    }
    // The conditional yields the chosen counter itself, not its value, so the increment lands in
    // the report.
    ++(applied ? report.applied : report.malformed);
}

// The branch is the one scope id taken from the payload when records are built; tenant and store
// come straight from the option. A blank branch counts as absent.
std::string CloudRecoveryBaseline::branchOf(const JsonMap& payload) const {
    return readString(payload, {"branchId", "branch_id"}, _target.option.branchId);
}

// --- Settings and the store ---------------------------------------------------------------------------------------

bool CloudRecoveryBaseline::applySystemSettings(const JsonMap& payload, const std::string& entityId) {
    // Starts from fresh defaults for the chosen shop, so a key missing from the payload gets the
    // default and not what this register had before. Numbers that become int are clamped while
    // still 64 bits wide, so that narrowing cannot wrap: a receiptPrinterPort of 70000 is stored
    // as 65535, and a syncIntervalMinutes of 5000000000 as 1000.
    const CloudShopRecoveryOption& option = _target.option;
    const SystemSettings defaults = SystemSettings::defaults(option.storeId, option.tenantId, option.branchId,
                                                             _target.localDeviceId, _target.clock);
    // Resolved before the default method, which has to be one of these.
    const std::vector<PaymentMethod> enabled = readPaymentMethods(payload, defaults.enabledPaymentMethods);
    PaymentMethod defaultMethod = paymentMethodFromName(
        readOptionalString(payload, {"defaultPaymentMethod", "default_payment_method"}));
    // Keeps the rule that the default method is an enabled one. front() needs a non-empty list:
    // readPaymentMethods returns the defaults' list when the payload yields none, so that list
    // must hold at least one method.
    if (std::find(enabled.begin(), enabled.end(), defaultMethod) == enabled.end()) defaultMethod = enabled.front();
    std::vector<TaxComponent> taxComponents;
    for (const JsonMap& map : readMapList(payload, {"taxComponents", "tax_components"})) {
        // A StateError or FormatException thrown by fromMap here ends in applyItem and makes the
        // whole settings item malformed. Nothing has been saved at this point, so no half-read
        // settings remain.
        taxComponents.push_back(TaxComponent::fromMap(map));
    }
    // An empty list in the payload is treated like a missing one: the default components stand in
    // for both.
    if (taxComponents.empty()) taxComponents = defaults.taxComponents;
    // Unlike the tax components, discount rules have no default to return to; a payload without
    // them gives an empty list.
    std::vector<DiscountRule> discountRules;
    for (const JsonMap& map : readMapList(payload, {"discountRules", "discount_rules"})) {
        discountRules.push_back(DiscountRule::fromMap(map));
    }
    // An absent or blank text is passed to copyWith as an explicit nullopt, not left out of the
    // call. That keeps "no value" distinct from "not mentioned".
    const auto optionalText = [&](Keys keys) {
        const auto value = readOptionalString(payload, keys);
        return value ? Clearable<std::string>(*value) : Clearable<std::string>(std::nullopt);
    };
    // LAN pairing belongs to one register: a recovered PC starts with LAN sync off, whatever the old PC used.
    const SystemSettings settings = defaults.copyWith(
        {.id = readString(payload, {"id"}, entityId.empty() ? defaults.id : entityId),
         .enabledPaymentMethods = enabled,
         .defaultPaymentMethod = defaultMethod,
         .paymentMethodOrder = readPaymentMethodOrder(payload, defaults.paymentMethodOrder),
         .customPaymentMethodLabel = readString(payload, {"customPaymentMethodLabel", "custom_payment_method_label"},
                                                defaults.customPaymentMethodLabel),
         .receiptPrinterName = optionalText({"receiptPrinterName", "receipt_printer_name"}),
         .receiptPrinterConnectionType =
             readString(payload, {"receiptPrinterConnectionType", "receipt_printer_connection_type"},
                        defaults.receiptPrinterConnectionType),
         .receiptPrinterMode =
             readString(payload, {"receiptPrinterMode", "receipt_printer_mode"}, defaults.receiptPrinterMode),
         .receiptPrinterHost = optionalText({"receiptPrinterHost", "receipt_printer_host"}),
         .receiptPrinterPort = static_cast<int>(std::clamp<std::int64_t>(
             readInt(payload, {"receiptPrinterPort", "receipt_printer_port"}, defaults.receiptPrinterPort), 0, 65535)),
         .receiptPaperWidth =
             readString(payload, {"receiptPaperWidth", "receipt_paper_width"}, defaults.receiptPaperWidth),
         .receiptCodePage = readString(payload, {"receiptCodePage", "receipt_code_page"}, defaults.receiptCodePage),
         .receiptCashDrawerKick = readBool(payload, {"receiptCashDrawerKick", "receipt_cash_drawer_kick"},
                                           defaults.receiptCashDrawerKick),
         .receiptArchiveFallback = readBool(payload, {"receiptArchiveFallback", "receipt_archive_fallback"},
                                            defaults.receiptArchiveFallback),
         .defaultDiscountRate =
             readDouble(payload, {"defaultDiscountRate", "default_discount_rate"}, defaults.defaultDiscountRate),
         .defaultTaxRate = readDouble(payload, {"defaultTaxRate", "default_tax_rate"}, defaults.defaultTaxRate),
         .taxMode = readOptionalString(payload, {"taxMode", "tax_mode"})
                        ? taxModeFromName(readOptionalString(payload, {"taxMode", "tax_mode"}))
                        : defaults.taxMode,
         .taxPriceMode = readOptionalString(payload, {"taxPriceMode", "tax_price_mode"})
                             ? taxPriceModeFromName(readOptionalString(payload, {"taxPriceMode", "tax_price_mode"}))
                             : defaults.taxPriceMode,
         .showTaxOnReceipts =
             readBool(payload, {"showTaxOnReceipts", "show_tax_on_receipts"}, defaults.showTaxOnReceipts),
         .taxComponents = taxComponents,
         .showCartItemImages =
             readBool(payload, {"showCartItemImages", "show_cart_item_images"}, defaults.showCartItemImages),
         .discountRules = discountRules,
         .languageCode = readString(payload, {"languageCode", "language_code"}, defaults.languageCode),
         .themeMode = readString(payload, {"themeMode", "theme_mode"}, defaults.themeMode),
         .lanSyncEnabled = false,
         .lanSyncRole = LanSyncRole::disabled,
         .lanHost = Clearable<std::string>(std::nullopt),
         .lanPort = Clearable<int>(std::nullopt),
         .autoBackupEnabled =
             readBool(payload, {"autoBackupEnabled", "auto_backup_enabled"}, defaults.autoBackupEnabled),
         .autoSyncEnabled = readBool(payload, {"autoSyncEnabled", "auto_sync_enabled"}, defaults.autoSyncEnabled),
         .syncIntervalMinutes = static_cast<int>(std::clamp<std::int64_t>(
             readInt(payload, {"syncIntervalMinutes", "sync_interval_minutes"}, defaults.syncIntervalMinutes), -1000,
             1000)),
         .autoBackupIntervalMinutes = static_cast<int>(std::clamp<std::int64_t>(
             readInt(payload, {"autoBackupIntervalMinutes", "auto_backup_interval_minutes"},
                     defaults.autoBackupIntervalMinutes),
             -100000, 100000)),
         .updatedAt = readDate(payload, {"updatedAt", "updated_at"}).value_or(defaults.updatedAt)});
    // Saved before being adopted, so a save that throws leaves the current settings as they were.
    _target.repository.saveSystemSettings(settings);
    // The callback is optional, and calling an empty std::function would throw.
    if (_target.adoptSettings) _target.adoptSettings(settings);
    return true;
}

bool CloudRecoveryBaseline::applyStoreProfile(const JsonMap& payload) {
    // The ids are set from the option and the device from the target; ids found in the payload are
    // not used. Name, currency, country and time zone keep a fallback when missing, while phone,
    // address and the receipt and tax texts are passed on as nullopt.
    const CloudShopRecoveryOption& option = _target.option;
    // Refers to the same object as _target.storeProfile, which is assigned further down. The new
    // profile is therefore built completely as a separate value first, and a second store record
    // in the baseline would start from the result of the first.
    const StoreProfile& current = _target.storeProfile;
    const auto textOrCleared = [&](Keys keys) {
        const auto value = readOptionalString(payload, keys);
        return value ? Clearable<std::string>(*value) : Clearable<std::string>(std::nullopt);
    };
    const StoreProfile store = current.copyWith(
        {.id = option.storeId,
         .tenantId = option.tenantId,
         .branchId = option.branchId,
         .deviceId = _target.localDeviceId,
         .name = readString(payload, {"name", "storeName", "businessName"}, option.storeName),
         .currencyCode = text::asciiUpper(readString(payload, {"currencyCode", "currency", "currency_code"},
                                                     current.currencyCode)),
         .countryCode =
             text::asciiUpper(readString(payload, {"countryCode", "country", "country_code"}, current.countryCode)),
         .timeZone = readString(payload, {"timeZone", "timezone", "time_zone"}, current.timeZone),
         .phone = textOrCleared({"phone", "phoneNumber"}),
         .email = Clearable<std::string>(readString(payload, {"email"}, _target.email)),
         .address = textOrCleared({"address"}),
         .mobileMoneyNumber = textOrCleared({"mobileMoneyNumber", "mobile_money_number"}),
         .receiptFooter = textOrCleared({"receiptFooter", "receipt_footer"}),
         .taxDisplayName = textOrCleared({"taxDisplayName", "tax_display_name"}),
         .taxRegistrationNumber = textOrCleared({"taxRegistrationNumber", "tax_registration_number"}),
         .cloudTenantId = Clearable<std::string>(option.tenantId),
         .cloudStoreId = Clearable<std::string>(option.storeId),
         .cloudBranchId = Clearable<std::string>(option.branchId)});
    // storeProfile is a reference held by the target, so this assignment changes the caller's
    // profile, not a private copy.
    _target.storeProfile = store;
    _target.repository.saveStoreProfile(store);
    return true;
}

// --- Catalogue and customers ----------------------------------------------------------------------------------------

bool CloudRecoveryBaseline::applyCategory(const JsonMap& payload, const std::string& entityId) {
    // The payload's id wins over the item's entityId. A category with neither, or without a name,
    // is refused before anything is written.
    const std::string id = readString(payload, {"id"}, entityId);
    const std::string name = readString(payload, {"name", "categoryName"});
    if (id.empty() || name.empty()) return false;
    _target.repository.saveCategory(Category{.id = id,
                                             .name = name,
                                             .tenantId = _target.option.tenantId,
                                             .storeId = _target.option.storeId,
                                             .branchId = branchOf(payload),
                                             .deviceId = _target.localDeviceId});
    return true;
}

bool CloudRecoveryBaseline::applyUnitType(const JsonMap& payload, const std::string& entityId) {
    // Goes through the same normalization as the unit text in applyProduct. The two must stay
    // alike, or a product's unit would not find the record saved here and ensureUnitType would add
    // a second one. The "service" test below also compares the normalized id.
    const std::string id =
        Catalogue::_normalizeCategoryId(readString(payload, {"id", "unitTypeId", "unit_type_id"}, entityId));
    const std::string name = readString(payload, {"name", "unitTypeName"});
    // Tested after normalization, so an id that normalizes to nothing is refused as well.
    if (id.empty() || name.empty()) return false;
    _target.repository.saveUnitType(UnitType{
        .id = id,
        .name = name,
        .tenantId = _target.option.tenantId,
        .storeId = _target.option.storeId,
        .branchId = branchOf(payload),
        .deviceId = _target.localDeviceId,
        .isStockTrackedByDefault =
            readBool(payload, {"isStockTrackedByDefault", "stockTrackedByDefault"}, id != "service")});
    return true;
}

void CloudRecoveryBaseline::ensureCategory(const std::string& id) {
    // The list is read anew on each call, so it includes categories saved for earlier items of the
    // same run. When the id is found, the existing record is left untouched, which keeps its real
    // name.
    const auto categories = _target.repository.listCategories(_target.option.storeId, _target.option.tenantId);
    if (std::any_of(categories.begin(), categories.end(), [&](const Category& c) { return c.id == id; })) return;
    _target.repository.saveCategory(
        Category{.id = id,
                 .name = id == "recovered_uncategorized" ? "Recovered uncategorized" : "Recovered category",
                 .tenantId = _target.option.tenantId,
                 .storeId = _target.option.storeId,
                 .branchId = _target.option.branchId,
                 .deviceId = _target.localDeviceId});
}

void CloudRecoveryBaseline::ensureUnitType(const std::string& id) {
    // Works like ensureCategory, but the placeholder can take a readable name from its id. It also
    // follows the rule of applyUnitType that units other than "service" are stock-tracked by
    // default.
    const auto unitTypes = _target.repository.listUnitTypes(_target.option.storeId, _target.option.tenantId);
    if (std::any_of(unitTypes.begin(), unitTypes.end(), [&](const UnitType& u) { return u.id == id; })) return;
    _target.repository.saveUnitType(UnitType{.id = id,
                                             .name = id == "unit" ? "unit" : Catalogue::_prettyCategoryName(id),
                                             .tenantId = _target.option.tenantId,
                                             .storeId = _target.option.storeId,
                                             .branchId = _target.option.branchId,
                                             .deviceId = _target.localDeviceId,
                                             .isStockTrackedByDefault = id != "service"});
}

bool CloudRecoveryBaseline::applyProduct(const JsonMap& payload, const std::string& entityId) {
    const std::string id = readString(payload, {"id"}, entityId);
    const std::string name = readString(payload, {"name", "productName"});
    if (id.empty() || name.empty()) return false;
    // This literal is also tested in ensureCategory to pick the placeholder's name, so the two
    // must change together.
    const std::string categoryId = readString(payload, {"categoryId", "category_id"}, "recovered_uncategorized");
    // Category and unit type are put in place before the product is written, so the saved product
    // does not refer to an id that has no record. Both come after the id and name test, so a
    // refused product leaves no placeholder behind.
    ensureCategory(categoryId);
    std::string unitTypeId = Catalogue::_normalizeCategoryId(readString(payload, {"unitType", "unit_type", "unit"}, "unit"));
    // The fallback in the read covers a missing unit; this line covers a text that normalizes to
    // nothing.
    if (unitTypeId.empty()) unitTypeId = "unit";
    ensureUnitType(unitTypeId);
    // The unit is stored twice: as the enum value found for the id, and as the id text itself in
    // customUnitTypeName. The text matches the unit type record ensured above.
    _target.repository.upsertProduct(Product{
        .id = id,
        .sku = readString(payload, {"sku", "code"}, id),
        .name = name,
        .categoryId = categoryId,
        .tenantId = _target.option.tenantId,
        .storeId = _target.option.storeId,
        .branchId = branchOf(payload),
        .deviceId = _target.localDeviceId,
        .unitPrice = readDouble(payload, {"unitPrice", "price", "sellingPrice", "selling_price"}),
        .stockOnHand = readInt(payload, {"stockOnHand", "stock", "quantity", "qty"}),
        .barcode = readOptionalString(payload, {"barcode"}),
        .imageUrl = readOptionalString(payload, {"imageUrl", "image_url"}),
        .costPrice = readDouble(payload, {"costPrice", "cost", "cost_price"}),
        .reorderLevel = readInt(payload, {"reorderLevel", "reorder_level", "lowStockLevel"}),
        .isAvailable = readBool(payload, {"isAvailable", "available", "is_active"}, true),
        .unitType = productUnitTypeFromName(unitTypeId),
        .customUnitTypeName = unitTypeId,
        .isFavorite = readBool(payload, {"isFavorite", "favorite", "is_favorite"}),
        .posColor = readOptionalString(payload, {"posColor", "pos_color"}),
        .isStockTracked = readBool(payload, {"isStockTracked", "stockTracked", "is_stock_tracked"}, true),
        .expiryDate = readDate(payload, {"expiryDate", "expiry_date", "expiresAt"}),
        .updatedAt = readDate(payload, {"updatedAt", "updated_at"})});
    return true;
}

bool CloudRecoveryBaseline::applyCustomer(const JsonMap& payload, const std::string& entityId) {
    // Only the id is tested here; the name and contact details are left to the draft validation
    // below.
    const std::string id = readString(payload, {"id"}, entityId);
    if (id.empty()) return false;
    const CustomerCsvDraft draft{.name = readString(payload, {"name", "customerName"}),
                                 .phone = readOptionalString(payload, {"phone", "phoneNumber"}),
                                 .email = readOptionalString(payload, {"email"}),
                                 .address = readOptionalString(payload, {"address"}),
                                 .notes = readOptionalString(payload, {"notes"})};
    // The customer passes the same check as a CSV draft. Any problem it reports makes the record
    // malformed, and the problem itself is not kept.
    if (!CustomerCsvService::validateDraft(draft).empty()) return false;
    // Read once, so a customer with neither date gets identical created and updated times.
    const DateTime now = _target.clock.nowUtc();
    // Credit is never carried over: the owner grants it again on this PC.
    _target.repository.upsertCustomer(Customer{.id = id,
                                               .tenantId = _target.option.tenantId,
                                               .storeId = _target.option.storeId,
                                               .branchId = branchOf(payload),
                                               .deviceId = _target.localDeviceId,
                                               .name = draft.name,
                                               .phone = draft.phone,
                                               .email = draft.email,
                                               .address = draft.address,
                                               .notes = draft.notes,
                                               .creditEnabled = false,
                                               .creditLimitAmount = 0,
                                               .creditTermsDays = std::nullopt,
                                               .createdAt = readDate(payload, {"createdAt", "created_at"}).value_or(now),
                                               .updatedAt = readDate(payload, {"updatedAt", "updated_at"}).value_or(now)});
    return true;
}

}  // namespace pos
