/*
 * Tests the recovery of an existing shop onto a fresh register: sign-in with the cloud account,
 * choice of a branch, device registration, download of the baseline page by page and its write
 * into the local database. RecoveryRig joins a fake cloud to a controller fixture; signIn() must
 * come before recover(), because step two works from the session step one leaves. Outcomes are
 * read from the controller's status message, the repository and a dump of the tables. One test
 * adds an SQLite commit hook shared by two threads to show that the event loop turns during the
 * commit; another breaks the path at several points and compares the register before and after.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QTimer>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/onboarding/cloud_recovery.h"
#include "providers/onboarding/recovery_baseline.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/table_dump.h"
#include "test_support/state_error.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;
using test::FakeRequest;

constexpr const char* kCloudDevice = "cd_recovered_1";
constexpr const char* kPullPath = "/api/sync/pull";
// An option id joins the tenant, store and branch ids with colons. The same three ids are stamped
// on the items by addItem(), so the two have to change together.
constexpr const char* kOnlyBranch = "ct_1:cs_1:cb_1";

// A fresh register (the sample accounts only) beside the shared fake cloud, which registers this PC as
// cd_recovered_1 and serves the branch's baseline from its pull log.
struct RecoveryRig {
    // The order matters: Qt's application object has to exist before an event loop can run, and
    // the cloud has to be up before the fixture is built, because its base URL goes into the
    // fixture's variables.
    RecoveryRig() {
        test::qtApplication();
        cloud = std::make_unique<FakeCloud>();
        cloud->route("POST", "/api/domain/devices/register", [](const FakeRequest& request) {
            // A registration without the account's bearer token gets a 401, so a recovery that
            // left the token out would fail in these tests instead of passing unnoticed.
            if (request.header("authorization") != "Bearer account-token") return FakeAnswer::json(401, JsonMap::object());
            return FakeAnswer::json(200, JsonMap{{"id", kCloudDevice}, {"registeredAt", "2026-03-02T09:00:00Z"}});
        });
        fixture = std::make_unique<test::ControllerFixture>(
            test::Variables{{"TOLSA_POS_BACKEND", cloud->baseUrl().toString().toStdString()},
                            {"TOLSA_POS_ENABLE_SAMPLE_DATA", "true"}});
    }

    DemoPosController& controller() { return fixture->controller(); }
    CloudShopRecovery& recovery() { return controller().cloudRecovery(); }
    PosRepository& repository() { return *fixture->internals().repository; }

    // Step one. runToEnd() turns the event loop until the coroutine has finished, so the caller
    // can read the status message and the options on its next line.
    void signIn(const std::string& email = FakeCloud::kRecoveryEmail,
                const std::string& password = FakeCloud::kRecoveryPassword) {
        test::runToEnd(recovery().loadRecoverExistingShopOptions(email, password));
    }
    // Step two. The defaults fit the one branch the fake cloud lists and succeed after a default
    // signIn(), so a test passes only the arguments it is about.
    void recover(const std::string& registerName = "Till 3", const std::string& option = kOnlyBranch,
                 const std::string& ownerName = "Adwoa Owusu", const std::string& pin = "4826") {
        test::runToEnd(recovery().recoverExistingShopFromCloud(registerName, option, ownerName, pin));
    }
    // A baseline item of the chosen branch, as the cloud's pull log serves it.
    void addItem(const std::string& kind, const JsonMap& payload) {
        // The entity id is taken from the payload. A payload without an id, like the settings item
        // in the failure test, is served with an empty entity id.
        cloud->appendPullItem(JsonMap{{"entityType", kind},
                                      {"entityId", payload.value("id", std::string())},
                                      {"tenantId", "ct_1"},
                                      {"storeId", "cs_1"},
                                      {"branchId", "cb_1"},
                                      {"deviceId", kCloudDevice},
                                      {"payload", payload}});
    }
    std::string dump() { return test::dumpTables(controller().databasePath()); }

    // Declared before the fixture, so it is destroyed after it: the controller never outlives the
    // server whose address it was given.
    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<test::ControllerFixture> fixture;
};

// Walks step one from local refusals through a wrong password to one branch and then two. The same
// rig serves throughout, so each sign-in also shows that an earlier failure does not block the
// next attempt.
TEST(CloudShopRecovery, SignInValidatesAndListsTheBranches) {
    // Each entry sits just past a limit: 7 characters where 8 are needed, a password of 513, and
    // an e-mail of 247 + 8 = 255 characters, one more than the 254 that owner onboarding accepts.
    const struct {
        const char* name;
        std::string email;
        std::string password;
        const char* status;
    } refusals[] = {
        {"short password", FakeCloud::kRecoveryEmail, "1234567",
         "Recover shop login failed: Cloud password must be at least 8 characters."},
        {"long password", FakeCloud::kRecoveryEmail, std::string(513, 'p'),
         "Recover shop login failed: Cloud password is too long."},
        {"long e-mail", std::string(247, 'a') + "@shop.gh", "correct horse",
         "Recover shop login failed: Owner/admin email is too long."},
        {"not an e-mail", "owner at shop", "correct horse", "Recover shop login failed: Enter a valid owner/admin email."},
    };
    RecoveryRig rig;
    for (const auto& c : refusals) {
        rig.signIn(c.email, c.password);
        EXPECT_EQ(rig.controller().statusMessage(), c.status) << c.name;
    }
    // The refusals are decided on the register: not one of the four attempts reached the login
    // route.
    EXPECT_TRUE(rig.cloud->requestsTo("/api/auth/login").empty());

    // Capitals and blanks around the e-mail are dropped; the password goes as typed.
    rig.signIn("  Owner@Adwoa.EXAMPLE ", " correct horse ");
    // The blanks make this a wrong password for the fake cloud. The register shows its general
    // failure text, and no session is left behind.
    EXPECT_EQ(rig.controller().statusMessage(), "Recover shop login failed: The change could not be saved.");
    ASSERT_EQ(rig.cloud->requestsTo("/api/auth/login").size(), 1u);
    const JsonMap sent = rig.cloud->requestsTo("/api/auth/login")[0].json();
    EXPECT_EQ(sent["email"], "owner@adwoa.example");
    EXPECT_EQ(sent["password"], " correct horse ");
    EXPECT_FALSE(rig.recovery().hasCloudRecoverySession());

    rig.signIn("  Owner@Adwoa.EXAMPLE ");
    EXPECT_EQ(rig.controller().statusMessage(),
              "Cloud account found. Confirm the branch and create a local PIN for this PC.");
    ASSERT_EQ(rig.recovery().cloudRecoveryOptions().size(), 1u);
    EXPECT_EQ(rig.recovery().cloudRecoveryOptions()[0].id, kOnlyBranch);

    // Replaces the branch list with two entries. With a single branch the message asks only for
    // confirmation; with two it asks for a choice.
    rig.cloud->route("POST", "/api/domain/branches/list", [](const FakeRequest&) {
        return FakeAnswer::json(
            200, JsonMap{{"items", JsonMap::array({JsonMap{{"id", "cb_1"}, {"storeId", "cs_1"}, {"name", "Kumasi"}},
                                                   JsonMap{{"id", "cb_2"}, {"storeId", "cs_1"}, {"name", "Tamale"}}})}});
    });
    rig.signIn();
    EXPECT_EQ(rig.controller().statusMessage(), "Cloud account found. Choose the branch to recover on this PC.");
    EXPECT_EQ(rig.recovery().cloudRecoveryOptions().size(), 2u);
}

// Step two checks the session, the option and the PIN before it contacts the cloud. A refusal
// leaves the tables unchanged and keeps the session, so the user can correct the input without
// signing in again.
TEST(CloudShopRecovery, StepTwoRefusesBeforeTheCloudCall) {
    RecoveryRig rig;
    rig.recover();
    EXPECT_EQ(rig.controller().statusMessage(),
              "Recover shop failed: Sign in with the owner/admin cloud account first.");
    rig.signIn();
    // Taken after the sign-in, so the comparison below covers the refused attempts alone.
    const std::string before = rig.dump();
    // The first option has the right form but names a branch, cb_9, that the sign-in did not list.
    // The two PINs fail separately on length and on a letter among the digits.
    const struct {
        const char* option;
        const char* pin;
        const char* status;
    } cases[] = {
        {"ct_1:cs_1:cb_9", "4826", "Recover shop failed: Choose a valid business branch."},
        {kOnlyBranch, "123", "Recover shop failed: PIN must be exactly 4 digits."},
        {kOnlyBranch, "48a6", "Recover shop failed: PIN must be exactly 4 digits."},
    };
    for (const auto& c : cases) {
        rig.recover("Till 3", c.option, "Adwoa Owusu", c.pin);
        EXPECT_EQ(rig.controller().statusMessage(), c.status) << c.option << " " << c.pin;
    }
    EXPECT_TRUE(rig.cloud->requestsTo("/api/domain/devices/register").empty());
    EXPECT_EQ(rig.dump(), before);
    EXPECT_TRUE(rig.recovery().hasCloudRecoverySession());
}

// The full successful path. Five items at two per page give three pages (2 + 2 + 1), and the
// purchase is of a kind the recovery does not restore, which leaves four applied and one
// unsupported.
TEST(CloudShopRecovery, RecoversTheShopSignsTheOwnerInAndQueuesNothing) {
    RecoveryRig rig;
    rig.cloud->setPullPageSize(2);
    rig.addItem("store", JsonMap{{"id", "cs_1"}, {"name", "Adwoa Provisions"}, {"phone", "+233 20 000 1111"}});
    rig.addItem("category", JsonMap{{"id", "drinks"}, {"name", "Drinks"}});
    rig.addItem("product", JsonMap{{"id", "p_1"}, {"name", "Veltra Malt"}, {"categoryId", "drinks"}, {"price", 8}});
    rig.addItem("user", JsonMap{{"id", "u_1"}, {"username", "kwesi"}, {"role", "cashier"}});
    rig.addItem("purchase", JsonMap{{"id", "po_1"}});
    // Counted before the recovery so that the check below can tell whether restoring rows queued
    // them for upload. Data that came from the cloud must not be sent back as new work.
    const auto syncTasksBefore = rig.fixture->internals().store->getAllSyncTasks().size();
    rig.signIn();

    // The empty register name falls back to \"Recovered POS terminal\", both locally and in the
    // registration request, and the blanks around the PIN are trimmed before the four-digit check.
    rig.recover("", kOnlyBranch, "Adwoa Owusu", " 4826 ");

    DemoPosController& controller = rig.controller();
    EXPECT_EQ(controller.statusMessage(),
              "Recovered Adwoa Provisions / Kumasi. Downloaded 5 cloud baseline record(s) across 3 page(s), restored "
              "4. You can continue offline with the new local PIN.");
    EXPECT_FALSE(controller.isBusy());
    const auto mapping = rig.repository().getLocalCloudIdentityMapping();
    ASSERT_TRUE(mapping.has_value());
    EXPECT_EQ(mapping->id, "primary");
    EXPECT_EQ(mapping->mappingStatus, LocalCloudMappingStatus::cloudLinked);
    EXPECT_EQ(mapping->cloudDeviceId, kCloudDevice);
    EXPECT_EQ(rig.repository().getDeviceRegistration()->setupMode, DeviceSetupMode::recoverExistingShop);
    EXPECT_EQ(controller.terminalProfile().deviceSyncToken, "recovered-device-token");
    EXPECT_EQ(controller.terminalProfile().deviceLabel, "Recovered POS terminal");
    EXPECT_EQ(rig.cloud->requestsTo("/api/domain/devices/register")[0].json()["label"], "Recovered POS terminal");
    // The sync scope takes the cloud's store id but keeps the local device id; the cloud's device
    // id is held in the identity mapping.
    EXPECT_EQ(controller.syncContext().storeId, "cs_1");
    EXPECT_EQ(controller.syncContext().deviceId, mapping->localDeviceId);
    EXPECT_EQ(controller.storeProfile().phone, "+233 20 000 1111");

    ASSERT_TRUE(controller.currentOperator().has_value());
    EXPECT_EQ(controller.currentOperator()->id, mapping->localOwnerAdminId);
    EXPECT_EQ(controller.currentOperator()->username, "owner");
    EXPECT_EQ(controller.currentOperator()->role, UserRole::admin);
    ASSERT_TRUE(controller.currentSession().has_value());
    EXPECT_EQ(controller.currentSession()->operatorId, controller.currentOperator()->id);
    // Only the new owner may sign in. The sample accounts and the restored cashier kwesi are
    // stored but inactive.
    for (const UserAccount& account : rig.repository().listUsers()) {
        EXPECT_EQ(account.isActive, account.id == mapping->localOwnerAdminId) << account.id;
    }
    EXPECT_EQ(rig.fixture->internals().store->getAllSyncTasks().size(), syncTasksBefore);
    EXPECT_FALSE(rig.recovery().hasCloudRecoverySession());

    const auto audits = rig.fixture->auditEventsOf("device.recovered_existing_shop");
    // The audit detail separates the outcomes, and they add up: 4 applied + 1 unsupported + 0
    // skipped + 0 malformed = 5 pulled.
    ASSERT_EQ(audits.size(), 1u);
    const JsonMap details = json::parse(audits[0].detailJson.value_or("{}"));
    EXPECT_EQ(details["pulledItems"], 5);
    EXPECT_EQ(details["appliedItems"], 4);
    EXPECT_EQ(details["unsupportedItems"], 1);
    EXPECT_EQ(details["skippedItems"], 0);
    EXPECT_EQ(details["malformedItems"], 0);
    EXPECT_EQ(details["baselinePages"], 3);
    EXPECT_EQ(details["nextRevision"], "5");
    EXPECT_EQ(audits[0].actorUserId, mapping->localOwnerAdminId);
}

// Holds the commit of a recovery, on whatever thread makes it beside the UI thread, until the UI thread's event loop
// has turned while it runs.
struct CommitBesideWatch {
    // SQLite calls this just before a commit takes effect. Returning 0 lets the commit go on,
    // while another value would turn it into a rollback. Commits on the UI thread pass straight
    // through, since waiting there would block the very loop that has to turn.
    static int onCommit(void* self) {
        auto& watch = *static_cast<CommitBesideWatch*>(self);
        if (std::this_thread::get_id() == watch.uiThread) return 0;
        std::unique_lock lock(watch.lock);
        // Set under the lock, which wait_for() releases while it sleeps; that is how
        // turnWhileCommitting() can get in, see the flag and wake this thread. The predicate also
        // covers a later commit: once turned is set, the wait ends at once.
        watch.committing = true;
        // Bounded only so that a loop that never turns fails the test instead of hanging it.
        watch.changed.wait_for(lock, std::chrono::seconds(60), [&] { return watch.turned; });
        watch.committing = false;
        return 0;
    }
    // On the UI thread's timer: answers whether this turn came while the commit ran.
    bool turnWhileCommitting() {
        std::lock_guard guard(lock);
        if (!committing || turned) return false;
        turned = true;
        changed.notify_all();
        return true;
    }

    // Captured at construction, so the watch has to be created on the UI thread.
    const std::thread::id uiThread = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    bool committing = false;
    bool turned = false;
};

// Checks that a baseline of several steps stays in one transaction while the event loop keeps
// turning, that the commit runs on another thread, and that the store refuses its connection in
// the meantime.
TEST(CloudShopRecovery, ALargeBaselineIsWrittenInStepsWithTheEventLoopRunning) {
    RecoveryRig rig;
    // Two full steps and one item over. With 200 items to a step this is 401, so progress is
    // reported at 200, 400 and 401.
    constexpr int kItems = 2 * CloudRecoveryBaseline::kItemsPerStep + 1;
    for (int i = 0; i < kItems; ++i) {
        rig.addItem("customer", JsonMap{{"id", "c_" + std::to_string(i)}, {"name", "Yaw"}});
    }
    rig.signIn();
    SqliteLocalStore& store = *rig.fixture->internals().store;
    std::vector<int> progress;
    rig.recovery().setBaselineProgressListener([&](int done, int total) {
        EXPECT_EQ(total, kItems);
        EXPECT_EQ(rig.recovery().baselineProgress(), std::pair(done, total));
        progress.push_back(done);
    });
    CommitBesideWatch commit;
    // The raw handle is fetched before the recovery starts, because store.connection() throws
    // while a commit is running beside the UI thread.
    sqlite3* handle = store.connection().getHandle();
    sqlite3_commit_hook(handle, &CommitBesideWatch::onCommit, &commit);
    int turnsMidWrite = 0;
    std::string refusalMidCommit;
    QTimer turn;
    // A zero interval fires on each pass of the event loop, so the timer counts the passes made
    // while the write is under way.
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // An open transaction seen from a timer means the write gave control back to the loop
        // between its steps without committing.
        turnsMidWrite += store.transactionDepth() > 0 ? 1 : 0;
        if (commit.turnWhileCommitting()) refusalMidCommit = test::stateErrorOf([&] { store.connection(); });
    });
    turn.start();

    rig.recover();
    // Removes the hook before `commit` goes out of scope. Otherwise a later commit, such as one
    // during teardown, would call into a destroyed object.
    sqlite3_commit_hook(handle, nullptr, nullptr);

    EXPECT_EQ(progress, (std::vector<int>{200, 400, kItems}));
    EXPECT_GE(turnsMidWrite, 3);
    EXPECT_TRUE(commit.turned) << "the commit ran on the UI thread";
    EXPECT_NE(refusalMidCommit, "");
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_FALSE(rig.recovery().baselineProgress());
    EXPECT_NE(rig.controller().statusMessage().find("restored " + std::to_string(kItems) + "."), std::string::npos)
        << rig.controller().statusMessage();
    // A second connection sees committed rows only, so this proves the data reached the database.
    // In GLOB the underscore is a literal character, and the digit class leaves out customers
    // whose ids are formed differently.
    SQLite::Database other(rig.controller().databasePath(), SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM customers WHERE id GLOB 'c_[0-9]*'").getInt(), kItems);
}

// The part before the @ is lowered and its punctuation becomes underscores, so Front.Desk-2 gives
// front_desk_2. When nothing usable remains, as with two dots, a fixed name is used.
TEST(CloudShopRecovery, SignInNamesComeFromTheEmail) {
    const std::pair<const char*, const char*> cases[] = {
        {"owner@shop.gh", "owner"}, {"Front.Desk-2@shop.gh", "front_desk_2"}, {"..@x.io", "recovered_admin"}};
    for (const auto& [email, username] : cases) EXPECT_EQ(CloudShopRecovery::usernameFromEmail(email), username) << email;
}

// Breaks a recovery during download, at registration, inside the transaction, at its commit and in
// a later step. In each case both the database and the controller's state in memory must return to
// what they were.
TEST(CloudShopRecovery, AFailedRecoveryPutsEverythingBackAndKeepsTheSignIn) {
    const struct {
        const char* name;
        std::function<void(RecoveryRig&)> breakIt;
    } cases[] = {
        {"third page fails",
         [](RecoveryRig& rig) {
             rig.cloud->setPullPageSize(1);
             // The pull counter lives inside the mutable handler, so it starts at zero for this
             // case. At one item per page the three baseline items need three pulls, and the
             // failure comes after two pages have already arrived.
             rig.cloud->onRequest([cloud = rig.cloud.get(), pulls = 0](const FakeRequest& request) mutable {
                 if (request.path == kPullPath && ++pulls == 3) {
                     cloud->scriptNext(kPullPath, FakeAnswer::json(503, JsonMap{{"message", "Try later."}}));
                 }
             });
         }},
        {"registration answer dropped",
         [](RecoveryRig& rig) { rig.cloud->faultNext("/api/domain/devices/register", {test::Fault::drop}); }},
        {"database error in the transaction",
         [](RecoveryRig& rig) {
             // Opens a second connection to the register's file. The trigger is part of the
             // schema, so it also fires for inserts made through the store's own connection.
             SQLite::Database db(rig.controller().databasePath(), SQLite::OPEN_READWRITE);
             db.exec("CREATE TRIGGER fail_products BEFORE INSERT ON products BEGIN SELECT RAISE(ABORT, 'disk I/O'); END");
         }},
        {"the closing commit fails",
         [](RecoveryRig& rig) {
             SQLite::Database db(rig.controller().databasePath(), SQLite::OPEN_READWRITE);
             db.exec("CREATE TABLE commit_guard_parents (id TEXT PRIMARY KEY)");
             // The parent table stays empty, so each product insert leaves a broken reference.
             // Because the constraint is deferred, the insert itself succeeds and the error
             // appears only at COMMIT. SQLite keeps the transaction open after such a failure, so
             // it still has to be rolled back.
             db.exec("CREATE TABLE commit_guard (product_id TEXT REFERENCES commit_guard_parents (id) "
                     "DEFERRABLE INITIALLY DEFERRED)");
             db.exec("CREATE TRIGGER fail_at_commit AFTER INSERT ON products "
                     "BEGIN INSERT INTO commit_guard VALUES (NEW.id); END");
         }},
        {"database error after the first step",
         [](RecoveryRig& rig) {
             // Fills the first step so that the failure falls in the second: three shared items,
             // 200 customers and c_last make 204, and c_last is the last of them. The rows of the
             // completed step must vanish too.
             for (int i = 0; i < CloudRecoveryBaseline::kItemsPerStep; ++i) {
                 rig.addItem("customer", JsonMap{{"id", "c_" + std::to_string(i)}, {"name", "Yaw"}});
             }
             rig.addItem("customer", JsonMap{{"id", "c_last"}, {"name", "Yaw"}});
             SQLite::Database db(rig.controller().databasePath(), SQLite::OPEN_READWRITE);
             db.exec("CREATE TRIGGER fail_last BEFORE INSERT ON customers WHEN NEW.id = 'c_last' "
                     "BEGIN SELECT RAISE(ABORT, 'disk I/O'); END");
         }},
    };
    for (const auto& c : cases) {
        RecoveryRig rig;
        // These items touch the printer, theme, store name and catalogue, so a rollback that
        // restored only the tables would show up in the in-memory comparisons below.
        rig.addItem("settings", JsonMap{{"receiptPrinterName", "Counter printer"}, {"themeMode", "dark"}});
        rig.addItem("store", JsonMap{{"name", "Adwoa Provisions Ltd"}});
        rig.addItem("product", JsonMap{{"id", "p_1"}, {"name", "Veltra Malt"}});
        rig.signIn();
        c.breakIt(rig);
        DemoPosController& controller = rig.controller();
        // The snapshot follows breakIt(), because some cases add tables or rows of their own that
        // must not count as a change.
        const std::string before = rig.dump();
        const SyncContext scope = controller.syncContext();
        const StoreProfile store = controller.storeProfile();
        const TerminalProfile terminal = controller.terminalProfile();
        const SystemSettings settings = controller.backOffice().systemSettings();
        const auto printer = controller.backOffice().selectedReceiptPrinterName();

        rig.recover();

        // Only the prefix is compared, since the rest of the message depends on the cause.
        EXPECT_EQ(controller.statusMessage().rfind("Recover shop failed: ", 0), 0u) << c.name;
        EXPECT_EQ(rig.dump(), before) << c.name;
        EXPECT_EQ(controller.syncContext(), scope) << c.name;
        EXPECT_EQ(controller.storeProfile().toMap(), store.toMap()) << c.name;
        EXPECT_EQ(controller.terminalProfile().toMap(), terminal.toMap()) << c.name;
        EXPECT_EQ(controller.backOffice().systemSettings(), settings) << c.name;
        EXPECT_EQ(controller.backOffice().selectedReceiptPrinterName(), printer) << c.name;
        EXPECT_FALSE(controller.currentOperator().has_value()) << c.name;
        // The session and the branch list survive, so step two can be tried again without another
        // sign-in.
        EXPECT_TRUE(rig.recovery().hasCloudRecoverySession()) << c.name;
        EXPECT_EQ(rig.recovery().cloudRecoveryOptions().size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace pos
