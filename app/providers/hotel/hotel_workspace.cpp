#include "providers/hotel/hotel_workspace.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"

namespace pos {

HotelWorkspace::HotelWorkspace(ControllerContext& context, const BackOffice& backOffice)
    : _context(context), _backOffice(backOffice) {}

void HotelWorkspace::resetContext() {
    // The cloud ids once the shop is linked (no LAN pairing exists yet), else the local scope.
    const StoreProfile& store = _context.storeProfile;
    const SyncContext& scope = _context.syncContext;
    if (!text::isBlankOrNull(store.cloudTenantId) && !text::isBlankOrNull(store.cloudStoreId)) {
        _desktopContext = HotelDesktopContext::unknown(*store.cloudTenantId, *store.cloudStoreId,
                                                       store.cloudBranchId.value_or(""));
    } else {
        _desktopContext = HotelDesktopContext::unknown(scope.tenantId, scope.storeId, scope.branchId);
    }
}

bool HotelWorkspace::canOpenHotelWorkspace() const {
    const auto& op = _context.currentOperator();
    return op && _backOffice.desktopIncludesHotel() && op->hasPermission(StaffPermission::hotelWorkspace);
}

std::optional<std::string> HotelWorkspace::hotelWorkspaceDisabledReason() const {
    if (!_backOffice.desktopIncludesHotel()) return "This desktop build does not include Hotel Management.";
    const auto& op = _context.currentOperator();
    if (!op || !op->hasPermission(StaffPermission::hotelWorkspace)) {
        return "Your local operator account does not have Hotel workspace permission.";
    }
    if (!_desktopContext.online && !_desktopContext.preparedOffline) {
        return "Connect once to hydrate this property for offline Hotel operations.";
    }
    if (!_desktopContext.moduleEnabled) {
        return "Hotel Management is disabled for this tenant. An authorized owner can enable it in Hotel settings.";
    }
    return std::nullopt;
}

std::optional<JsonMap> HotelWorkspace::postToRoomReceiptMetadata(const Sale& sale) {
    static constexpr std::string_view kPrefix = "HOTEL_POST_TO_ROOM|";
    const std::string notes = text::trim(sale.notes.value_or(""));
    if (!text::startsWith(notes, kPrefix)) return std::nullopt;
    try {
        JsonMap metadata = json::parse(notes.substr(kPrefix.size()));
        if (!metadata.is_object()) return std::nullopt;
        return metadata;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pos
