/*
 * Turns recovery payloads for staff, shifts, cash and stock into local records filed under the
 * chosen shop's tenant and store and this device's id. Each apply method reads its fields under
 * several key spellings, returns false before any write when a required one is missing, and
 * otherwise saves through the target's repository. Staff calls also share _writtenUsernames, which
 * maps each sign-in name to the account holding it. The constructor puts the owner's name there
 * first, so the order in which staff arrive decides who keeps a contested name.
 */
#include <cstdint>
#include <cstdlib>

#include "core_domain/enums/cash_movement_type.h"
#include "core_domain/enums/stock_movement_type.h"
#include "core_domain/enums/user_role.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/onboarding/recovery_baseline.h"
#include "providers/onboarding/recovery_fields.h"

// The staff, shift and movement records of a recovery baseline.
namespace pos {

using namespace recovery_fields;

namespace {

// Both limits are inclusive and count UTF-16 units, so a character outside the basic plane, such
// as an emoji, counts as two.
constexpr std::size_t kMaxUsernameLength = 80;
constexpr std::size_t kMaxDisplayNameLength = 120;

// A stable number for a staff record that names no sign-in: FNV-1a (32-bit) over the id's bytes.
std::string fallbackUsername(const std::string& id) {
    // Unsigned 32-bit arithmetic wraps on overflow, which the hash relies on: id "a" gives
    // 3826002220 and so "staff_3826002220". A signed or wider type would give other names for the
    // same ids.
    std::uint32_t hash = 2166136261u;
    // The unsigned type matters: a signed char above 0x7F would be sign-extended and flip the
    // upper bits of the hash too.
    for (const unsigned char byte : id) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return "staff_" + std::to_string(hash);
}

}  // namespace

// Reserves the owner's sign-in in the same trimmed, lower-case form applyUser looks up. The body
// reads _target because the parameter has already been moved from.
CloudRecoveryBaseline::CloudRecoveryBaseline(CloudRecoveryTarget target) : _target(std::move(target)) {
    if (!_target.ownerUsername.empty()) {
        _writtenUsernames.emplace(text::asciiLower(text::trim(_target.ownerUsername)), _target.localOwnerId);
    }
}

bool CloudRecoveryBaseline::applyUser(const JsonMap& payload, const std::string& entityId) {
    const std::string id = readString(payload, {"id"}, entityId);
    // The owner's account is not overwritten by a recovered copy. This also keeps the owner's
    // reserved name in the map, since the loop below erases only names held by the id being
    // applied.
    if (id.empty() || id == _target.localOwnerId) return false;
    // The sign-in keeps its original case here because it is also the default display name: a
    // record holding only the username "Ama" gets username "ama" and display name "Ama".
    const std::string signIn = readOptionalString(payload, {"username", "email", "phone"}).value_or(fallbackUsername(id));
    const std::string username = text::asciiLower(text::trim(signIn));
    if (username.empty() || text::utf16Length(username) > kMaxUsernameLength) return false;
    const std::string displayName = text::trim(readString(payload, {"displayName", "display_name", "name", "fullName"}, signIn));
    if (displayName.empty() || text::utf16Length(displayName) > kMaxDisplayNameLength) return false;
    if (text::hasControlCharacters(username) || text::hasControlCharacters(displayName)) return false;
    // Checked against what this recovery wrote (the new owner and the staff before this one): the accounts of the
    // scope in force before the recovery are all made inactive by it and belong to another shop.
    const auto holder = _writtenUsernames.find(username);
    // The same id may come again under its own name; a different id is refused, so the first
    // account to take a name keeps it.
    if (holder != _writtenUsernames.end() && holder->second != id) return false;
    const CloudShopRecoveryOption& option = _target.option;
    // Staff come back inactive and with neither PIN nor PIN hash; role and permissions are still
    // carried over. The name map is changed only after this save, so a save that throws leaves it
    // as it was.
    _target.repository.saveUser(UserAccount{.id = id,
                                            .username = username,
                                            .displayName = displayName,
                                            .role = userRoleFromName(readOptionalString(payload, {"role"})),
                                            .tenantId = option.tenantId,
                                            .storeId = option.storeId,
                                            .branchId = branchOf(payload),
                                            .deviceId = _target.localDeviceId,
                                            .pin = std::nullopt,
                                            .pinHash = std::nullopt,
                                            .isActive = false,
                                            .permissions = readPermissions(payload)});
    // A later copy of the same account may rename it: its old name is free again.
    for (auto it = _writtenUsernames.begin(); it != _writtenUsernames.end();) {
        it = it->second == id ? _writtenUsernames.erase(it) : std::next(it);
    }
    // Must follow the loop, which would otherwise erase the new name as well. If u1 goes from
    // "ama" to "kofi", "ama" is dropped and "kofi" added, and u2 may then take "ama".
    _writtenUsernames.emplace(username, id);
    return true;
}

bool CloudRecoveryBaseline::applySession(const JsonMap& payload, const std::string& entityId) {
    const std::string id = readString(payload, {"id"}, entityId);
    const std::string operatorId = readString(payload, {"operatorId", "operator_id"});
    const auto openedAt = readDate(payload, {"openedAt", "opened_at"});
    // Only the id, operator and opening time are required. The closing time is passed on as read,
    // so a shift without one is still stored.
    if (id.empty() || operatorId.empty() || !openedAt) return false;
    _target.repository.saveSession(SessionRecord{.id = id,
                                                 .operatorId = operatorId,
                                                 .tenantId = _target.option.tenantId,
                                                 .storeId = _target.option.storeId,
                                                 .branchId = branchOf(payload),
                                                 .deviceId = _target.localDeviceId,
                                                 .openedAt = *openedAt,
                                                 .closedAt = readDate(payload, {"closedAt", "closed_at"}),
                                                 .openingFloat = readDouble(payload, {"openingFloat", "opening_float"}),
                                                 .closingCash = readDouble(payload, {"closingCash", "closing_cash"}),
                                                 .expectedCash = readDouble(payload, {"expectedCash", "expected_cash"}),
                                                 .notes = readOptionalString(payload, {"notes"})});
    return true;
}

bool CloudRecoveryBaseline::applyCashMovement(const JsonMap& payload, const std::string& entityId) {
    const std::string id = readString(payload, {"id"}, entityId);
    const std::string sessionId = readString(payload, {"sessionId", "session_id"});
    const std::string operatorId = readString(payload, {"operatorId", "operator_id"});
    const auto occurredAt = readDate(payload, {"occurredAt", "occurred_at"});
    // A cash movement must name both its shift and its operator, and nothing is saved if either is
    // empty or the time is missing.
    if (id.empty() || sessionId.empty() || operatorId.empty() || !occurredAt) return false;
    _target.repository.saveCashMovement(
        CashMovement{.id = id,
                     .sessionId = sessionId,
                     .operatorId = operatorId,
                     .tenantId = _target.option.tenantId,
                     .storeId = _target.option.storeId,
                     .branchId = branchOf(payload),
                     .deviceId = _target.localDeviceId,
                     .type = cashMovementTypeFromName(readOptionalString(payload, {"type", "movementType"})),
                     .amount = readDouble(payload, {"amount"}),
                     .occurredAt = *occurredAt,
                     .reason = readOptionalString(payload, {"reason"}),
                     .notes = readOptionalString(payload, {"notes"})});
    return true;
}

bool CloudRecoveryBaseline::applyStockMovement(const JsonMap& payload, const std::string& entityId) {
    const std::string id = readString(payload, {"id"}, entityId);
    const std::string productId = readString(payload, {"productId", "product_id"});
    const auto occurredAt = readDate(payload, {"occurredAt", "occurred_at"});
    // Unlike a cash movement, a stock movement may lack an operator; the sale and reference are
    // optional too. Without a product or a time it is skipped.
    if (id.empty() || productId.empty() || !occurredAt) return false;
    _target.repository.recordStockMovement(
        StockMovement{.id = id,
                      .productId = productId,
                      .tenantId = _target.option.tenantId,
                      .storeId = _target.option.storeId,
                      .branchId = branchOf(payload),
                      .deviceId = _target.localDeviceId,
                      .quantityDelta = readInt(payload, {"quantityDelta", "quantity_delta", "delta"}),
                      .type = stockMovementTypeFromName(readOptionalString(payload, {"type", "movementType"})),
                      .occurredAt = *occurredAt,
                      .saleId = readOptionalString(payload, {"saleId", "sale_id"}),
                      .reference = readOptionalString(payload, {"reference", "ref"}),
                      .operatorId = readOptionalString(payload, {"operatorId", "operator_id"})});
    return true;
}

}  // namespace pos
