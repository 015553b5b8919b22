/*
 * Changes one product's stock by hand, by a signed quantity and with a reason. The reason is first
 * resolved into a movement type and a reference text, either from a known reason code or from free
 * text under stricter wording rules. The product with its new figure, the movement that explains
 * it and the sync tasks for both are then committed as one batch. Audit events and the status text
 * follow the commit. A refusal is thrown before the batch is built, so it changes no stock.
 */
#include <array>
#include <nlohmann/json.hpp>

#include "core_domain/enums/manual_stock_adjustment_reason.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/catalogue/catalogue.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Recorded as the reason code of an adjustment that came with free text instead of a code.
constexpr std::string_view kLegacyManualCode = "legacy_manual";
constexpr std::size_t kMaxDetailLength = 160;
constexpr std::size_t kMaxFreeTextReasonLength = 80;
// Free-text reasons may not pass for the ledger's own transaction kinds.
constexpr std::array<std::string_view, 7> kImpersonatedWords = {"purchase",      "sale",    "refund",  "return",
                                                                "opening stock", "opening", "transfer"};

// Expects text already in lower case. "restock" must be the whole reason, while the other two
// words may stand anywhere in it: "restock shelf" becomes an adjustment, "water damage" becomes
// damage. Damage is tested first, so a reason holding both words counts as damage.
StockMovementType freeTextMovementType(const std::string& lowerReason) {
    if (lowerReason == "restock") return StockMovementType::restock;
    if (lowerReason.find("damage") != std::string::npos) return StockMovementType::damage;
    if (lowerReason.find("correction") != std::string::npos) return StockMovementType::correction;
    return StockMovementType::adjustment;
}

}  // namespace

std::optional<std::string> Catalogue::_normalizeManualStockAdjustmentDetail(const std::optional<std::string>& detail,
                                                                            bool required) {
    const std::string trimmed = text::trim(detail.value_or(""));
    if (required && trimmed.empty()) throw StateError("This manual stock adjustment reason requires detail");
    // Checked after trimming, so outer spaces do not count towards the limit. Exactly 160 passes;
    // length is in UTF-16 units, where some characters, such as most emoji, take two or more.
    if (text::utf16Length(trimmed) > kMaxDetailLength || text::hasControlCharacters(trimmed)) {
        throw StateError("Manual stock adjustment detail must be 160 characters or fewer and contain normal text only");
    }
    // Blank detail becomes none, which keeps an empty " | " tail out of the reference.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::string Catalogue::_manualStockAdjustmentReference(std::string_view code, const std::optional<std::string>& detail,
                                                       std::string_view label) {
    // With the code "legacy_manual", the label "broken jar" and the detail "aisle 3" this gives
    // "Manual stock adjustment [legacy_manual]: broken jar | aisle 3".
    std::string reference = "Manual stock adjustment [" + std::string(code) + "]: " + std::string(label);
    if (detail) reference += " | " + *detail;
    return reference;
}

ManualStockAdjustmentResolution Catalogue::_resolveManualStockAdjustment(const std::string& reasonCode,
                                                                         const std::optional<std::string>& detail,
                                                                         std::int64_t quantityDelta,
                                                                         const std::string& reason,
                                                                         const std::optional<std::string>& reference) {
    // The two paths read different inputs: with a code, the note comes from detail and reference
    // is ignored; without one, it comes from reference and detail is ignored.
    if (!text::trim(reasonCode).empty()) {
        const auto parsed = manualStockAdjustmentReasonTryParseCode(reasonCode);
        if (!parsed) throw StateError("Manual stock adjustment reason is unsupported");
        // Reduces the quantity to 1, -1 or 0 to compare it with the reason's direction. A change
        // of -3 gives -1, so a reason that adds stock is refused.
        const int sign = quantityDelta > 0 ? 1 : quantityDelta < 0 ? -1 : 0;
        if (direction(*parsed) != sign) {
            throw StateError("Manual stock adjustment reason direction does not match the quantity change");
        }
        // The code and the label arrive separately; a mismatch is refused so that the record
        // cannot say one thing in its code and another in its text.
        if (text::trim(reason) != label(*parsed)) {
            throw StateError("Manual stock adjustment reason label does not match its reason code");
        }
        // These two reasons say nothing specific by themselves, so they need a detail.
        const bool required =
            *parsed == ManualStockAdjustmentReason::otherAdd || *parsed == ManualStockAdjustmentReason::otherRemove;
        const std::optional<std::string> note = _normalizeManualStockAdjustmentDetail(detail, required);
        return {.reasonCode = std::string(code(*parsed)),
                .reason = std::string(label(*parsed)),
                .movementType = movementType(*parsed),
                .reference = _manualStockAdjustmentReference(code(*parsed), note, label(*parsed))};
    }
    const std::string trimmed = text::trim(reason);
    const std::size_t length = text::utf16Length(trimmed);
    if (length < 1 || length > kMaxFreeTextReasonLength || text::hasControlCharacters(trimmed)) {
        throw StateError("Manual stock adjustment reason is invalid");
    }
    const std::string lower = text::asciiLower(trimmed);
    for (const std::string_view word : kImpersonatedWords) {
        // Matches inside longer words as well: "wholesale count" contains "sale" and is refused.
        if (lower.find(word) != std::string::npos) {
            throw StateError(
                "Manual stock adjustment cannot impersonate a purchase, sale, refund, opening-stock, or transfer "
                "transaction");
        }
    }
    std::optional<std::string> note = _normalizeManualStockAdjustmentDetail(reference, false);
    // A reference that only repeats the reason is dropped, or the text would appear twice in the
    // result.
    if (note == trimmed) note.reset();
    return {.reasonCode = std::string(kLegacyManualCode),
            .reason = trimmed,
            .movementType = freeTextMovementType(lower),
            .reference = _manualStockAdjustmentReference(kLegacyManualCode, note, trimmed)};
}

