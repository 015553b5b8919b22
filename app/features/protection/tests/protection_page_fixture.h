#pragma once

#include <QPushButton>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core_domain/enums/sync_state.h"
#include "core_domain/value_objects/date_time.h"
#include "features/protection/protection_page.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// A Backup & Sync page over a real controller on a temporary store, with an owner ("1001"), a manager ("3003") and
// a cashier ("2002"), and backup runs that find a USB drive only when told.
class ProtectionPageFixture {
public:
    explicit ProtectionPageFixture(const Variables& extra = {});
    ~ProtectionPageFixture();

    ControllerFixture& fixture() { return _fixture; }
    DemoPosController& controller() { return _fixture.controller(); }
    ControllerContext& context() { return _fixture.internals(); }
    ProtectionPage& page() { return *_page; }
    std::string status() { return controller().statusMessage(); }

    // Plugs a USB drive in at <dir>/usb (or pulls it out).
    void useUsbDrive(bool plugged);
    // Seats the staff member of that PIN without a shift, so the outbox starts empty.
    void signIn(const std::string& pin);
    void openPage(QSize size = {1366, 768});
    void openTab(const QString& title);

    QPushButton* button(const QString& text) const;
    // The text of the named StatusBadge (or ToneChip) of the page, or "<none>".
    QString badge(const QString& objectName) const;
    // Whether any visible widget of the page is announced with that name.
    bool shows(const QString& accessibleName) const;
    // Waits (bounded) until the controller is no longer busy.
    bool waitUntilIdle();
    std::filesystem::path documents() const { return _fixture.dir() / "documents-backups"; }

    // A category change of the active scope waiting in the outbox, pending or failed.
    void addTask(const std::string& id, SyncState state);
    // `count` pending category changes "bulk-<n>", in one transaction.
    void addPendingTasks(int count);
    // A product of the shop ("Fresh Milk 1L") that this till and "till-two" sold one unit below zero between
    // them, found now; returns when.
    DateTime addStockConflict();

private:
    ControllerFixture _fixture;
    std::map<std::string, UserAccount> _staff;
    std::unique_ptr<ProtectionPage> _page;
};

}  // namespace pos::test
