/*
 * Reads the program's settings from environment variables and derives modes, folders and cloud
 * addresses from them. Loading only stores the raw texts; they are interpreted each time an
 * accessor is called, and a refused value throws there, which is why validate() simply calls the
 * accessors that matter at start. The folders build on each other: receipts and backups can fall
 * back to places inside the data folder, support files lie under it, and support exports lie under
 * the backups. The configuration also keeps a function that supplies the environment, because
 * placeholders in paths are expanded on request.
 */
#include "config/app_config.h"

#include <filesystem>
#include <system_error>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_remote/cloud_url.h"
#include "platform/path_join.h"

namespace pos {

namespace {

using platform::joinPath;

constexpr std::string_view kCorvanstelFolder = "Corvanstel";

// Gives a path such as %LOCALAPPDATA%/NelbarPOS/production/data. The placeholder stays in the text
// until expandConfiguredPath replaces it, and the environment mode plays no part.
std::string defaultLocalFolder(std::string_view leaf) {
    return joinPath(joinPath(joinPath("%LOCALAPPDATA%", "NelbarPOS"), "production"), leaf);
}

std::string runtimeString(const RuntimeEnvironment& environment, std::string_view key, std::string fallback) {
    return environment.lookup(key).value_or(std::move(fallback));
}

bool runtimeBool(const RuntimeEnvironment& environment, std::string_view key, bool fallback) {
    const auto value = environment.lookup(key);
    if (!value) return fallback;
    const std::string lower = text::asciiLower(*value);
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") return false;
    // An unknown word keeps the default and does not count as false, so a misspelt value cannot
    // switch off an option that is on by default.
    return fallback;
}

// Whole decimal integers only ("+"/"-" allowed); anything else keeps the default. The range is checked by
// validate() so a port of 0 or 70000 is refused at start rather than at the first print.
int runtimeInt(const RuntimeEnvironment& environment, std::string_view key, int fallback) {
    const auto value = environment.lookup(key);
    if (!value) return fallback;
    try {
        std::size_t used = 0;
        const long long parsed = std::stoll(*value, &used, 10);
        // stoll stops at the first character it cannot use: "9100x" gives 9100 with 4 of 5
        // characters used, and is turned down here.
        if (used != value->size()) return fallback;
        // 3000000000 becomes INT32_MAX and -3000000000 becomes 0. Both lie outside 1 to 65535, so
        // validate() still refuses them as a port, where a plain cast could wrap into a valid one.
        if (parsed < INT32_MIN || parsed > INT32_MAX) return parsed < 0 ? 0 : INT32_MAX;
        return static_cast<int>(parsed);
    } catch (const std::exception&) {
        // stoll throws for text without a number and for numbers beyond long long; both keep the
        // default.
        return fallback;
    }
}

// Expects the name in upper case, as the caller passes it. No value means either an unknown name
// or a folder that is not available; the caller reports both with one message.
std::optional<std::string> windowsPathTokenValue(const std::string& token, const RuntimeEnvironment& environment) {
    if (token == "LOCALAPPDATA" || token == "APPDATA" || token == "USERPROFILE")
        return environment.windowsFolder(token);
    if (token == "DOCUMENTS") {
        // An explicit DOCUMENTS variable wins over the profile's Documents folder, and the
        // system's own folder comes last.
        if (auto documents = environment.lookup("DOCUMENTS")) return documents;
        if (auto profile = environment.lookup("USERPROFILE")) return joinPath(*profile, "Documents");
        return environment.windowsFolder("DOCUMENTS");
    }
    return std::nullopt;
}

// The absolute URL of one setting, or FormatException with the setting's own message.
QUrl parseAbsoluteUrl(const std::string& value, const std::string& message) {
    const QUrl url(QString::fromStdString(value), QUrl::StrictMode);
    // Strict parsing does not repair a malformed address. The scheme and the host are tested
    // separately because a bare host name parses as a valid relative URL.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) throw FormatException(message);
    return url;
}

// "/api//" becomes "/api" and "/" becomes empty, so a path that starts with a slash can be
// appended without doubling it.
std::string pathWithoutTrailingSlashes(const QUrl& url) {
    std::string path = url.path().toStdString();
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

void ensureFolder(const std::string& folder) {
    const std::filesystem::path path(folder);
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    // A missing folder is no error for exists(), so an error means that the test itself failed,
    // for example for lack of rights.
    if (error) throw std::filesystem::filesystem_error("Could not test the folder", path, error);
    if (exists) return;
    // Creates missing parent folders as well, so the order in which nested folders are ensured
    // does not matter.
    std::filesystem::create_directories(path, error);
    if (error) throw std::filesystem::filesystem_error("Could not create the folder", path, error);
}

}  // namespace

const AppConfig& AppConfig::current() {
    // Built on the first call and kept until the program ends. Later changes to the variables do
    // not reach the stored texts.
    static const AppConfig config = fromRuntimeEnvironment();
    return config;
}

AppConfig AppConfig::fromRuntimeEnvironment() {
    AppConfig config = fromEnvironment(RuntimeEnvironment::process());
    // Replaces the fixed copy that fromEnvironment stored, so each path resolution asks for the
    // process environment anew.
    config._environment = [] { return RuntimeEnvironment::process(); };
    return config;
}

AppConfig AppConfig::fromEnvironment(const RuntimeEnvironment& env) {
    AppConfig c;
    c.backendBaseUrl = runtimeString(env, "TOLSA_POS_BACKEND", "");
    // An unset variable yields a path with a placeholder, not a blank. The mode-dependent folder
    // in resolveDataDirectory is therefore used only when the variable's value comes through as
    // blank or ".".
    c.configuredDataDirectory = runtimeString(env, "TOLSA_POS_DATA_DIR", defaultLocalFolder("data"));
    c.configuredReceiptDirectory = runtimeString(env, "TOLSA_POS_RECEIPTS_DIR", defaultLocalFolder("receipts"));
    c.configuredBackupDirectory = runtimeString(env, "TOLSA_POS_BACKUPS_DIR", defaultLocalFolder("backups"));
    // The REPLACE_ME defaults are recognised by isPlaceholderIdentityValue, so an id that was
    // never set counts as missing where an identity is required.
    c.tenantId = runtimeString(env, "TOLSA_POS_TENANT_ID", "REPLACE_ME_TENANT_ID");
    c.storeId = runtimeString(env, "TOLSA_POS_STORE_ID", "REPLACE_ME_STORE_ID");
    c.branchId = runtimeString(env, "TOLSA_POS_BRANCH_ID", "REPLACE_ME_BRANCH_ID");
    c.deviceId = runtimeString(env, "TOLSA_POS_DEVICE_ID", "REPLACE_ME_DEVICE_ID");
    c.deviceLabel = runtimeString(env, "TOLSA_POS_DEVICE_LABEL", "POS Terminal");
    c.authEmail = runtimeString(env, "TOLSA_POS_AUTH_EMAIL", "");
    c.authPassword = runtimeString(env, "TOLSA_POS_AUTH_PASSWORD", "");
    c.accessToken = runtimeString(env, "TOLSA_POS_ACCESS_TOKEN", "");
    c.useNetworkPrinter = runtimeBool(env, "TOLSA_POS_USE_NETWORK_PRINTER", false);
    c.printerHost = runtimeString(env, "TOLSA_POS_PRINTER_HOST", "127.0.0.1");
    c.printerPort = runtimeInt(env, "TOLSA_POS_PRINTER_PORT", kDefaultPrinterPort);
    c.environmentName = runtimeString(env, "TOLSA_POS_ENV", "production");
    c.configuredDocumentsBackupDirectory = runtimeString(env, "TOLSA_POS_DOCUMENTS_BACKUPS_DIR", "");
    c.tenantModeName = runtimeString(env, "TOLSA_POS_TENANT_MODE", "single_tenant");
    c.onboardingModeName = runtimeString(env, "TOLSA_POS_ONBOARDING_MODE", "offline_first_saas");
    c.enableCloudTenantProvisioning = runtimeBool(env, "TOLSA_POS_ENABLE_CLOUD_TENANT_PROVISIONING", true);
    c.cloudTenantProvisioningKey = runtimeString(env, "TOLSA_POS_CLOUD_TENANT_PROVISIONING_KEY", "");
    c.enableSampleData = runtimeBool(env, "TOLSA_POS_ENABLE_SAMPLE_DATA", false);
    c.configuredSupportUploadUrl = runtimeString(env, "TOLSA_POS_SUPPORT_UPLOAD_URL", "");
    c.supportUploadToken = runtimeString(env, "TOLSA_POS_SUPPORT_UPLOAD_TOKEN", "");
    c.supportNotifyEmail = runtimeString(env, "TOLSA_POS_SUPPORT_NOTIFY_EMAIL", "");
    c.configuredBackupServiceUrl = runtimeString(env, "TOLSA_POS_BACKUP_SERVICE_URL", "");
    // Captured by value, so the configuration may outlive `env`, and its paths are expanded from
    // the same variables as its settings.
    c._environment = [env] { return env; };
    return c;
}

RuntimeEnvironment AppConfig::environment() const {
    // A configuration that was not made by one of the factory functions has no source of its own
    // and uses the process environment.
    return _environment ? _environment() : RuntimeEnvironment::process();
}

// The accessors are called for their exceptions and the results are dropped. The first refused
// setting ends the check, so one message is reported at a time. Folder paths are not looked at
// here; they are checked when they are resolved.
void AppConfig::validate() const {
    environmentMode();
    if (printerPort < 1 || printerPort > 65535) {
        throw StateError("TOLSA_POS_PRINTER_PORT must be between 1 and 65535.");
    }
    // Comes before the other two because both fall back to this address when their own setting is
    // blank.
    backendBaseUri();
    cloudBackupServiceBaseUri();
    supportBundleUploadUri();
}

// --- Modes and identity ---------------------------------------------------------------------------------------------

AppEnvironmentMode AppConfig::environmentMode() const { return appEnvironmentModeFromName(environmentName); }
TenantOperatingMode AppConfig::tenantOperatingMode() const { return tenantOperatingModeFromName(tenantModeName); }
OnboardingMode AppConfig::onboardingMode() const { return onboardingModeFromName(onboardingModeName); }
bool AppConfig::isProductionMode() const { return environmentMode() == AppEnvironmentMode::production; }
// The switch alone is not enough: the mode defaults to production, where sample data stays off.
bool AppConfig::allowsSampleData() const { return enableSampleData && !isProductionMode(); }

bool AppConfig::allowsOfflineFirstOnboarding() const {
    const OnboardingMode mode = onboardingMode();
    return mode == OnboardingMode::offlineFirstSaas || mode == OnboardingMode::localDevelopment;
}

bool AppConfig::cloudTenantProvisioningCanRun() const {
    // The switch is on by default but counts only in the two onboarding modes that allow starting
    // offline.
    return allowsOfflineFirstOnboarding() && enableCloudTenantProvisioning;
}

std::string AppConfig::environmentLabel() const { return std::string(label(environmentMode())); }
std::string AppConfig::tenantOperatingModeLabel() const { return std::string(label(tenantOperatingMode())); }

std::optional<std::string> AppConfig::terminalIdentityBlocker() const {
    return validateTerminalIdentity(tenantId, storeId, branchId, deviceId, environmentName, onboardingModeName,
                                    tenantModeName);
}

// Blanks around the value and its case are ignored. REPLACE_ME counts anywhere in the text, but a
// demo name must be the whole value: " store_demo " is a placeholder and "STORE_DEMO_2" is not.
bool AppConfig::isPlaceholderIdentityValue(const std::optional<std::string>& value) {
    if (text::isBlankOrNull(value)) return true;
    const std::string upper = text::asciiUpper(text::trim(*value));
    return upper.find("REPLACE_ME") != std::string::npos || upper == "TENANT_DEMO" || upper == "STORE_DEMO" ||
           upper == "BRANCH_DEMO" || upper == "DEVICE_DEMO";
}

std::optional<std::string> AppConfig::validateTerminalIdentity(const std::string& tenantId, const std::string& storeId,
                                                               const std::string& branchId, const std::string& deviceId,
                                                               const std::string& environmentName,
                                                               const std::string& onboardingModeName,
                                                               const std::string& tenantModeName) {
    const AppEnvironmentMode environment = appEnvironmentModeFromName(environmentName);
    const OnboardingMode onboarding = onboardingModeFromName(onboardingModeName);
    // The tenant mode has no influence on the rule below; its name is only put through the
    // conversion.
    tenantOperatingModeFromName(tenantModeName);
    // Preprovisioned onboarding needs real ids in each environment mode. Other onboarding modes
    // need them only in production, and offline-first and local development not even there.
    const bool applies =
        onboarding == OnboardingMode::preprovisionedSaas ||
        (environment == AppEnvironmentMode::production && onboarding != OnboardingMode::offlineFirstSaas &&
         onboarding != OnboardingMode::localDevelopment);
    if (!applies) return std::nullopt;
    for (const std::string* id : {&tenantId, &storeId, &branchId, &deviceId}) {
        // The first placeholder decides, and the message is the same whichever of the four ids it
        // was.
        if (isPlaceholderIdentityValue(*id)) return std::string(kTerminalIdentityBlocker);
    }
    return std::nullopt;
}

// --- Folders --------------------------------------------------------------------------------------------------------

std::string AppConfig::expandConfiguredPath(std::string_view value, const RuntimeEnvironment& environment) {
    const std::string trimmed = text::trim(value);
    // Without a percent sign there is nothing to look up, and the trimmed text is the result,
    // relative or not.
    if (trimmed.find('%') == std::string::npos) return trimmed;
    // Leftmost %NAME% matches, as a scan: "%%" is no token, so its first "%" stays and fails the final check.
    std::string out;
    std::size_t at = 0;
    while (at < trimmed.size()) {
        // For "%APPDATA%/shop" the signs are at 0 and 8, the name between them is replaced, and
        // the scan goes on at 9 with "/shop".
        const std::size_t open = trimmed.find('%', at);
        if (open == std::string::npos) break;
        const std::size_t close = trimmed.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(trimmed, at, open - at);
        if (close == open + 1) {
            out += '%';
            // Steps over one sign only, so the second can still open a name, as in "%%APPDATA%".
            // The sign kept in the output makes the path fail in the end.
            at = open + 1;
            continue;
        }
        // Blanks inside the signs and the case of the name do not matter. The name is kept as
        // typed for the error message.
        const std::string typed = text::trim(std::string_view(trimmed).substr(open + 1, close - open - 1));
        const auto replacement = windowsPathTokenValue(text::asciiUpper(typed), environment);
        if (!replacement) {
            throw StateError("Configured path contains unsupported or unavailable Windows environment variable %" +
                             typed + "%.");
        }
        out += *replacement;
        at = close + 1;
    }
    // Adds what follows the last name, including a single "%" without a partner, which the next
    // check then refuses.
    out.append(trimmed, at);
    // The finished text is checked, so a "%" brought in by a replacement is refused too and is not
    // expanded a second time.
    if (out.find('%') != std::string::npos) {
        throw StateError("Configured path contains an invalid Windows environment variable placeholder.");
    }
    return out;
}

std::string AppConfig::resolveDataDirectory(const std::string& configured, const std::string& environmentName,
                                            const RuntimeEnvironment& environment) {
    const std::string trimmed = text::trim(configured);
    // A folder that was set explicitly is used as it is; the mode below only shapes the default.
    if (!trimmed.empty() && trimmed != ".") return expandConfiguredPath(trimmed, environment);
    const std::string_view folder = modeFolder(appEnvironmentModeFromName(environmentName));
    auto appData = environment.exact("APPDATA");
    // The variable wins, and the platform's own folder is asked only without it, with a blank
    // answer counting as none.
    if (!appData) appData = text::trimToNull(environment.platformFolders().appData);
    if (appData) {
        return joinPath(joinPath(*appData, kCorvanstelFolder), folder);
    }
    // With no application data folder at all, the mode's folder lies directly in the working
    // directory, without the level in between.
    return joinPath(environment.workingDirectory(), folder);
}

std::string AppConfig::resolveReceiptDirectory(const std::string& configured, const std::string& dataDirectory,
                                               const RuntimeEnvironment& environment) {
    const std::string trimmed = text::trim(configured);
    // These spellings mean a folder inside the data folder. Another relative path is not placed
    // there but returned as written.
    if (trimmed.empty() || trimmed == "receipts" || trimmed == "./receipts") return joinPath(dataDirectory, "receipts");
    return expandConfiguredPath(trimmed, environment);
}

std::string AppConfig::resolveBackupDirectory(const std::string& configured, const std::string& dataDirectory,
                                              const RuntimeEnvironment& environment) {
    const std::string trimmed = text::trim(configured);
    if (trimmed.empty() || trimmed == "backups" || trimmed == "./backups") return joinPath(dataDirectory, "backups");
    return expandConfiguredPath(trimmed, environment);
}

std::string AppConfig::resolveDocumentsBackupDirectory(const std::string& environmentName,
                                                       const RuntimeEnvironment& environment) {
    std::string base;
    // The profile's Documents folder comes first here, unlike for the %DOCUMENTS% placeholder,
    // where a variable of that name has precedence.
    if (auto profile = environment.exact("USERPROFILE")) {
        base = joinPath(*profile, "Documents");
    } else if (auto documents = environment.windowsFolder("DOCUMENTS")) {
        base = *documents;
    } else {
        base = joinPath(environment.workingDirectory(), "Documents");
    }
    return joinPath(
        joinPath(joinPath(base, kCorvanstelFolder), modeFolder(appEnvironmentModeFromName(environmentName))),
        "backups");
}

std::string AppConfig::resolvedDataDirectory() const {
    return resolveDataDirectory(configuredDataDirectory, environmentName, environment());
}

std::string AppConfig::resolvedReceiptDirectory() const {
    // The environment is fetched once, so the data folder and the receipt folder are worked out
    // from the same variables.
    const RuntimeEnvironment env = environment();
    return resolveReceiptDirectory(configuredReceiptDirectory,
                                   resolveDataDirectory(configuredDataDirectory, environmentName, env), env);
}

std::string AppConfig::resolvedBackupDirectory() const {
    const RuntimeEnvironment env = environment();
    return resolveBackupDirectory(configuredBackupDirectory,
                                  resolveDataDirectory(configuredDataDirectory, environmentName, env), env);
}

std::string AppConfig::documentsBackupDirectory() const {
    const RuntimeEnvironment env = environment();
    if (!text::isBlank(configuredDocumentsBackupDirectory)) {
        return expandConfiguredPath(configuredDocumentsBackupDirectory, env);
    }
    return resolveDocumentsBackupDirectory(environmentName, env);
}

std::string AppConfig::supportDirectory() const { return joinPath(resolvedDataDirectory(), "support"); }
std::string AppConfig::supportExportDirectory() const { return joinPath(resolvedBackupDirectory(), "support_exports"); }
std::string AppConfig::crashLogPath() const { return joinPath(supportDirectory(), "crash_log.txt"); }

void AppConfig::ensureLocalDirectories() const {
    // All five paths are resolved before the loop makes the first folder, so a refused placeholder
    // in any of them throws while the disk is still untouched.
    for (const std::string& folder : {resolvedDataDirectory(), resolvedReceiptDirectory(), resolvedBackupDirectory(),
                                      supportDirectory(), supportExportDirectory()}) {
        ensureFolder(folder);
    }
}

// --- Cloud endpoints ------------------------------------------------------------------------------------------------

std::optional<QUrl> AppConfig::backendBaseUri() const {
    if (text::isBlank(backendBaseUrl)) return std::nullopt;
    const QUrl url = parseAbsoluteUrl(backendBaseUrl, "TOLSA_POS_BACKEND must be an absolute HTTPS URL.");
    requireSecureCloudUrl(url, "TOLSA_POS_BACKEND");
    return url;
}

std::optional<QUrl> AppConfig::cloudBackupServiceBaseUri() const {
    // Without an address of its own the backup service shares the backend's, which may also be
    // absent; callers must handle no value.
    if (text::isBlank(configuredBackupServiceUrl)) return backendBaseUri();
    const QUrl url = parseAbsoluteUrl(text::trim(configuredBackupServiceUrl),
                                      "TOLSA_POS_BACKUP_SERVICE_URL must be an absolute HTTPS/HTTP URL.");
    requireSecureCloudUrl(url, "TOLSA_POS_BACKUP_SERVICE_URL");
    return url;
}

std::optional<QUrl> AppConfig::supportBundleUploadUri() const {
    // An address set for uploads is the complete endpoint, and nothing is appended to it.
    if (!text::isBlank(configuredSupportUploadUrl)) {
        const QUrl url = parseAbsoluteUrl(text::trim(configuredSupportUploadUrl),
                                          "TOLSA_POS_SUPPORT_UPLOAD_URL must be an absolute HTTPS/HTTP URL.");
        requireSecureCloudUrl(url, "TOLSA_POS_SUPPORT_UPLOAD_URL");
        return url;
    }
    auto url = backendBaseUri();
    if (!url) return std::nullopt;
    // The service token has its own endpoint. supportUploadUsesServiceToken must follow the same
    // rule, or the wrong credentials would go with the request.
    const std::string leaf = text::isBlank(supportUploadToken) ? "upload" : "service-upload";
    // Only the path changes: a backend path of "/api/" without a service token becomes
    // "/api/domain/support-bundles/upload".
    url->setPath(QString::fromStdString(pathWithoutTrailingSlashes(*url) + "/domain/support-bundles/" + leaf));
    return url;
}

bool AppConfig::hasSupportUploadCredentials() const {
    // Either token is enough alone, but an email counts only together with a password.
    return !text::isBlank(supportUploadToken) || !text::isBlank(accessToken) ||
           (!text::isBlank(authEmail) && !text::isBlank(authPassword));
}

bool AppConfig::supportUploadUsesServiceToken() const {
    if (text::isBlank(configuredSupportUploadUrl)) return !text::isBlank(supportUploadToken);
    const QUrl url(QString::fromStdString(text::trim(configuredSupportUploadUrl)));
    // With an address of its own, the end of its path decides and not the presence of a token; a
    // trailing slash makes no difference.
    return text::endsWith(pathWithoutTrailingSlashes(url), "/service-upload");
}

}  // namespace pos