QCoro::Task<bool> Catalogue::adjustProductStock(StockAdjustmentInput input) {
    CommandSpec spec{.action = "Stock adjustment",
                     .busyText = "Stock adjustment paused while another action finishes.",
                     .syncAfterSuccess = true};
    return _context.guard().run(std::move(spec), [this, input = std::move(input)]() -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::stockAdjust, "Stock adjustment");
        _context.guard().requireBusinessWriteAllowed("Stock adjustment", true);
        if (input.quantityDelta == 0) throw StateError("Stock adjustment quantity cannot be zero");
        const std::optional<Product> stored = storedProduct(input.productId);
        if (!stored) throw StateError("Cannot adjust stock. Product not found: " + input.productId);
        // The same rule by which a product save decides whether a product holds counted stock.
        if (!stored->isStockTracked || stored->unitType == ProductUnitType::service) {
            throw StateError("Stock adjustment is only available for stock-tracked products.");
        }
        std::int64_t after = 0;
        // A stock figure past 64 bits would wrap into a wrong count rather than fail.
        if (__builtin_add_overflow(stored->stockOnHand, input.quantityDelta, &after)) {
            throw StateError("Stock adjustment quantity is too large.");
        }
        // Reaching zero is allowed: with 5 on hand, -5 passes and -7 is refused.
        if (after < 0) throw StateError("Stock adjustment would reduce " + stored->name + " below zero.");
        const ManualStockAdjustmentResolution resolution = _resolveManualStockAdjustment(
            input.reasonCode, input.detail, input.quantityDelta, input.reason, input.reference);

        // The till that writes the record names itself, as its sync task does (one another till made included).
        const std::string& device = _context.syncContext.deviceId;
        // Starts from the stored record and replaces only these three fields, so an adjustment
        // cannot alter the price, the name or other details.
        const Product product = stored->copyWith({.deviceId = device.empty() ? std::nullopt : std::optional(device),
                                                  .stockOnHand = after,
                                                  .updatedAt = _context.clock.nowUtc()});
        const StockMovement movement =
            _buildStockMovement(operatorId(), product.id, stored->stockOnHand, after, input.quantityDelta,
                                resolution.reference, resolution.movementType);
        const PreparedMutableSyncMutation prepared =
            prepareMutation(product.id, "product", false, false, product.toMap());
        ScopedMutationBatch batch{.productsToUpsert = {product}, .stockMovements = {movement}};
        batch.addPreparedMutation(prepared);
        // Numbered one after the product's task, so the new stock figure comes before the movement
        // in the queue.
        batch.syncTasks.push_back(_context.syncCoordinator->preparePendingTask(
            movement.id, "stock_movement", SyncOperation::create, movement.toMap(),
            prepared.task.sequenceNumber.value_or(0) + 1));
        _context.repository->commitScopedMutationBatch(batch);

        _context.audit().recordAfterCommit(
            {.eventType = input.quantityDelta > 0 ? "product.restocked" : "product.adjusted",
             .entityType = "product",
             .entityId = product.id,
             .details = JsonMap{{"quantityDelta", input.quantityDelta},
                                {"reason", resolution.reason},
                                {"reasonCode", resolution.reasonCode},
                                {"reference", resolution.reference},
                                {"stockOnHand", after}}});
        if (!prepared.resolutionRecords.empty()) {
            _context.audit().recordAfterCommit(
                {.eventType = "sync_queue.superseded",
                 .entityType = "product",
                 .entityId = product.id,
                 .details = JsonMap{{"supersededCount", prepared.resolutionRecords.size()},
                                    {"replacementTaskId", prepared.task.id}}});
        }
        // std::to_string writes a minus sign but no plus, so the plus is added here: 4 shows as
        // "+4" and -4 as "-4".
        const std::string change =
            input.quantityDelta > 0 ? "+" + std::to_string(input.quantityDelta) : std::to_string(input.quantityDelta);
        _context.setStatus("Adjusted " + product.name + " by " + change + " \xE2\x80\xA2 " + resolution.reason);
        // Nothing else in this lambda awaits. Without this statement it would be an ordinary
        // function that ends without returning its task.
        co_return;
    });
}

}  // namespace pos
