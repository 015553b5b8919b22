/*
 * Checks how environment variables become an AppConfig: defaults, accepted spellings, folder
 * resolution, cloud addresses and identity checks. The tests write the variables by hand, wrap
 * them in a RuntimeEnvironment and either build an AppConfig from it or pass it to the static path
 * helpers. Building a configuration from bad settings is expected to succeed; the refusal comes
 * later, from validate() or from a getter that needs the bad value. Refusals are compared by their
 * full text, so rewording a message means changing it here too.
 */
#include "config/app_config.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "test_support/state_error.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

RuntimeEnvironment env(Variables variables, RuntimeEnvironment::PlatformFolders folders = {}) {
    return RuntimeEnvironment(std::move(variables), "/work/dir", std::move(folders));
}

AppConfig configOf(Variables variables) { return AppConfig::fromEnvironment(env(std::move(variables))); }

TEST(RuntimeEnvironment, ExactNameFirstThenCaseInsensitiveAndBlankCountsAsUnset) {
    EXPECT_EQ(env({{"tolsa_pos_env", "demo"}}).lookup("TOLSA_POS_ENV"), "demo");
    // The exact spelling wins although it comes second in the list, and its value loses the
    // surrounding blanks.
    EXPECT_EQ(env({{"tolsa_pos_env", "demo"}, {"TOLSA_POS_ENV", " staging "}}).lookup("TOLSA_POS_ENV"), "staging");
    // The blank exact match does not end the search: the second pass skips it and takes the next
    // name that upper-cases to the key.
    EXPECT_EQ(env({{"TOLSA_POS_ENV", "   "}, {"Tolsa_Pos_Env", "pilot"}}).lookup("TOLSA_POS_ENV"), "pilot");
    EXPECT_EQ(env({{"TOLSA_POS_ENV", " "}}).lookup("TOLSA_POS_ENV"), std::nullopt);
    // The first non-blank case-insensitive match, in the environment's order.
    EXPECT_EQ(env({{"tolsa_pos_env", ""}, {"TOLSA_pos_env", "b"}, {"tolsa_POS_ENV", "c"}}).lookup("TOLSA_POS_ENV"),
              "b");
}

TEST(AppConfig, DefaultsOfAnEmptyEnvironment) {
    // With no variables and no platform folders the configuration still has to build and validate,
    // placeholder tenant id included.
    const AppConfig config = configOf({});
    EXPECT_EQ(config.environmentMode(), AppEnvironmentMode::production);
    EXPECT_EQ(config.environmentLabel(), "PRODUCTION");
    EXPECT_EQ(config.tenantOperatingModeLabel(), "Single-shop tenant");
    EXPECT_EQ(config.onboardingMode(), OnboardingMode::offlineFirstSaas);
    EXPECT_EQ(config.tenantId, "REPLACE_ME_TENANT_ID");
    EXPECT_EQ(config.deviceLabel, "POS Terminal");
    EXPECT_EQ(config.printerHost, "127.0.0.1");
    EXPECT_EQ(config.printerPort, 9100);
    EXPECT_FALSE(config.useNetworkPrinter);
    EXPECT_TRUE(config.enableCloudTenantProvisioning);
    EXPECT_EQ(config.backendBaseUri(), std::nullopt) << "no cloud host is built in";
    EXPECT_EQ(config.cloudBackupServiceBaseUri(), std::nullopt);
    EXPECT_EQ(config.supportBundleUploadUri(), std::nullopt);
    EXPECT_NO_THROW(config.validate());
}

