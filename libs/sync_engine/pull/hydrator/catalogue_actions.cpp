#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core_domain/entities/category.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "sync_engine/pull/hydrator/checked_item.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/pull/pull_fields.h"

namespace pos {

namespace {

constexpr std::size_t kMaxImageFileNameLength = 255;

// Only a bare picture name is taken from another register: its folders are not this computer's, and a path could
// point anywhere on it. The name is looked up in this register's own product photo folder.
bool isBareImageFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxImageFileNameLength || name.front() == '.') return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
    if (!plain) return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = text::asciiLower(name.substr(dot + 1));
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif" ||
           extension == "webp" || extension == "bmp";
}

// A 1/0 flag as the map form writes it, or a JSON boolean.
std::optional<bool> flagOf(const JsonMap& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1;
    return std::nullopt;
}

// The optional text a key holds: absent keeps the stored value, null or blank clears it, other kinds keep it.
void takeOptionalText(const JsonMap& payload, const char* key, std::optional<std::string>& field) {
    const JsonMap* value = pull::member(payload, key);
    if (!value) return;
    if (value->is_null()) {
        field.reset();
    } else if (value->is_string()) {
        field = text::trimToNull(value->get<std::string>());
    }
}

void takeFlag(const JsonMap& payload, const char* key, bool& field) {
    if (const JsonMap* value = pull::member(payload, key)) field = flagOf(*value).value_or(field);
}

}  // namespace

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_categoryAction(
    const CheckedItem& item) const {
    const std::optional<std::string> id =
        pull::textField(item.payload, "id") ? pull::textField(item.payload, "id") : item.entityId;
    const std::optional<std::string> name = pull::textField(item.payload, "name");
    if (!id || !name) return std::nullopt;
    const Category category{
        .id = *id,
        .name = *name,
        .tenantId = _scope.tenantId,
        .storeId = _scope.storeId,
        .branchId = _scope.branchId,
        .deviceId = pull::textField(item.payload, "deviceId").value_or(item.itemDeviceId.value_or(_scope.deviceId))};
    if (item.remove) {
        return [this, category] { _repository.deleteCategory(category, _deviceScope(category.deviceId)); };
    }
    return [this, category] { _repository.saveCategory(category); };
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_unitTypeAction(
    const CheckedItem& item) const {
    UnitType unitType;
    try {
        unitType = UnitType::fromMap(item.payload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (text::isBlank(unitType.id) || text::isBlank(unitType.name)) return std::nullopt;
    unitType.tenantId = _scope.tenantId;
    unitType.storeId = _scope.storeId;
    unitType.branchId = _scope.branchId;
    unitType.deviceId = pull::textField(item.payload, "deviceId").value_or(item.itemDeviceId.value_or(_scope.deviceId));
    if (item.remove) {
        return [this, unitType] { _repository.deleteUnitType(unitType, _deviceScope(unitType.deviceId)); };
    }
    return [this, unitType] { _repository.saveUnitType(unitType); };
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_productAction(
    const CheckedItem& item) const {
    const JsonMap& payload = item.payload;
    const std::optional<std::string> id =
        pull::textField(payload, "id") ? pull::textField(payload, "id") : item.entityId;
    const std::optional<std::string> sku = pull::textField(payload, "sku");
    const std::optional<std::string> name = pull::textField(payload, "name");
    const std::optional<std::string> categoryId = pull::textField(payload, "categoryId");
    const std::optional<double> unitPrice = pull::numberField(payload, "unitPrice");
    // Required for the record's shape, but never applied: stock moves through the movements alone.
    const std::optional<double> stockOnHand = pull::numberField(payload, "stockOnHand");
    if (!id || !sku || !name || !categoryId || !unitPrice || !stockOnHand) return std::nullopt;
    Product pulled;
    pulled.id = *id;
    pulled.sku = *sku;
    pulled.name = *name;
    pulled.categoryId = *categoryId;
    pulled.tenantId = _scope.tenantId;
    pulled.storeId = _scope.storeId;
    pulled.branchId = _scope.branchId;
    pulled.deviceId = pull::textField(payload, "deviceId").value_or(item.itemDeviceId.value_or(_scope.deviceId));
    pulled.unitPrice = *unitPrice;
    pulled.reorderLevel = pull::integerField(payload, "reorderLevel").value_or(0);
    pulled.updatedAt = pull::dateTimeField(payload, "updatedAt");
    return [this, pulled, payload] { _repository.upsertProduct(_mergedProduct(pulled, payload)); };
}

Product PosMaterializedPullHydrator::_mergedProduct(const Product& pulled, const JsonMap& payload) const {
    const ScopeFilter scope = _deviceScope(std::nullopt);
    const std::optional<Product> stored = _repository.getProductById(pulled.id, scope);
    Product merged = stored.value_or(Product{});
    if (stored) {
        merged.stockOnHand = stored->stockOnHand;
    } else {
        // A movement can arrive before its product (an edit made before the first sync queues the product again,
        // behind its opening stock); it was recorded and now counts.
        merged.id = pulled.id;
        merged.stockOnHand = 0;
        for (const StockMovement& movement : _repository.listStockMovements(scope, pulled.id)) {
            std::int64_t next = 0;
            if (__builtin_add_overflow(merged.stockOnHand, movement.quantityDelta, &next)) {
                // Held as at the movement that applies directly (above).
                _repository.recordStockConflictReview(_oversellReview(merged, movement));
                continue;
            }
            merged.stockOnHand = next;
        }
    }
    merged.id = pulled.id;
    merged.sku = pulled.sku;
    merged.name = pulled.name;
    merged.categoryId = pulled.categoryId;
    merged.tenantId = pulled.tenantId;
    merged.storeId = pulled.storeId;
    merged.branchId = pulled.branchId;
    merged.deviceId = pulled.deviceId;
    merged.unitPrice = pulled.unitPrice;
    merged.reorderLevel = pulled.reorderLevel;
    merged.updatedAt = pulled.updatedAt;
    // The fields a pulled product may leave out keep what this register holds.
    takeOptionalText(payload, "barcode", merged.barcode);
    takeOptionalText(payload, "posColor", merged.posColor);
    if (const JsonMap* image = pull::member(payload, "imageUrl")) {
        if (image->is_null() || (image->is_string() && text::isBlank(image->get<std::string>()))) {
            merged.imageUrl.reset();
        } else if (image->is_string() && isBareImageFileName(image->get<std::string>())) {
            merged.imageUrl = image->get<std::string>();
        }
    }
    if (const std::optional<double> cost = pull::numberField(payload, "costPrice"); cost && std::isfinite(*cost)) {
        if (*cost >= 0) merged.costPrice = *cost;
    }
    takeFlag(payload, "isAvailable", merged.isAvailable);
    takeFlag(payload, "isFavorite", merged.isFavorite);
    takeFlag(payload, "isStockTracked", merged.isStockTracked);
    if (const std::optional<std::string> unit = pull::textField(payload, "unitType")) {
        merged.customUnitTypeName = unit;
        merged.unitType = productUnitTypeFromName(unit);
    }
    if (const JsonMap* expiry = pull::member(payload, "expiryDate")) {
        if (expiry->is_null()) {
            merged.expiryDate.reset();
        } else if (const std::optional<DateTime> date = pull::dateTimeField(payload, "expiryDate")) {
            merged.expiryDate = date;
        }
    }
    return merged;
}

std::optional<PosMaterializedPullHydrator::Action> PosMaterializedPullHydrator::_stockMovementAction(
    const CheckedItem& item) const {
    StockMovement movement;
    try {
        movement = StockMovement::fromMap(item.payload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (item.rawEntityId != movement.id || !_inScope(movement.tenantId, movement.storeId, movement.branchId) ||
        movement.quantityDelta == 0) {
        return std::nullopt;
    }
    return [this, movement] {
        const ScopeFilter scope = _deviceScope(std::nullopt);
        if (_repository.getStockMovementById(movement.id, scope)) return;
        if (std::optional<Product> product = _repository.getProductById(movement.productId, scope)) {
            std::int64_t stock = 0;
            if (__builtin_add_overflow(product->stockOnHand, movement.quantityDelta, &stock)) {
                // A figure beyond the stock range cannot be stored, and refusing the movement would stop every
                // later change from arriving: it is recorded, the figure held, and a manager asked to count.
                _repository.recordStockConflictReview(_oversellReview(*product, movement));
                stock = product->stockOnHand;
            } else if (stock < 0 && movement.quantityDelta < 0) {
                // Another till completed this change already (the last units sold offline on two tills): refusing
                // it would stop every later change from arriving. It is applied, and a manager is asked to count.
                _repository.recordStockConflictReview(_oversellReview(*product, movement));
            }
            _repository.upsertProduct(
                product->copyWith({.stockOnHand = stock, .updatedAt = movement.occurredAt.toUtc()}));
        }
        // Without its product yet, the movement is only recorded: the product starts from it when it arrives.
        _repository.recordPulledStockMovement(movement);
    };
}

StockConflictReview PosMaterializedPullHydrator::_oversellReview(const Product& product,
                                                                 const StockMovement& movement) const {
    // Saturated: a movement the stock figure could not take may hold any quantity.
    const std::int64_t requested = movement.quantityDelta == std::numeric_limits<std::int64_t>::min()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : -movement.quantityDelta;
    const std::int64_t available = std::max<std::int64_t>(product.stockOnHand, 0);
    // Nothing was oversold when the movement added stock (it overflowed the figure instead).
    const std::int64_t oversell = requested > available ? requested - available : 0;
    std::vector<std::string> devices;
    for (const std::optional<std::string>& device : {movement.deviceId, std::optional(_scope.deviceId)}) {
        if (device && !device->empty() && std::find(devices.begin(), devices.end(), *device) == devices.end()) {
            devices.push_back(*device);
        }
    }
    return StockConflictReview{
        .id = ScopedIdFactory::createEvidenceBound("stock_conflict", _scope.tenantId, _scope.storeId,
                                                   _scope.branchId, _scope.deviceId, {movement.id},
                                                   movement.occurredAt),
        .productId = product.id,
        .tenantId = _scope.tenantId,
        .storeId = _scope.storeId,
        .branchId = _scope.branchId,
        .deviceIds = std::move(devices),
        .stockBefore = product.stockOnHand,
        .quantityRequested = requested,
        .quantityAvailable = available,
        .oversellQuantity = oversell,
        .movementIds = {movement.id},
        .saleIds = movement.saleId ? std::vector<std::string>{*movement.saleId} : std::vector<std::string>{},
        .detectedAt = _clock.nowUtc()};
}

ScopeFilter PosMaterializedPullHydrator::_deviceScope(const std::optional<std::string>& deviceId) const {
    return {.branchId = _scope.branchId, .deviceId = deviceId, .storeId = _scope.storeId, .tenantId = _scope.tenantId};
}

bool PosMaterializedPullHydrator::_inScope(const std::optional<std::string>& tenantId,
                                           const std::optional<std::string>& storeId,
                                           const std::optional<std::string>& branchId) const {
    return tenantId == _scope.tenantId && storeId == _scope.storeId && branchId == _scope.branchId;
}

}  // namespace pos
