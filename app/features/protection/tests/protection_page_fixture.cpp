/*
 * Sets up a protection page over a test controller and gives tests short ways to drive and read
 * it. A test usually prepares staff, drive and outbox first, then opens the page, and after that
 * uses the helpers that click tabs or look up widgets. Those helpers work on the page directly, so
 * openPage has to come before them. Data goes straight into the store or repository through the
 * controller's internals, without passing through the screen.
 */
#include "features/protection/tests/protection_page_fixture.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/tone_chip.h"
#include "platform/removable_volumes.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/ledger_records.h"
#include "test_support/listed_volumes.h"
#include "tests/widget_probe.h"

namespace pos::test {

ProtectionPageFixture::ProtectionPageFixture(const Variables& extra) : _fixture(extra) {
    // The accounts are kept by PIN, which is how signIn finds them again.
    _staff["1001"] = _fixture.addStaff("owner_1", UserRole::owner, "1001");
    _staff["2002"] = _fixture.addStaff("cashier_1", UserRole::cashier, "2002");
    _staff["3003"] = _fixture.addStaff("manager_1", UserRole::manager, "3003");
    useUsbDrive(false);
}

// The page refers to the controller held by _fixture, so it is destroyed while that controller
// still exists.
ProtectionPageFixture::~ProtectionPageFixture() { _page.reset(); }

// Replaces the whole backup service, so the last call decides. Pulling the drive out leaves the
// folder and its files on disk; the new service is merely no longer told about them.
void ProtectionPageFixture::useUsbDrive(bool plugged) {
    std::optional<std::string> root;
    if (plugged) {
        std::filesystem::create_directories(_fixture.dir() / "usb");
        root = (_fixture.dir() / "usb").string();
    }
    controller().protection().setBackupService(StartupBackupService(
        std::make_shared<ListedVolumes>(std::vector<platform::MountedVolume>{{.rootPath = "/", .fileSystemType = "ext4"}}),
        [root](const char*) { return root; }, _fixture.clock()));
}

// A PIN that was not registered in the constructor makes at() throw, so a typing slip ends the
// test instead of seating nobody. The notification follows the seating so that listeners read the
// new operator.
void ProtectionPageFixture::signIn(const std::string& pin) {
    ControllerInternals::seatOperator(context(), _staff.at(pin));
    controller().notifyChanged();
}

// Opening again replaces the earlier page, and pointers to its widgets are then no longer valid.
void ProtectionPageFixture::openPage(QSize size) {
    _page = std::make_unique<ProtectionPage>(controller());
    _page->resize(size);
    _page->show();
    QApplication::setActiveWindow(_page.get());
    // The Backup tab's later cards come a turn apart.
    QTest::qWaitFor([this] { return !_page->isBuildingBackupTab(); }, 5'000);
    settleEvents();
}

void ProtectionPageFixture::openTab(const QString& title) {
    QTabBar* tabs = _page->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        // Qt writes a literal ampersand in a tab text as "&&", since a single one marks a shortcut
        // key. Undoing that lets tests pass the title as it is seen, for example "Backup & Sync".
        if (tabs->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")) == title) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            settleEvents();
            return;
        }
    }
    // Records the failure without ending the test, so the steps after the call still run.
    ADD_FAILURE() << "no tab " << title.toStdString();
}

QPushButton* ProtectionPageFixture::button(const QString& text) const {
    for (QPushButton* candidate : _page->findChildren<QPushButton*>()) {
        const QString shown = candidate->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        // Visibility is judged relative to the page, so a button of the same text on a hidden tab
        // is passed over. The first visible match wins, and without one the result is null.
        if (shown == text && candidate->isVisibleTo(_page.get())) return candidate;
    }
    return nullptr;
}

QString ProtectionPageFixture::badge(const QString& objectName) const {
    // Several chips may share an object name; the first one visible within the page gives the
    // text.
    for (ToneChip* chip : _page->findChildren<ToneChip*>(objectName)) {
        if (chip->isVisibleTo(_page.get())) return chip->label();
    }
    return QStringLiteral("<none>");
}

bool ProtectionPageFixture::shows(const QString& accessibleName) const {
    for (QWidget* widget : _page->findChildren<QWidget*>()) {
        if (widget->accessibleName() == accessibleName && widget->isVisibleTo(_page.get())) return true;
    }
    return false;
}

// Both conditions must hold at the same moment, as a backup run is tracked apart from the
// controller's busy state. After 30 seconds the answer is false, which the test should check.
bool ProtectionPageFixture::waitUntilIdle() {
    return QTest::qWaitFor([this] { return !controller().isBusy() && !controller().protection().isBackupRunning(); },
                           30'000);
}

void ProtectionPageFixture::addTask(const std::string& id, SyncState state) {
    // The coordinator prepares the task, so it gets its scope the same way as in addPendingTasks.
    // Only `failed` alters it afterwards; other states leave the task as prepared.
    SyncTask task = context().syncCoordinator->preparePendingTask(id, "category", SyncOperation::create,
                                                                  JsonMap{{"id", id}, {"name", "Shelf " + id}});
    if (state == SyncState::failed) {
        task.state = SyncState::failed;
        // A failed task also gets one retry and an error text, so the screen has a full detail
        // line to show.
        task.retryCount = 1;
        task.lastError = "Server refused the change";
    }
    context().store->enqueue(task);
}

void ProtectionPageFixture::addPendingTasks(int count) {
    // A single transaction spares a commit for each task, which matters for large counts. A count
    // of 3 gives bulk-0, bulk-1 and bulk-2; zero adds nothing.
    context().store->runInImmediateTransaction([&] {
        for (int i = 0; i < count; ++i) {
            const std::string id = "bulk-" + std::to_string(i);
            context().store->enqueue(context().syncCoordinator->preparePendingTask(
                id, "category", SyncOperation::create, JsonMap{{"id", id}, {"name", "Shelf " + id}}));
        }
    });
}

DateTime ProtectionPageFixture::addStockConflict() {
    const SyncContext& scope = controller().syncContext();
    // The figures agree with the review below: 1 in stock, 2 requested, so the product stands at
    // -1 and the oversell is 1.
    Product milk = shopProduct("milk-1l", -1);
    milk.name = "Fresh Milk 1L";
    // Product and review both take the ids of the active scope, so that they belong to the same
    // shop and branch.
    milk.tenantId = scope.tenantId;
    milk.storeId = scope.storeId;
    milk.branchId = scope.branchId;
    context().repository->upsertProduct(milk);
    // The clock is read once, so the returned time is exactly the one stored in the review and a
    // test can compare the two.
    const DateTime detected = _fixture.clock().nowUtc();
    context().repository->recordStockConflictReview({.id = "conflict-1",
                                                     .productId = milk.id,
                                                     .tenantId = scope.tenantId,
                                                     .storeId = scope.storeId,
                                                     .branchId = scope.branchId,
                                                     .deviceIds = {"till-two", scope.deviceId},
                                                     .stockBefore = 1,
                                                     .quantityRequested = 2,
                                                     .quantityAvailable = 1,
                                                     .oversellQuantity = 1,
                                                     .movementIds = {"mv-1"},
                                                     .detectedAt = detected});
    // The repository was written to directly, so the controller has to be told before its
    // listeners can show the conflict.
    controller().notifyChanged();
    return detected;
}

}  // namespace pos::test
