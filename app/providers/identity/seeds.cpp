/*
 * Fills a register's local database with its starting records and repairs the permissions of
 * owners and admins. The seeding methods first ask the repository or store whether records of
 * their kind exist and return if so, so calling them again leaves existing data alone. Store
 * profile, users and products are written only where the configuration allows sample data;
 * categories and unit types are written either way. Records are stamped with the register's own
 * scope before they are saved. The permission repair remembers checked accounts in a JSON file in
 * the data directory, so it acts once per account and a later change to the permissions stands.
 */
#include <set>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/path_join.h"
#include "providers/controller_context.h"
#include "providers/identity/demo_shop.h"
#include "providers/identity/local_identity.h"

namespace pos {

namespace {

constexpr std::string_view kPurchasePermissionMarksFile = "staff_purchase_permission_checks.json";

// An absent tenant or store becomes an empty part, so tenant "t1", no store and id "u1" give
// "t1//u1". With tenant and store in the key, the same account id in another store is checked
// separately.
std::string markKey(const UserAccount& account) {
    return account.tenantId.value_or("") + "/" + account.storeId.value_or("") + "/" + account.id;
}

// Unreadable or malformed marks count as none: the repair then runs once more, which is what older data needs.
std::set<std::string> readMarks(const std::string& path) {
    std::set<std::string> marks;
    try {
        const auto content = platform::readFileWithFallback(path);
        if (!content) return marks;
        const JsonMap value = json::parse(*content);
        // The tests run from left to right: the value must be an object holding the key before the
        // key is read, because nlohmann's operator[] on a const object requires the key to exist.
        if (!value.is_object() || !value.contains("checked") || !value["checked"].is_array()) return marks;
        for (const auto& key : value["checked"]) {
            // Entries of another type are skipped; get would throw on them and the keys after them
            // would be lost.
            if (key.is_string()) marks.insert(key.get<std::string>());
        }
    } catch (const std::exception&) {
    }
    return marks;
}

// Best effort: a mark that cannot be written only means the (idempotent) check runs again next start.
void writeMarks(const std::string& path, const std::set<std::string>& marks) {
    try {
        JsonMap value = JsonMap::object();
        // The array is created explicitly because readMarks accepts nothing else under this key.
        // The file then reads like {"checked":["t1/s1/u1"]}.
        value["checked"] = JsonMap::array();
        for (const auto& key : marks) value["checked"].push_back(key);
        platform::writeFileAtomically(path, json::compact(value));
    } catch (const std::exception&) {
    }
}

}  // namespace

bool LocalIdentity::seedsSampleShop() const { return _context.config.allowsSampleData(); }

void LocalIdentity::seedStoreIfEmpty() {
    if (!seedsSampleShop() || _context.repository->getStoreProfile()) return;
    // The built-in profile keeps its descriptive fields but takes this register's effective ids.
    _context.repository->saveStoreProfile(builtInStoreProfile().copyWith({.id = effectiveStoreId(),
                                                                         .tenantId = effectiveTenantId(),
                                                                         .branchId = effectiveBranchId(),
                                                                         .deviceId = _context.terminalProfile.deviceId}));
}

void LocalIdentity::seedUsersIfEmpty() {
    if (!seedsSampleShop()) return;
    const SyncContext& scope = _context.syncContext;
    // One account found in this scope is enough to skip the whole list, so sample accounts are not
    // added beside existing ones.
    if (!_context.repository->listUsers(std::nullopt, scope.deviceId, scope.storeId, scope.tenantId).empty()) return;
    for (const demo_shop::SeededAccount& seeded : demo_shop::kSeededAccounts) {
        _context.repository->saveUser(UserAccount{.id = std::string(seeded.id),
                                                  .username = std::string(seeded.username),
                                                  .displayName = std::string(seeded.displayName),
                                                  .role = seeded.role,
                                                  .tenantId = scope.tenantId,
                                                  .storeId = scope.storeId,
                                                  .branchId = scope.branchId,
                                                  .deviceId = scope.deviceId,
                                                  .pinHash = std::string(seeded.pinHash),
                                                  .isActive = true,
                                                  .permissions = defaultPermissions(seeded.role)});
    }
}

std::string LocalIdentity::purchasePermissionMarksPath() const {
    return platform::joinPath(_context.config.resolvedDataDirectory(), kPurchasePermissionMarksFile);
}

// Grants purchaseManage once to owners and admins that lack it. An unmarked admin without it is
// saved with it and marked; one that has it is only marked. On the next run both are skipped by
// their marks.
void LocalIdentity::ensurePrivilegedPurchasePermissions() {
    const SyncContext& scope = _context.syncContext;
    const std::string path = purchasePermissionMarksPath();
    std::set<std::string> marks = readMarks(path);
    bool marked = false;
    for (const UserAccount& account :
         _context.repository->listUsers(std::nullopt, scope.deviceId, scope.storeId, scope.tenantId)) {
        // Other roles are passed over without a mark, so an account that becomes an admin later
        // and is still unmarked is checked then.
        if (account.role != UserRole::owner && account.role != UserRole::admin) continue;
        if (marks.contains(markKey(account))) continue;
        // The repair starts from the effective set and stores it whole, so the account keeps what
        // it could already do and gains one permission.
        std::set<StaffPermission> permissions = account.effectivePermissions();
        if (!permissions.contains(StaffPermission::purchaseManage)) {
            permissions.insert(StaffPermission::purchaseManage);
            UserAccount repaired = account;
            repaired.permissions = permissions;
            _context.repository->saveUser(repaired);
        }
        // The mark is set even when nothing was missing; otherwise removing the permission later
        // would be undone by the next run.
        marks.insert(markKey(account));
        marked = true;
    }
    // Written after the loop, once the accounts are saved: if a save throws, no new mark reaches
    // the file and those accounts are checked again.
    if (marked) writeMarks(path, marks);
}

// Marks an account without touching its permissions, so ensurePrivilegedPurchasePermissions leaves
// them as they are. The file is rewritten only if the key was not there yet.
void LocalIdentity::markPurchasePermissionChecked(const UserAccount& account) {
    const std::string path = purchasePermissionMarksPath();
    std::set<std::string> marks = readMarks(path);
    if (marks.insert(markKey(account)).second) writeMarks(path, marks);
}

void LocalIdentity::seedCategoriesIfMissing() {
    const SyncContext& scope = _context.syncContext;
    if (!_context.repository->listCategories(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId).empty()) {
        return;
    }
    // The sample flag is passed on to choose the categories instead of ending the method. The loop
    // variable is a copy, so the scope can be stamped on it.
    for (Category category : demo_shop::categories(seedsSampleShop())) {
        category.tenantId = scope.tenantId;
        category.storeId = scope.storeId;
        category.branchId = scope.branchId;
        category.deviceId = scope.deviceId;
        _context.repository->saveCategory(category);
    }
}

void LocalIdentity::seedUnitTypesIfMissing() {
    const SyncContext& scope = _context.syncContext;
    if (!_context.repository->listUnitTypes(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId).empty()) {
        return;
    }
    for (UnitType unitType : demo_shop::unitTypes()) {
        unitType.tenantId = scope.tenantId;
        unitType.storeId = scope.storeId;
        unitType.branchId = scope.branchId;
        unitType.deviceId = scope.deviceId;
        _context.repository->saveUnitType(unitType);
    }
}

// Products are scoped by the store's profile, not by the sync context that the users, categories
// and unit types above take their ids from.
ScopeFilter LocalIdentity::inventoryScope() const { return _context.store->profileScope(); }

void LocalIdentity::seedIfEmpty() {
    if (!seedsSampleShop() || _context.store->hasProducts()) return;
    const ScopeFilter scope = inventoryScope();
    for (Product product : demo_shop::products(_context.clock.nowUtc())) {
        product.tenantId = scope.tenantId;
        product.storeId = scope.storeId;
        product.branchId = scope.branchId;
        product.deviceId = scope.deviceId;
        _context.repository->upsertProduct(product);
    }
}

}  // namespace pos