TEST(AppConfig, EnvironmentNames) {
    const struct {
        const char* name;
        AppEnvironmentMode mode;
        const char* label;
    } cases[] = {
        {"Demo-Pilot", AppEnvironmentMode::demoPilot, "DEMO PILOT"},
        {" PROD ", AppEnvironmentMode::production, "PRODUCTION"},
        {"testing", AppEnvironmentMode::staging, "STAGING"},
        {"local_development", AppEnvironmentMode::localDevelopment, "LOCAL DEV"},
        {"dev", AppEnvironmentMode::localDevelopment, "LOCAL DEV"},
    };
    // The names are accepted with blanks around them, in mixed case, and with a hyphen or an
    // underscore; several spellings lead to one mode, as "dev" and "local_development" do.
    for (const auto& c : cases) {
        const AppConfig config = configOf({{"TOLSA_POS_ENV", c.name}});
        EXPECT_EQ(config.environmentMode(), c.mode) << c.name;
        EXPECT_EQ(config.environmentLabel(), c.label) << c.name;
    }
    // Here the variable's own name is in lower case, so both the name lookup and the value parsing
    // have to be tolerant.
    EXPECT_EQ(configOf({{"tolsa_pos_env", "Demo-Pilot"}}).environmentMode(), AppEnvironmentMode::demoPilot);
    EXPECT_EQ(toString(AppEnvironmentMode::demoPilot), "AppEnvironmentMode.demoPilot");
}

// A typo must not turn a production till into a demo that seeds sample data.
TEST(AppConfig, UnknownEnvironmentNameIsRefusedNamingTheAcceptedValues) {
    for (const char* name : {"live", "prodution", "x"}) {
        // Building the configuration keeps the unknown name; it is validate() that reports it,
        // quoting the name as it was written.
        const AppConfig config = configOf({{"TOLSA_POS_ENV", name}});
        const std::string message = test::stateErrorOf([&] { config.validate(); });
        EXPECT_EQ(message, "TOLSA_POS_ENV \"" + std::string(name) +
                               "\" is not a known environment. Use production, staging, demo_pilot or "
                               "local_development.");
        // Asking for the mode without validating first throws as well, so a caller cannot mistake
        // an unknown name for either answer.
        EXPECT_THROW(config.isProductionMode(), StateError) << name;
    }
}

TEST(AppConfig, FlagsAndPrinterPort) {
    const struct {
        const char* value;
        bool expected;
    } flags[] = {{"Yes", true}, {"on", true}, {"1", true}, {"maybe", false}, {"off", false}, {"", false}};
    // An unrecognised word such as "maybe" leaves the flag at its default, which is false for the
    // network printer.
    for (const auto& f : flags) {
        EXPECT_EQ(configOf({{"TOLSA_POS_USE_NETWORK_PRINTER", f.value}}).useNetworkPrinter, f.expected) << f.value;
    }
    // The same word on a flag whose default is true gives true, which shows that it selects the
    // default and not false.
    EXPECT_TRUE(configOf({{"TOLSA_POS_ENABLE_CLOUD_TENANT_PROVISIONING", "maybe"}}).enableCloudTenantProvisioning);

    // Text that is not a number falls back to the default port. A number outside the range, as in
    // the loop below, is not replaced by the default but refused by validate().
    EXPECT_EQ(configOf({{"TOLSA_POS_PRINTER_PORT", "abc"}}).printerPort, 9100);
    EXPECT_EQ(configOf({{"TOLSA_POS_PRINTER_PORT", "9101"}}).printerPort, 9101);
    // The values sit on both sides of 1 to 65535, and the last one does not fit in 32 bits, so it
    // must not wrap round into a valid port.
    for (const char* port : {"0", "70000", "-1", "99999999999"}) {
        const AppConfig config = configOf({{"TOLSA_POS_PRINTER_PORT", port}});
        EXPECT_EQ(test::stateErrorOf([&] { config.validate(); }),
                  "TOLSA_POS_PRINTER_PORT must be between 1 and 65535.")
            << port;
    }
}

