#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/support_bundle/support_bundle_files.h"
#include "data_local/support_bundle/support_bundle_redaction.h"
#include "platform/atomic_file.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBundleDeviceToken = "tok-zebra-4471";

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return out;
}

std::string fileText(const fs::path& path) { return platform::readWholeFile(path).value_or(""); }

class SupportBundleExport : public ::testing::Test {
protected:
    void SetUp() override {
        store().upsertStoreProfile(StoreProfile{.id = "s1", .tenantId = "t1", .branchId = "b1", .deviceId = "d1",
                                                .name = "Kumasi Corner Shop"});
        store().upsertTerminalProfile(TerminalProfile{.deviceId = "d1",
                                                      .deviceLabel = "Front till",
                                                      .tenantId = "t1",
                                                      .storeId = "s1",
                                                      .branchId = "b1",
                                                      .deviceSyncToken = kBundleDeviceToken});
        SyncTask task = test::pendingSyncTask("task_1", 1);
        task.payloadJson = std::string(R"({"id":"sale_task_1","deviceSyncToken":")") + kBundleDeviceToken + R"("})";
        store().enqueue(task);
    }

    SqliteLocalStore& store() { return _fixture.store(); }
    fs::path destination() const { return _fixture.dir() / "exports"; }

    SqliteLocalStore::SupportBundleFiles queueFiles() {
        SqliteLocalStore::SupportBundleFiles files;
        for (const char* name : {"queue_reconciliation_report.json", "queue_recovery_guidance.json",
                                 "queue_recovery_checklist.json", "queue_support_handoff_packet.json",
                                 "queue_support_intake_packet.json"}) {
            files.emplace_back(name, JsonMap{{"file", name}});
        }
        return files;
    }

    fs::path exportBundle() {
        return store().exportSupportBundle(queueFiles(), [](const fs::path& folder) {
            return SqliteLocalStore::SupportBundleFiles{
                {"support_context.json",
                 JsonMap{{"tenantId", "t1"}, {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", "d1"},
                         {"lastSupportBundlePath", folder.string()}}}};
        }, destination());
    }

    test::TempStore _fixture;
};

TEST_F(SupportBundleExport, WritesEveryFileOnceListedWithSizeAndChecksum) {
    const fs::path folder = exportBundle();
    EXPECT_EQ(folder.parent_path(), destination());
    EXPECT_EQ(folder.filename().string().rfind("tolsa_pos_support_", 0), 0u);
    EXPECT_EQ(folder.filename().string().find(':'), std::string::npos);

    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++onDisk;
    EXPECT_EQ(onDisk, 8u);

    const auto manifest = support_bundle::readManifest(folder);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->bundleId, folder.filename().string());
    EXPECT_EQ(manifest->tenantId, "t1");
    EXPECT_EQ(manifest->branchId, "b1");
    ASSERT_EQ(manifest->files.size(), 7u);
    EXPECT_EQ(manifest->files.front().relativePath, "snapshot.json");
    EXPECT_EQ(manifest->files.back().relativePath, "support_context.json");
    for (const auto& file : manifest->files) {
        const fs::path path = folder / file.relativePath;
        EXPECT_EQ(file.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(path))) << file.relativePath;
        const std::string sum = commandOutput("sha256sum '" + path.string() + "'");
        EXPECT_EQ(sum.substr(0, 64), file.sha256) << file.relativePath;
    }
    EXPECT_NO_THROW(support_bundle::verify(folder));

    // Nothing of the device's sync token is written, neither the profile's own nor inside a task payload.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(fileText(entry.path()).find(kBundleDeviceToken), std::string::npos) << entry.path();
    }
    const JsonMap snapshot = json::parse(fileText(folder / "snapshot.json"));
    EXPECT_EQ(snapshot["terminalProfile"]["deviceSyncToken"], "[redacted]");
    const std::string payload = snapshot["syncTasks"][0]["payloadJson"].get<std::string>();
    EXPECT_EQ(json::parse(payload)["deviceSyncToken"], "[redacted]");
    EXPECT_EQ(json::parse(payload)["id"], "sale_task_1");
}

TEST_F(SupportBundleExport, ALaterFileOfTheSameNameKeepsTheEarlierPlace) {
    auto files = queueFiles();
    files.emplace_back("queue_recovery_guidance.json", JsonMap{{"file", "replaced"}});
    const fs::path folder = store().exportSupportBundle(files, nullptr, destination());
    const auto manifest = support_bundle::readManifest(folder);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->files.size(), 6u);
    EXPECT_EQ(manifest->files[2].relativePath, "queue_recovery_guidance.json");
    EXPECT_EQ(json::parse(fileText(folder / "queue_recovery_guidance.json"))["file"], "replaced");
}

