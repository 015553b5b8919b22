/*
 * Takes a device setup pack from one register to another: the main register exports it as a file,
 * JSON text or setup code, and a second register joins the shop with it. MainRegister supplies the
 * exporting side, while importFile and pastePack drive the joining side and wait for the join to
 * finish. Those helpers return nothing, so the tests read the outcome from the status message,
 * signed-in operator, sync scope, database tables and audit events. Each register is a
 * ControllerFixture of its own, so two can be alive at once and share nothing but the pack.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core_domain/entities/device_setup_pack.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/table_dump.h"
#include "test_support/small_disk.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::ControllerFixture;

// Status after a successful join as cashier. The role word is part of the text, so the manager
// case further down spells out its own string.
constexpr const char* kJoinedStatus =
    "Device linked. Local cashier PIN is ready; sync will start when online setup is available.";

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the next reader opens it. Binary mode keeps the byte count exact,
    // which the 256 KB boundary cases depend on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// also fails when the file is gone.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The main register: a set-up shop with its admin signed in.
struct MainRegister {
    MainRegister() { test::completeOnboarding(fixture.controller()); }

    ShopJoining& joining() { return fixture.controller().shopJoining(); }
    // A failed export comes back as an empty string instead of nullopt, so a comparison with the
    // expected path fails plainly. The test that expects a failure calls the export directly to
    // see the nullopt.
    std::string exportTo(const fs::path& path) {
        return QCoro::waitFor(joining().exportDeviceSetupPackFile(path.string())).value_or("");
    }
    std::string packJson() { return joining().generateDeviceSetupPackJson(); }

    ControllerFixture fixture;
};

// The pack re-signed after a change, as the main register would have written it.
std::string resignedPack(const std::string& packJson, const std::string& key, const std::string& value) {
    JsonMap map = DeviceSetupPack::fromJson(packJson).toMap();
    // The change has to be in the map before the checksum is computed. The raw value stays in the
    // pack: " Manager " keeps its spaces there, while the checksum is taken over the trimmed form.
    map[key] = value;
    // The checksum covers the values as the reader takes them (trimmed, defaults filled in).
    map["integrityChecksum"] = DeviceSetupPack::checksumFor(DeviceSetupPack::fromMap(map).toMap(false));
    return json::compact(map);
}

// Joins through a pack file. The defaults are an operator and PIN that the join accepts, so a
// refusal in a test comes from the file or from the one argument the test changed.
void importFile(ControllerFixture& fixture, const fs::path& path, const std::string& operatorName = "Esi Boateng",
                const std::string& pin = "1357", const std::string& deviceName = "Front counter") {
    test::runToEnd(fixture.controller().shopJoining().importDeviceSetupPackFile(false, deviceName, path.string(),
                                                                                operatorName, pin));
}

// Joins through pack text instead of a file. Size errors are worded differently on this route
// ("Setup details" rather than "Setup files"), and the audit event is device.joined_existing_shop.
void pastePack(ControllerFixture& fixture, const std::string& text, const std::string& operatorName = "Esi Boateng",
               const std::string& pin = "1357", const std::string& deviceName = "Front counter") {
    test::runToEnd(
        fixture.controller().shopJoining().joinExistingShopWithSetupPackJson(false, deviceName, operatorName, pin, text));
}

TEST(ShopJoining, DefaultFileNameSlugsTheShopName) {
    ControllerFixture fixture;
    // Letters are lowercased, each run of other characters becomes one hyphen, and hyphens at the
    // ends are dropped: "  Kofi's Shop!! " gives kofi-s-shop. A name with nothing left, such as
    // "--!!--", falls back to shop. The time in the name uses hyphens where a clock time has
    // colons.
    const struct {
        const char* shopName;
        const char* expected;
    } cases[] = {
        {"  Kofi's Shop!! ", "kofi-s-shop-device-setup-2024-03-01T09-00-00.000Z.corvanstel-device-setup.json"},
        {"--!!--", "shop-device-setup-2024-03-01T09-00-00.000Z.corvanstel-device-setup.json"},
    };
    for (const auto& c : cases) {
        fixture.internals().storeProfile.name = c.shopName;
        EXPECT_EQ(fixture.controller().shopJoining().deviceSetupPackDefaultFileName(), c.expected) << c.shopName;
    }
}

TEST(ShopJoining, ExportWritesThePackOnlyAndReplacesAnInterruptedCopy) {
    MainRegister main;
    const fs::path folder = main.fixture.dir() / "setup files";

    // The path has no extension here, so the export adds .json and returns the path it really
    // wrote. Callers must use the returned path, not the one they passed in.
    const std::string written = main.exportTo(folder / "counter");
    EXPECT_EQ(written, (folder / "counter.json").string());
    EXPECT_EQ(main.fixture.controller().statusMessage(), "Device setup file saved. Use it to join another device.");
    EXPECT_EQ(main.joining().lastSetupPackExportPath(), written);
    const JsonMap pack = json::parse(readBytes(written));
    // The keys are compared as an ordered list, so this fixes both which fields a pack has and the
    // order they are written in. A new field in the pack must be added here on purpose.
    std::vector<std::string> keys;
    for (const auto& item : pack.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"setupPackId", "shopName", "branchName", "localTenantId", "localStoreId",
                                              "localBranchId", "allowedDeviceRole", "issuedAt", "expiresAt",
                                              "issuerDeviceId", "setupMode", "desktopProductEdition",
                                              "integrityChecksum"}));
    const std::string text = readBytes(written);
    // The search runs over the lowercased text of the whole file, keys and values alike, so the
    // words to look for must be given in lowercase.
    for (const char* secret : {"pin", "token", "password", "2468"}) {
        EXPECT_EQ(text::asciiLower(text).find(secret), std::string::npos) << secret;
    }
    const auto exported = main.fixture.auditEventsOf("device.setup_pack_exported");
    // An assertion that stops the test, because the next line indexes the first event. The count
    // is taken before the later exports in this test. The event names the bare file name, not the
    // folder it was saved in.
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].entityId, "counter.json");

    // The extension is matched without regard to case: .JSON is accepted as it stands and does not
    // become .JSON.json.
    EXPECT_EQ(main.exportTo(folder / "Counter.JSON"), (folder / "Counter.JSON").string());

    // An earlier export stopped after moving the old file aside: only "<path>.previous" is left.
    const fs::path target = folder / "lone.json";
    writeBytes(fs::path(target.string() + ".previous"), "older pack");
    EXPECT_EQ(main.exportTo(target), target.string());
    EXPECT_FALSE(fs::exists(target.string() + ".previous"));
    // Reading the shop name back shows that the target holds a new pack and not the older copy
    // moved back into place.
    EXPECT_EQ(DeviceSetupPack::fromJson(readBytes(target)).shopName, "Adom Provisions");
}

TEST(ShopJoining, FailedExportKeepsTheOldFileAndLeavesNoTemporaryFile) {
    MainRegister main;
    // A file system of 64 KB that the test can fill completely, so the export meets a real lack of
    // space. Where it cannot be mounted, the test is skipped rather than failed.
    test::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system here";
    const fs::path target = disk / "pack.json";
    writeBytes(target, "old pack");
    // The old pack must be written before this, since a full disk would have no room for it.
    disk.fill();

    EXPECT_EQ(QCoro::waitFor(main.joining().exportDeviceSetupPackFile(target.string())), std::nullopt);

    EXPECT_EQ(main.fixture.controller().statusMessage(), "Device setup file export failed: The change could not be saved.");
    EXPECT_EQ(readBytes(target), "old pack");
    // The temporary file would lie beside the target, so the disk's top folder is searched for
    // leftovers.
    for (const auto& entry : fs::directory_iterator(disk.path())) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(ShopJoining, ASecondRegisterJoinsFromTheFileWithItsOwnOperator) {
    MainRegister main;
    const std::string file = main.exportTo(main.fixture.dir() / "pack.json");
    ControllerFixture second;
    DemoPosController& controller = second.controller();
    // Shows that the second register starts without a shop; otherwise the same check after the
    // import would prove nothing.
    ASSERT_TRUE(controller.onboarding().needsOwnerOnboarding());

    importFile(second, file);

    EXPECT_EQ(controller.statusMessage(), kJoinedStatus);
    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(controller.onboarding().needsOwnerOnboarding());
    // The operator is dereferenced in the checks that follow, so a join that signed no one in has
    // to end the test here.
    ASSERT_TRUE(controller.currentOperator().has_value());
    EXPECT_EQ(controller.currentOperator()->displayName, "Esi Boateng");
    // The username is derived from the display name: lowercased, with the space turned into an
    // underscore.
    EXPECT_EQ(controller.currentOperator()->username, "esi_boateng");
    EXPECT_EQ(controller.currentOperator()->role, UserRole::cashier);
    ASSERT_TRUE(controller.currentSession().has_value());
    EXPECT_EQ(controller.currentSession()->operatorId, controller.currentOperator()->id);
    // Counts active accounts only. The new operator is the one account that can sign in, so no
    // account of the main register arrives active with the pack.
    int active = 0;
    for (const UserAccount& account : second.internals().repository->listUsers()) active += account.isActive ? 1 : 0;
    EXPECT_EQ(active, 1);

    const SyncContext& mainScope = main.fixture.controller().syncContext();
    EXPECT_EQ(controller.syncContext().tenantId, mainScope.tenantId);
    EXPECT_EQ(controller.syncContext().storeId, mainScope.storeId);
    EXPECT_EQ(controller.syncContext().branchId, mainScope.branchId);
    // Tenant, store and branch are taken over from the main register, but the device id must
    // differ, or the two registers could not be told apart within the shared scope.
    EXPECT_NE(controller.syncContext().deviceId, mainScope.deviceId);
    EXPECT_EQ(controller.storeProfile().name, "Adom Provisions");
    EXPECT_EQ(controller.terminalProfile().deviceLabel, "Front counter");
    // The join itself does not complete the registration: the terminal stays pending, which fits
    // the status text saying that sync starts later.
    EXPECT_EQ(controller.terminalProfile().registrationStatus, TerminalRegistrationStatus::pendingRegistration);
    EXPECT_EQ(controller.shopJoining().lastSetupPackImportPath(), file);

    const auto joined = second.auditEventsOf("device.joined_from_setup_pack");
    ASSERT_EQ(joined.size(), 1u);
    // The fallback to an empty object lets a missing detail text still parse.
    const JsonMap details = json::parse(joined[0].detailJson.value_or("{}"));
    EXPECT_EQ(details["setupMode"], "joinExistingShop");
    EXPECT_EQ(details["registrationState"], "joinLinked");
    EXPECT_EQ(details["importedFromFile"], true);
    EXPECT_EQ(details["localOperatorId"], controller.currentOperator()->id);
}

TEST(ShopJoining, RefusedJoinsLeaveEveryTableScopeAndOperatorAsTheyWere) {
    MainRegister main;
    const fs::path folder = main.fixture.dir() / "packs";
    const std::string packJson = main.packJson();
    // Pads the pack with trailing spaces, which JSON allows, so the content and its checksum stay
    // valid and size alone decides. The limit is 256 * 1024 = 262,144 bytes: 262,145 is refused
    // and 262,144 is accepted at the end of this test. The requested size must not be below the
    // pack's own, because the subtraction is unsigned and would wrap.
    const auto packOfSize = [&](std::size_t bytes) { return packJson + std::string(bytes - packJson.size(), ' '); };
    writeBytes(folder / "pack.json", packJson);
    writeBytes(folder / "too-big.json", packOfSize(262'145));
    writeBytes(folder / "pack.txt", packJson);
    // Byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is invalid
    // as UTF-8 although its JSON structure is complete.
    writeBytes(folder / "latin1.json", "{\"shopName\":\"Caf\xE9\"}");
    writeBytes(folder / "edited.json", [&] {
        // Changes the shop name and leaves the old checksum in place, which is what resignedPack
        // avoids.
        JsonMap map = json::parse(packJson);
        map["shopName"] = "Another Shop";
        return json::compact(map);
    }());

    // Each row pairs one attempt with the exact refusal it must produce; the name only labels
    // failures. The "not json" row imports a valid pack under a .txt name, so it tests the
    // extension and not the content.
    const struct {
        const char* name;
        std::function<void(ControllerFixture&)> attempt;
        const char* status;
    } cases[] = {
        {"expired",
         [&](ControllerFixture& f) {
             // Moves the clock of the joining register by 90,000 seconds, or 25 hours. Expiry is
             // therefore judged by the device that reads the pack, not by the one that issued it.
             f.clock().advanceSeconds(25 * 60 * 60);
             importFile(f, folder / "pack.json");
         },
         "Import setup file failed: Setup file has expired. Generate a new setup file from the main device."},
        {"one byte over", [&](ControllerFixture& f) { importFile(f, folder / "too-big.json"); },
         "Import setup file failed: Setup files must be between 1 byte and 256 KB."},
        {"empty paste", [&](ControllerFixture& f) { pastePack(f, ""); },
         "Import setup file failed: Setup details must be between 1 byte and 256 KB."},
        {"not json", [&](ControllerFixture& f) { importFile(f, folder / "pack.txt"); },
         "Import setup file failed: Setup files must use the .json extension."},
        {"not utf-8", [&](ControllerFixture& f) { importFile(f, folder / "latin1.json"); },
         "Import setup file failed: Setup file is not valid UTF-8 text."},
        {"edited", [&](ControllerFixture& f) { importFile(f, folder / "edited.json"); },
         "Import setup file failed: Setup file integrity check failed. Generate a new setup file from the main "
         "device."},
        {"short pin", [&](ControllerFixture& f) { pastePack(f, packJson, "Esi Boateng", "123"); },
         "Import setup file failed: PIN must be exactly 4 digits."},
    };
    for (const auto& c : cases) {
        // A new register for each row, so a moved clock or a partial change from one attempt
        // cannot affect the next.
        ControllerFixture fresh;
        const std::string before = test::dumpTables(fresh.controller().databasePath());
        // A copy, not a reference: a reference would follow later changes and the comparison after
        // the attempt would compare the scope with itself.
        const SyncContext scope = fresh.controller().syncContext();
        const auto op = fresh.controller().currentOperator();

        c.attempt(fresh);

        EXPECT_EQ(fresh.controller().statusMessage(), c.status) << c.name;
        // The dumps are compared as whole text, so a row left behind by a refused join shows up
        // even if the status message is right.
        EXPECT_EQ(test::dumpTables(fresh.controller().databasePath()), before) << c.name;
        EXPECT_EQ(fresh.controller().syncContext(), scope) << c.name;
        EXPECT_EQ(fresh.controller().currentOperator().has_value(), op.has_value()) << c.name;
        EXPECT_FALSE(fresh.controller().isBusy()) << c.name;
    }

    // The main register holds a shop of its own: a setup code does not replace it.
    const std::string before = test::dumpTables(main.fixture.controller().databasePath());
    const SyncContext scope = main.fixture.controller().syncContext();
    const std::string operatorId = main.fixture.controller().currentOperator()->id;
    // A setup code carries the same pack in another form. This route takes the device name first
    // and reports with the prefix "Join shop failed" instead of "Import setup file failed".
    test::runToEnd(main.joining().joinExistingShopWithSetupCode("Till 2", "Yaw Asante", "9753",
                                                                DeviceSetupPack::fromJson(packJson).toSetupCode()));
    EXPECT_EQ(main.fixture.controller().statusMessage(),
              "Join shop failed: This device already has local shop data. Confirm before importing a setup file.");
    EXPECT_EQ(test::dumpTables(main.fixture.controller().databasePath()), before);
    EXPECT_EQ(main.fixture.controller().syncContext(), scope);
    EXPECT_EQ(main.fixture.controller().currentOperator()->id, operatorId);

    // Exactly 256 KB passes the size checks.
    ControllerFixture fresh;
    writeBytes(folder / "full.json", packOfSize(262'144));
    importFile(fresh, folder / "full.json");
    EXPECT_EQ(fresh.controller().statusMessage(), kJoinedStatus);
}

TEST(ShopJoining, JoinDetailsNameTheOperatorRoleAndDevice) {
    MainRegister main;
    const std::string packJson = main.packJson();

    // Usernames taken by accounts of any scope, active or not.
    {
        ControllerFixture fresh;
        fresh.addStaff("staff_fd1", UserRole::cashier, "1111", std::nullopt, "Front Desk");
        fresh.addStaff("staff_fd2", UserRole::cashier, "2222");
        PosRepository& repository = *fresh.internals().repository;
        // Each account is a copy that is edited and saved back. The operator's name gives
        // front_desk, which is taken. The next candidate, front_desk_2, is taken too, although
        // that account has other letter case, a trailing space, no active flag and another store.
        // The join must therefore settle on front_desk_3.
        for (UserAccount account : repository.listUsers()) {
            if (account.id == "staff_fd1") account.username = "front_desk";
            if (account.id == "staff_fd2") {
                account.username = "Front_Desk_2 ";
                account.isActive = false;
                account.storeId = "another_store";
            }
            repository.saveUser(account);
        }
        // Calls the join directly because pastePack passes false as the first argument and this
        // case needs true.
        test::runToEnd(fresh.controller().shopJoining().joinExistingShopWithSetupPackJson(true, "", "Front Desk", "1357",
                                                                                          packJson));
        ASSERT_EQ(fresh.controller().statusMessage(), kJoinedStatus);
        EXPECT_EQ(fresh.controller().currentOperator()->username, "front_desk_3");
        EXPECT_EQ(fresh.controller().terminalProfile().deviceLabel, "Linked cashier device");
    }

    // The role is trimmed and matched without regard to case, so " Manager " gives a manager. A
    // pack cannot hand out more than that: admin and owner are lowered to cashier.
    const struct {
        const char* role;
        UserRole expected;
        const char* status;
    } roles[] = {
        {" Manager ", UserRole::manager,
         "Device linked. Local manager PIN is ready; sync will start when online setup is available."},
        {"admin", UserRole::cashier, kJoinedStatus},
        {"owner", UserRole::cashier, kJoinedStatus},
        {"", UserRole::cashier, kJoinedStatus},
    };
    for (const auto& c : roles) {
        ControllerFixture fresh;
        // The pack has to be signed again after the role changes, or the integrity check would
        // refuse it before the role is looked at.
        pastePack(fresh, resignedPack(packJson, "allowedDeviceRole", c.role));
        EXPECT_EQ(fresh.controller().statusMessage(), c.status) << c.role;
        ASSERT_TRUE(fresh.controller().currentOperator().has_value()) << c.role;
        EXPECT_EQ(fresh.controller().currentOperator()->role, c.expected) << c.role;
        EXPECT_EQ(fresh.auditEventsOf("device.joined_existing_shop").size(), 1u) << c.role;
    }
}

}  // namespace
}  // namespace pos