TEST(AppConfig, SampleDataNeverInProduction) {
    // Sample data needs both the flag and a mode other than production. The first case sets no
    // mode and so gets production; the last has the demo mode but no flag.
    EXPECT_FALSE(configOf({{"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}}).allowsSampleData());
    EXPECT_TRUE(configOf({{"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}, {"TOLSA_POS_ENV", "demo"}}).allowsSampleData());
    EXPECT_FALSE(configOf({{"TOLSA_POS_ENV", "demo"}}).allowsSampleData());
}

TEST(AppConfig, PathExpansion) {
    // The profile variable is written in lower case on purpose, as expansion finds its variables
    // through the tolerant lookup.
    const RuntimeEnvironment e = env({{"LOCALAPPDATA", "C:\\Users\\ama\\AppData\\Local"},
                                      {"userprofile", "C:\\Users\\ama"},
                                      {"DOCUMENTS", "D:\\Docs"}});
    // The name between the percent signs matches in any letter case, and blanks around the whole
    // path are dropped.
    EXPECT_EQ(AppConfig::expandConfiguredPath(" %LocalAppData%\\Shop ", e), "C:\\Users\\ama\\AppData\\Local\\Shop");
    EXPECT_EQ(AppConfig::expandConfiguredPath("%documents%\\Shop", e), "D:\\Docs\\Shop");
    // With no DOCUMENTS variable or folder, the profile folder plus "/Documents" is used. The join
    // adds a forward slash while the configured remainder keeps its backslash, hence the mixed
    // separators.
    EXPECT_EQ(AppConfig::expandConfiguredPath("%documents%\\Shop", env({{"USERPROFILE", "C:\\Users\\kofi"}})),
              "C:\\Users\\kofi/Documents\\Shop");
    EXPECT_EQ(AppConfig::expandConfiguredPath("C:\\Shop", e), "C:\\Shop");
    // Without the variables, the platform's own folders stand in.
    EXPECT_EQ(AppConfig::expandConfiguredPath("%LOCALAPPDATA%/x", env({}, {.localAppData = "/home/ama/.local/share"})),
              "/home/ama/.local/share/x");

    const struct {
        const char* path;
        const char* message;
    } refused[] = {
        {"%TEMP%\\Shop", "Configured path contains unsupported or unavailable Windows environment variable %TEMP%."},
        {"% temp %\\Shop", "Configured path contains unsupported or unavailable Windows environment variable %temp%."},
        {"%APPDATA%\\Shop", "Configured path contains unsupported or unavailable Windows environment variable %APPDATA%."},
        {"C:\\Shop%", "Configured path contains an invalid Windows environment variable placeholder."},
        {"C:\\%%Shop", "Configured path contains an invalid Windows environment variable placeholder."},
    };
    // The message shows the name trimmed but in its own letter case, so "% temp %" is reported as
    // %temp%. APPDATA is refused because e has neither that variable nor a platform folder for it.
    // A lone percent sign and an empty name between two of them share the other message.
    for (const auto& r : refused) {
        EXPECT_EQ(test::stateErrorOf([&] { AppConfig::expandConfiguredPath(r.path, e); }), r.message) << r.path;
    }
}

TEST(AppConfig, Folders) {
    // Each folder is different, so a result shows which of the four it was built from.
    const RuntimeEnvironment::PlatformFolders linux{.localAppData = "/home/ama/.local/share",
                                                    .appData = "/home/ama/.config",
                                                    .userProfile = "/home/ama",
                                                    .documents = "/home/ama/Documents"};
    // The default data folder is the one the program has always used on Linux.
    const AppConfig defaults = AppConfig::fromEnvironment(env({}, linux));
    // With nothing configured, the data folder lies under the local application data folder, with
    // a level for the mode. Receipts and backups are its siblings, while the crash log lies inside
    // it.
    EXPECT_EQ(defaults.resolvedDataDirectory(), "/home/ama/.local/share/NelbarPOS/production/data");
    EXPECT_EQ(defaults.resolvedReceiptDirectory(), "/home/ama/.local/share/NelbarPOS/production/receipts");
    EXPECT_EQ(defaults.supportExportDirectory(), "/home/ama/.local/share/NelbarPOS/production/backups/support_exports");
    EXPECT_EQ(defaults.crashLogPath(), "/home/ama/.local/share/NelbarPOS/production/data/support/crash_log.txt");
    EXPECT_EQ(defaults.documentsBackupDirectory(), "/home/ama/Documents/Corvanstel/production/backups");

    // Calls the resolver directly, so a blank or "." setting takes its own path and not the
    // built-in default checked above.
    const auto data = [](const char* configured, const RuntimeEnvironment& e) {
        return AppConfig::resolveDataDirectory(configured, "production", e);
    };
    // A blank setting and "." both mean the roaming application data folder, with the mode as last
    // level.
    EXPECT_EQ(data("   ", env({}, linux)), "/home/ama/.config/Corvanstel/production");
    // The variable alone is enough, without a platform folder.
    EXPECT_EQ(data(".", env({{"APPDATA", "C:\\Roaming"}})), "C:\\Roaming/Corvanstel/production");
    EXPECT_EQ(data(".", env({}, linux)), "/home/ama/.config/Corvanstel/production");
    // With neither the variable nor a platform folder, the working directory is the last resort,
    // and the product level is left out.
    EXPECT_EQ(data(".", env({})), "/work/dir/production");

    // A blank setting, the bare folder name and its "./" form all land inside the data folder.
    for (const char* receipts : {"", "receipts", "./receipts"}) {
        EXPECT_EQ(AppConfig::resolveReceiptDirectory(receipts, "/data", env({})), "/data/receipts") << receipts;
    }
    EXPECT_EQ(AppConfig::resolveBackupDirectory("./backups", "/data", env({})), "/data/backups");
    // An absolute path is taken as it stands and is not placed below the data folder.
    EXPECT_EQ(AppConfig::resolveBackupDirectory("/mnt/usb", "/data", env({})), "/mnt/usb");
    // The folder level uses the mode's full name: "demo" is stored under demo_pilot, so different
    // spellings of one mode share a folder.
    EXPECT_EQ(AppConfig::resolveDocumentsBackupDirectory("demo", env({{"USERPROFILE", "C:\\Users\\ama"}})),
              "C:\\Users\\ama/Documents/Corvanstel/demo_pilot/backups");
}

TEST(AppConfig, EnsureLocalDirectoriesCreatesEachFolderAndNamesTheOneThatFails) {
    test::TempDir dir;
    const AppConfig config = AppConfig::fromEnvironment(env({{"TOLSA_POS_DATA_DIR", (dir / "data").string()},
                                                             {"TOLSA_POS_RECEIPTS_DIR", "receipts"},
                                                             {"TOLSA_POS_BACKUPS_DIR", "backups"}}));
    config.ensureLocalDirectories();
    // Only the first three are configured; the support and support_exports folders are derived
    // from the data and backup folders.
    for (const char* folder : {"data", "data/receipts", "data/backups", "data/support", "data/backups/support_exports"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
    }

    // A regular file where a parent folder is needed stops the creation for every user. Removed
    // permissions would not stop root.
    std::filesystem::create_directories(dir / "blocked");
    { std::ofstream(dir / "blocked" / "file") << "x"; }
    const AppConfig blocked =
        AppConfig::fromEnvironment(env({{"TOLSA_POS_DATA_DIR", (dir / "blocked" / "file" / "data").string()},
                                        {"TOLSA_POS_RECEIPTS_DIR", "receipts"},
                                        {"TOLSA_POS_BACKUPS_DIR", "backups"}}));
    try {
        blocked.ensureLocalDirectories();
        FAIL() << "a folder below a file cannot be created";
    } catch (const std::filesystem::filesystem_error& error) {
        // The error has to carry the path of the folder that failed, since that is what tells the
        // user which setting to correct.
        EXPECT_EQ(error.path1(), dir / "blocked" / "file" / "data");
    }
}

TEST(AppConfig, IdentityPlaceholdersAndTheTerminalBlocker) {
    // Blank values count as placeholders, and the comparison ignores letter case and surrounding
    // blanks.
    for (const char* value : {"replace_me_store", "  tenant_demo ", "", "  ", "DEVICE_DEMO"}) {
        EXPECT_TRUE(AppConfig::isPlaceholderIdentityValue(std::string(value))) << value;
    }
    EXPECT_TRUE(AppConfig::isPlaceholderIdentityValue(std::nullopt));
    EXPECT_FALSE(AppConfig::isPlaceholderIdentityValue(std::string("store_001")));

    // Branch, device and mode are fixed to real-looking values, so the outcome depends on the
    // tenant, the store and the onboarding mode.
    const auto blocker = [](const char* tenant, const char* store, const char* onboarding) {
        return AppConfig::validateTerminalIdentity(tenant, store, "branch_1", "device_1", "production", onboarding,
                                                   "single_tenant");
    };
    // Offline-first onboarding may start with placeholders; a preprovisioned terminal may not, and
    // one placeholder, here the store, is enough to block it.
    EXPECT_EQ(blocker("REPLACE_ME_TENANT_ID", "REPLACE_ME_STORE_ID", "offline_first_saas"), std::nullopt);
    EXPECT_EQ(blocker("tenant_1", "REPLACE_ME_STORE_ID", "preprovisioned"), std::string(AppConfig::kTerminalIdentityBlocker));
    EXPECT_EQ(blocker("tenant_1", "store_1", "strict_saas"), std::nullopt);
}

TEST(AppConfig, CloudEndpoints) {
    const AppConfig config = configOf({{"TOLSA_POS_BACKEND", "https://cloud.example.com/pos/api/"}});
    // The backup service falls back to the backend address and keeps its trailing slash. The
    // upload address below must still join with a single slash.
    EXPECT_EQ(config.cloudBackupServiceBaseUri()->toString().toStdString(), "https://cloud.example.com/pos/api/");
    EXPECT_EQ(config.supportBundleUploadUri()->toString().toStdString(),
              "https://cloud.example.com/pos/api/domain/support-bundles/upload");
    const AppConfig withToken = configOf(
        {{"TOLSA_POS_BACKEND", "https://cloud.example.com/pos/api"}, {"TOLSA_POS_SUPPORT_UPLOAD_TOKEN", "t"}});
    // The upload token switches the last path segment from "upload" to "service-upload".
    EXPECT_EQ(withToken.supportBundleUploadUri()->toString().toStdString(),
              "https://cloud.example.com/pos/api/domain/support-bundles/service-upload");
    EXPECT_TRUE(withToken.supportUploadUsesServiceToken());
    // No token is set here: the ending of the configured address alone marks it as the service
    // endpoint, even with a slash after it.
    EXPECT_TRUE(configOf({{"TOLSA_POS_SUPPORT_UPLOAD_URL", "https://up.example.com/x/service-upload/"}})
                    .supportUploadUsesServiceToken());

    const struct {
        const char* key;
        const char* url;
        const char* message;
    } refused[] = {
        {"TOLSA_POS_BACKUP_SERVICE_URL", "backup.example.com", "TOLSA_POS_BACKUP_SERVICE_URL must be an absolute HTTPS/HTTP URL."},
        {"TOLSA_POS_SUPPORT_UPLOAD_URL", "/upload", "TOLSA_POS_SUPPORT_UPLOAD_URL must be an absolute HTTPS/HTTP URL."},
        {"TOLSA_POS_BACKEND", "http://cloud.example.com/pos/api",
         "TOLSA_POS_BACKEND must use HTTPS; plain HTTP is accepted only for this computer's own address."},
        {"TOLSA_POS_BACKUP_SERVICE_URL", "http://10.0.0.5/backup",
         "TOLSA_POS_BACKUP_SERVICE_URL must use HTTPS; plain HTTP is accepted only for this computer's own address."},
    };
    for (const auto& r : refused) {
        // Built outside the try block: a malformed address must not throw before validate() is
        // called. The exception is a FormatException here, not the StateError used for a bad mode
        // or port.
        const AppConfig bad = configOf({{r.key, r.url}});
        try {
            bad.validate();
            ADD_FAILURE() << r.url;
        } catch (const FormatException& error) {
            EXPECT_EQ(error.message(), r.message);
        }
    }
    EXPECT_NO_THROW(configOf({{"TOLSA_POS_BACKEND", "http://127.0.0.1:8080/pos/api"}}).validate());
    EXPECT_NO_THROW(configOf({{"TOLSA_POS_BACKEND", "http://localhost/pos/api"}}).validate());
}

TEST(AppConfig, SupportUploadCredentials) {
    // An e-mail address counts only together with its password; an access token is enough by
    // itself.
    EXPECT_FALSE(configOf({}).hasSupportUploadCredentials());
    EXPECT_FALSE(configOf({{"TOLSA_POS_AUTH_EMAIL", "a@b.c"}}).hasSupportUploadCredentials());
    EXPECT_TRUE(configOf({{"TOLSA_POS_AUTH_EMAIL", "a@b.c"}, {"TOLSA_POS_AUTH_PASSWORD", "pw"}})
                    .hasSupportUploadCredentials());
    EXPECT_TRUE(configOf({{"TOLSA_POS_ACCESS_TOKEN", "t"}}).hasSupportUploadCredentials());
}

}  // namespace
}  // namespace pos
