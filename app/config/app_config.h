#pragma once

#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_modes.h"
#include "config/runtime_environment.h"

namespace pos {

// The deployment configuration of one register, read once from the TOLSA_POS_* environment variables and never
// changed while the program runs. Folders and modes are resolved on demand from the texts as read; folder getters
// read the environment again on every call (for %NAME% tokens and the Windows folder variables).
struct AppConfig {
    std::string backendBaseUrl{};
    std::string configuredDataDirectory{};
    std::string configuredReceiptDirectory{};
    std::string configuredBackupDirectory{};
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    std::string deviceLabel{};
    std::string authEmail{};
    std::string authPassword{};
    std::string accessToken{};
    bool useNetworkPrinter = false;
    std::string printerHost{};
    int printerPort = kDefaultPrinterPort;
    std::string environmentName{};
    std::string configuredDocumentsBackupDirectory{};
    std::string tenantModeName{};
    std::string onboardingModeName{};
    bool enableCloudTenantProvisioning = true;
    std::string cloudTenantProvisioningKey{};
    bool enableSampleData = false;
    std::string configuredSupportUploadUrl{};
    std::string supportUploadToken{};
    std::string supportNotifyEmail{};
    std::string configuredBackupServiceUrl{};

    static constexpr int kDefaultPrinterPort = 9100;
    static constexpr std::string_view kTerminalIdentityBlocker =
        "Terminal identity is not ready. Use the in-app setup flow or contact support for a prepared installer "
        "before live use.";

    // The process-wide instance, built from the process environment on first use and kept until exit.
    static const AppConfig& current();
    static AppConfig fromRuntimeEnvironment();
    // Reads every key from the given environment; the folder getters of the result keep reading that environment.
    static AppConfig fromEnvironment(const RuntimeEnvironment& environment);

    // Refuses, with a StateError or FormatException naming the variable, what would otherwise fail later or
    // quietly do the wrong thing: an unknown TOLSA_POS_ENV, a printer port outside 1-65535, a cloud URL that is
    // not absolute or would carry credentials over plain HTTP to another computer.
    void validate() const;

    AppEnvironmentMode environmentMode() const;
    TenantOperatingMode tenantOperatingMode() const;
    OnboardingMode onboardingMode() const;
    bool isProductionMode() const;
    bool allowsSampleData() const;
    bool allowsOfflineFirstOnboarding() const;
    bool cloudTenantProvisioningCanRun() const;
    std::string environmentLabel() const;
    std::string tenantOperatingModeLabel() const;
    std::optional<std::string> terminalIdentityBlocker() const;

    std::string resolvedDataDirectory() const;
    std::string resolvedReceiptDirectory() const;
    std::string resolvedBackupDirectory() const;
    std::string documentsBackupDirectory() const;
    std::string supportDirectory() const;
    std::string supportExportDirectory() const;
    std::string crashLogPath() const;
    // Creates the data, receipts, backups, support and support-export folders in that order, each with its
    // parents; throws std::filesystem::filesystem_error naming the first folder that cannot be tested or created.
    void ensureLocalDirectories() const;

    // Nullopt when no cloud API is configured (no host is built in).
    std::optional<QUrl> backendBaseUri() const;
    std::optional<QUrl> cloudBackupServiceBaseUri() const;
    std::optional<QUrl> supportBundleUploadUri() const;
    bool hasSupportUploadCredentials() const;
    bool supportUploadUsesServiceToken() const;

    // --- Static rules ---------------------------------------------------------------------------------------------
    static std::string resolveDataDirectory(const std::string& configured, const std::string& environmentName,
                                            const RuntimeEnvironment& environment);
    static std::string resolveReceiptDirectory(const std::string& configured, const std::string& dataDirectory,
                                               const RuntimeEnvironment& environment);
    static std::string resolveBackupDirectory(const std::string& configured, const std::string& dataDirectory,
                                              const RuntimeEnvironment& environment);
    static std::string resolveDocumentsBackupDirectory(const std::string& environmentName,
                                                       const RuntimeEnvironment& environment);
    // Replaces each %NAME% token (LOCALAPPDATA, APPDATA, USERPROFILE, DOCUMENTS) by its folder; throws StateError
    // for any other token or a stray "%".
    static std::string expandConfiguredPath(std::string_view value, const RuntimeEnvironment& environment);
    static bool isPlaceholderIdentityValue(const std::optional<std::string>& value);
    static std::optional<std::string> validateTerminalIdentity(const std::string& tenantId, const std::string& storeId,
                                                               const std::string& branchId, const std::string& deviceId,
                                                               const std::string& environmentName,
                                                               const std::string& onboardingModeName,
                                                               const std::string& tenantModeName);

private:
    RuntimeEnvironment environment() const;
    std::function<RuntimeEnvironment()> _environment{};
};

}  // namespace pos
