#pragma once

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/sync_context.h"
#include "core_domain/enums/user_role.h"

namespace pos {

class ControllerContext;
class OwnerOnboarding;
class Shifts;
class SignIn;

// Another register joins this shop: the setup file written here, and the join from a setup file, pasted pack
// JSON or a setup code. A join makes this PC a new device of the shop with its own operator and PIN; business
// records arrive later through sync. Every command reports through the status line and never throws.
class ShopJoining {
public:
    static constexpr std::size_t kMaxSetupBytes = 262'144;
    static constexpr std::string_view kLocalDataNeedsConfirmation =
        "This device already has local shop data. Confirm before importing a setup file.";

    // Switches the runtime to another scope (the controller's scope rebuild).
    using ScopeSwitch = std::function<void(const SyncContext&)>;

    ShopJoining(ControllerContext& context, OwnerOnboarding& onboarding, SignIn& signIn, Shifts& shifts,
                ScopeSwitch scopeSwitch);

    // Writes the setup file (".json" appended when the path lacks it) with one rename over any old file; the
    // path written, or none with the failure in the status line.
    QCoro::Task<std::optional<std::string>> exportDeviceSetupPackFile(std::string path);
    std::string generateDeviceSetupPackJson() const;
    // "<shop slug>-device-setup-<UTC time, ':' as '-'>.corvanstel-device-setup.json".
    std::string deviceSetupPackDefaultFileName() const;
    QCoro::Task<void> joinExistingShopWithSetupPackJson(bool allowReplacingActiveLocalData, std::string deviceName,
                                                        std::string operatorName, std::string pin,
                                                        std::string packText);
    QCoro::Task<void> joinExistingShopWithSetupCode(std::string deviceName, std::string operatorName,
                                                    std::string pin, std::string setupCode);
    QCoro::Task<void> importDeviceSetupPackFile(bool allowReplacingActiveLocalData, std::string deviceName,
                                                std::string path, std::string operatorName, std::string pin,
                                                bool requireSettingsPermission = false);

    // The register holds a shop of its own (or a started one): a join then needs the replace confirmation.
    bool hasActiveLocalDataBeforeImport();
    const std::optional<std::string>& lastSetupPackExportPath() const { return _lastExportPath; }
    const std::optional<std::string>& lastSetupPackImportPath() const { return _lastImportPath; }

    // "manager" (trimmed, any case) joins as a manager; anything else as a cashier.
    static UserRole safeJoinedDeviceRole(std::string_view role);
    // The operator name's slug, or the slug with "_2", "_3", ... when an account of any scope holds it.
    std::string uniqueJoinedOperatorUsername(std::string_view operatorName) const;

private:
    // Runs a join command: silent or with busyText while busy, then the work, any failure after `prefix`.
    QCoro::Task<void> runJoinCommand(std::string_view busyText, std::string_view prefix,
                                     const std::function<void()>& work);
    void joinInternal(const std::string& deviceName, const std::string& operatorName, const std::string& pin,
                      const std::string& packText, bool allowReplacingActiveLocalData,
                      const std::optional<std::string>& importedPath);

    ControllerContext& _context;
    OwnerOnboarding& _onboarding;
    SignIn& _signIn;
    Shifts& _shifts;
    ScopeSwitch _scopeSwitch;
    std::optional<std::string> _lastExportPath{};
    std::optional<std::string> _lastImportPath{};
};

}  // namespace pos