TEST_F(SupportBundleExport, RefusesUnsafeAdditionalFileNames) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"notes.txt", "Support bundle file notes.txt must use a .json suffix."},
        {"a/b.json", "Support bundle file names must not contain path separators."},
        {"..\\x.json", "Support bundle file names must not contain path separators."},
        {"  ", "Support bundle file name cannot be empty."},
    };
    for (const auto& c : cases) {
        const std::string message = test::stateErrorOf(
            [&] { store().exportSupportBundle({{c.name, JsonMap::object()}}, nullptr, destination()); });
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST_F(SupportBundleExport, VerificationFindsChangedMissingAndUnsafeFiles) {
    const struct {
        const char* label;
        std::function<void(const fs::path&)> change;
        std::string message;
    } cases[] = {
        {"one byte changed",
         [](const fs::path& folder) {
             std::string text = fileText(folder / "snapshot.json");
             text[text.size() / 2] = text[text.size() / 2] == 'a' ? 'b' : 'a';
             platform::writeFileAtomically(folder / "snapshot.json", text);
         },
         "Support bundle checksum mismatch for snapshot.json."},
        {"appended", [](const fs::path& folder) { std::ofstream(folder / "snapshot.json", std::ios::app) << " "; },
         "Support bundle file size mismatch for snapshot.json."},
        {"deleted", [](const fs::path& folder) { fs::remove(folder / "snapshot.json"); },
         "Support bundle file is missing: snapshot.json"},
        {"parent path entry",
         [](const fs::path& folder) {
             JsonMap manifest = json::parse(fileText(folder / "manifest.json"));
             manifest["files"][0]["relativePath"] = "..\\x.json";
             platform::writeFileAtomically(folder / "manifest.json", json::indented(manifest));
         },
         "Support bundle manifest contains an unsafe file path: ..\\x.json"},
        {"drive entry",
         [](const fs::path& folder) {
             JsonMap manifest = json::parse(fileText(folder / "manifest.json"));
             manifest["files"][0]["relativePath"] = "C:\\x.json";
             platform::writeFileAtomically(folder / "manifest.json", json::indented(manifest));
         },
         "Support bundle manifest contains an unsafe file path: C:\\x.json"},
        {"text entry",
         [](const fs::path& folder) {
             JsonMap manifest = json::parse(fileText(folder / "manifest.json"));
             manifest["files"][0]["relativePath"] = "snapshot.txt";
             platform::writeFileAtomically(folder / "manifest.json", json::indented(manifest));
         },
         "Support bundle manifest file snapshot.txt must use a .json suffix."},
        {"no manifest", [](const fs::path& folder) { fs::remove(folder / "manifest.json"); },
         "Support bundle manifest is missing at "},
    };
    for (const auto& c : cases) {
        const fs::path folder = exportBundle();
        c.change(folder);
        std::string message = test::stateErrorOf([&] { support_bundle::verify(folder); });
        if (c.message.back() == ' ') message = message.substr(0, c.message.size());
        EXPECT_EQ(message, c.message) << c.label;
        fs::remove_all(folder);
    }
    EXPECT_EQ(test::stateErrorOf([&] { support_bundle::verify(destination() / "gone"); }),
              "Support bundle not found at " + (destination() / "gone").string());
}

TEST_F(SupportBundleExport, InspectionComparesManifestContextAndRegister) {
    const struct {
        const char* label;
        JsonMap context;
        std::optional<std::string> manifestTenant;
        std::optional<std::string> registerTenant;
        std::optional<std::string> registerBranch;
        std::vector<std::string> warnings;
    } cases[] = {
        {"all agree", JsonMap{{"tenantId", "t1"}, {"branchId", "b1"}}, "t1", "t1", "b1", {}},
        {"context and manifest differ on their own register", JsonMap{{"tenantId", "T1"}, {"branchId", "b1"}}, "T2",
         "T1", "b1", {"Support bundle tenant context does not match its manifest."}},
        {"another register",
         JsonMap{{"tenantId", "T1"}, {"branchId", "b1"}},
         "T2",
         "T3",
         "b1",
         {"Support bundle tenant context does not match its manifest.",
          "Support bundle tenant does not match the current terminal context."}},
        {"no branch anywhere", JsonMap{{"tenantId", "t1"}}, "t1", "t1", "b1",
         {"Support bundle branch is missing required current terminal context."}},
        {"nothing expected", JsonMap{{"tenantId", "x"}}, "x", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        fs::path folder = store().exportSupportBundle(
            queueFiles(), [&](const fs::path&) { return SqliteLocalStore::SupportBundleFiles{{"support_context.json", c.context}}; },
            destination());
        JsonMap manifest = json::parse(fileText(folder / "manifest.json"));
        manifest["tenantId"] = c.manifestTenant ? JsonMap(*c.manifestTenant) : JsonMap(nullptr);
        manifest["branchId"] = nullptr;
        platform::writeFileAtomically(folder / "manifest.json", json::indented(manifest));
        const SupportBundleInspection inspection =
            support_bundle::inspect(folder, c.registerBranch, std::nullopt, std::nullopt, c.registerTenant);
        EXPECT_EQ(inspection.boundaryWarnings, c.warnings) << c.label;
        EXPECT_TRUE(inspection.requiredFilesMissing.empty()) << c.label;
        EXPECT_EQ(inspection.isReadyForHandoff(), c.warnings.empty()) << c.label;
        fs::remove_all(folder);
    }
}

TEST_F(SupportBundleExport, InspectionListsMissingRequiredFilesAndSumsTheSnapshot) {
    auto files = queueFiles();
    files.erase(files.begin() + 1, files.begin() + 3);  // no guidance, no checklist
    const fs::path folder = store().exportSupportBundle(files, nullptr, destination());
    const SupportBundleInspection inspection =
        support_bundle::inspect(folder, "b1", "d1", "s1", "t1");
    EXPECT_EQ(inspection.requiredFilesMissing,
              (std::vector<std::string>{"queue_recovery_guidance.json", "support_context.json"}));
    EXPECT_FALSE(inspection.isReadyForHandoff());
    EXPECT_TRUE(inspection.supportContext.empty());
    EXPECT_EQ(inspection.snapshotSummary["syncTaskCount"], 1);
    EXPECT_EQ(inspection.snapshotSummary["salesCount"], 0);
    EXPECT_TRUE(inspection.snapshotSummary["savedAt"].is_string());
    EXPECT_EQ(inspection.toMap()["isReadyForHandoff"], false);
}

TEST(SupportBundleExportWithoutProfiles, TakesEveryScopeWithNullIds) {
    test::TempStore fixture;
    fixture.store().enqueue(test::pendingSyncTask("task_9", 1));
    const fs::path folder = fixture.store().exportSupportBundle({}, nullptr, fixture.dir() / "out");
    const auto manifest = support_bundle::readManifest(folder);
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->tenantId || manifest->storeId || manifest->branchId || manifest->deviceId);
    const JsonMap snapshot = json::parse(fileText(folder / "snapshot.json"));
    EXPECT_TRUE(snapshot["store"].is_null());
    EXPECT_TRUE(snapshot["terminalProfile"].is_null());
    EXPECT_EQ(snapshot["syncTasks"].size(), 1u);
}

TEST(SupportBundleRedaction, RedactsSecretsInTextsAndMaps) {
    const struct {
        std::string in;
        std::string out;
    } texts[] = {
        {"Authorization: Bearer abc", "Authorization: Bearer [redacted]"},
        {"header bearer\tA.b_c~d+e/f=g-h; next", "header Bearer [redacted]; next"},
        {"password: hunter2, ok", "password=[redacted], ok"},
        {"Device_Sync-Token=xyz}", "Device_Sync-Token=[redacted]}"},
        {"pin hash = 1234 and more", "pin hash=[redacted] and more"},
        {"accesstoken:abc refresh token:def", "accesstoken=[redacted] refresh token=[redacted]"},
        {"mypassword: x", "mypassword: x"},
        {"passwords: x", "passwords: x"},
        {"a\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\nxyz\n-----END RSA PRIVATE KEY-----\nb", "a\n[redacted]\nb"},
        {"-----BEGIN PRIVATE KEY-----no end", "-----BEGIN PRIVATE KEY-----no end"},
        {"status: ready", "status: ready"},
    };
    for (const auto& c : texts) EXPECT_EQ(support_bundle::redactText(c.in), c.out) << c.in;

    const struct {
        const char* key;
        bool sensitive;
    } keys[] = {{"deviceSyncToken", true}, {"device_sync_token", true}, {"Authorization", true}, {"pinHash", true},
                {"pin", true},             {"PIN", true},               {"pinned", false},       {"keyId", false},
                {"status", false},         {"", false},                 {"apiSecret", true},     {"x-signature", true}};
    for (const auto& c : keys) EXPECT_EQ(support_bundle::keyIsSensitive(c.key), c.sensitive) << c.key;

    const JsonMap value = {{"authorization", "Basic abc"},
                           {"details", R"({"note":"Authorization: Bearer abc","pin":"1234"})"},
                           {"list", {"password=abc", 5, nullptr}},
                           {"broken", "{not json password: abc"}};
    const JsonMap redacted = support_bundle::redactValue(value);
    EXPECT_EQ(redacted["authorization"], "[redacted]");
    EXPECT_EQ(redacted["details"], R"({"note":"Authorization: Bearer [redacted]","pin":"[redacted]"})");
    EXPECT_EQ(redacted["list"], JsonMap({"password=[redacted]", 5, nullptr}));
    EXPECT_EQ(redacted["broken"], "{not json password=[redacted]");
}

}  // namespace
}  // namespace pos
