#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/services/offline_support_public_keyring.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

struct AppConfig;
struct CloudServicePorts;
class BackOffice;
class Catalogue;
class CloudProvisioning;
class CloudShopRecovery;
class Connectivity;
class ControllerContext;
class CustomerBook;
class HotelWorkspace;
class PostToRoom;
class LocalIdentity;
class MockBarcodeInput;
class OnlineSetupStatus;
class OwnerOnboarding;
class Protection;
class SupportBundles;
class ReceiptActivitySync;
class ReceiptPrinter;
class SalesLedger;
class SellCatalogue;
class SellFlow;
class SetupRestore;
class ShopJoining;
class Shifts;
class SignIn;
class StaffManagement;
class SupplierOrders;
class SupportSession;
class DuplicateResolution;
class SyncCommands;
class ReceiptPrinting;
class ReceiptText;
class Refunds;
class ReportExports;

namespace platform {
class DataProtector;
}

struct ControllerOptions {
    // AppConfig::current() when null; must outlive the controller.
    const AppConfig* config = nullptr;
    // The system clock when null; must outlive the controller.
    const Clock* clock = nullptr;
    // How long a failed hotel replay waits before the next attempt.
    std::chrono::seconds hotelReplayBackoff = std::chrono::seconds(60);
    // The store's own (the user's key file) when null.
    std::shared_ptr<const platform::DataProtector> dataProtector{};
    // The keys offline support passes must be signed with; the ones built into the program when none.
    std::optional<OfflineSupportPublicKeyring> supportKeyring{};
    // Microseconds on a clock that only moves forward; the process's steady clock when empty.
    std::function<std::int64_t()> monotonicMicros{};
};

// The one object the screens hold. Construction opens the database and loads the register's identity, scope and
// settings synchronously, or throws the first step's error. Commands live in the families it composes (a folder
// each under providers/); every state change ends with changed().
class DemoPosController : public QObject {
    Q_OBJECT
public:
    explicit DemoPosController(ControllerOptions options = {}, QObject* parent = nullptr);
    ~DemoPosController() override;

    // --- State the screens read -------------------------------------------------------------------------------
    const AppConfig& config() const;
    const Clock& clock() const;
    // This register's data folder (database, product images, support files) and receipt archive folder.
    std::string dataDirectory() const;
    std::string receiptDirectory() const;
    const std::string& statusMessage() const;
    bool isBusy() const;
    bool isDisposed() const;
    const std::optional<UserAccount>& currentOperator() const;
    const std::optional<SessionRecord>& currentSession() const;
    const std::optional<DateTime>& lastAuditAt() const;
    std::string databasePath() const;
    std::string currentDeviceId() const;
    const TerminalProfile& terminalProfile() const;
    const StoreProfile& storeProfile() const;
    const SyncContext& syncContext() const;
    // The sync context's tenant, store and device, every branch, newest first.
    std::vector<AuditEvent> auditEvents() const;
    // A full restore took the store over: only a restart continues.
    bool restartRequired() const;
    // First-run setup restored a backup on this register: the program opens a new controller over the restored shop.
    bool reopenRequired() const;

    // --- Labels ---------------------------------------------------------------------------------------------------
    std::string activeBranchDisplayName() const;
    // The store's name, " · " and the active branch: the hotel property the register works for.
    std::string activeHotelPropertyLabel() const;
    std::string tenantLoginScopeLabel() const;
    std::string tenantOperatingModeLabel() const;
    std::string activeOperatorContextLabel() const;

    // --- Scope ------------------------------------------------------------------------------------------------
    void refreshTerminalProfile();
    void refreshStoreProfile();
    // Switches the runtime to another scope (after provisioning, joining or recovering a shop); the profiles,
    // operator and basket are the caller's to reload.
    void rebuildRuntimeScope(const std::string& tenantId, const std::string& storeId, const std::string& branchId,
                             const std::string& deviceId);

    // --- Lifecycle --------------------------------------------------------------------------------------------
    // Stops timers and listeners, forgets in-memory secrets and closes the store (once); no notification after.
    void dispose();
    // Tells the screens to read again, after a screen read something afresh (held sales from their file).
    void notifyChanged();

    // --- Command families -------------------------------------------------------------------------------------
    LocalIdentity& identity() { return *_identity; }
    // The basket, discounts and tax, held sales, payment entry and checkout.
    SellFlow& sellFlow() { return *_sellFlow; }
    const SellFlow& sellFlow() const { return *_sellFlow; }
    // The catalogue caches of the sell screen.
    SellCatalogue& sellCatalogue() { return *_sellCatalogue; }
    Shifts& shifts() { return *_shifts; }
    // Receipts of the scope: sales, history ledger, latest sale, sale by id.
    SalesLedger& salesLedger() { return *_salesLedger; }
    // The customers this register sees: list, search, look-up and save.
    CustomerBook& customerBook() { return *_customerBook; }
    // Supplier orders: drafting, receiving, payments and payables, returns and the received-purchase import.
    SupplierOrders& supplierOrders() { return *_supplierOrders; }
    // PIN sign-in, sign-out, staff of this branch and the permission getters.
    SignIn& signIn() { return *_signIn; }
    const SignIn& signIn() const { return *_signIn; }
    StaffManagement& staff() { return *_staff; }
    BackOffice& backOffice() { return *_backOffice; }
    // Unit types, categories, products with their photos, stock adjustments and the stock list import.
    Catalogue& catalogue() { return *_catalogue; }
    Connectivity& connectivity() { return *_connectivity; }
    // First-run setup of a new shop, and whether it is still due.
    OwnerOnboarding& onboarding() { return *_onboarding; }
    // The shop's link to its cloud tenant and the device sync token.
    CloudProvisioning& cloudProvisioning() { return *_cloudProvisioning; }
    // Setup files for another register, and this register joining a shop from one.
    ShopJoining& shopJoining() { return *_shopJoining; }
    // A replacement PC rebuilt from the shop's cloud by the owner's sign-in.
    CloudShopRecovery& cloudRecovery() { return *_cloudRecovery; }
    // A replacement PC set up from one of the shop's backup files.
    SetupRestore& setupRestore() { return *_setupRestore; }
    // The sync and online setup status texts.
    const OnlineSetupStatus& onlineSetupStatus() const { return *_onlineSetupStatus; }
    // "Sync now", the restored-work action and the online setup buttons.
    SyncCommands& syncCommands() { return *_syncCommands; }
    Protection& protection() { return *_protection; }
    // The support staff's sessions on this register: activation, live checks, expiry and end.
    SupportSession& supportSession() { return *_supportSession; }
    const SupportSession& supportSession() const { return *_supportSession; }
    // Settling a shop the cloud already knows: link, merge, a new online identity, or offline for now.
    DuplicateResolution& duplicateResolution() { return *_duplicateResolution; }
    // Support bundles: export, intake records, upload, and the queue documents they carry.
    SupportBundles& supportBundles() { return *_supportBundles; }
    const SupportBundles& supportBundles() const { return *_supportBundles; }
    HotelWorkspace& hotel() { return *_hotel; }
    // The sell screen's charge of the basket to a hotel room.
    PostToRoom& postToRoom() { return *_postToRoom; }
    // Receipt text of a sale or refund, and reprint copies (render after a checkout commits).
    ReceiptText& receiptText() { return *_receiptText; }
    // Printing, reprints, preview print outcomes, printer settings and test.
    ReceiptPrinting& receiptPrinting() { return *_receiptPrinting; }
    // "receipt_event" sync tasks and the payment method keys of receipt audits.
    ReceiptActivitySync& receiptActivity() { return *_receiptActivity; }
    // The refund command and the refund dialog's reads.
    Refunds& refunds() { return *_refunds; }
    // The reports page's report and CSV documents.
    ReportExports& reports() { return *_reports; }
    const CloudServicePorts& cloudPorts() const { return *_cloudPorts; }
    ReceiptPrinter& defaultReceiptPrinter() { return *_defaultReceiptPrinter; }
    // The stream of scanned codes the shell listens to; closed by dispose().
    MockBarcodeInput& barcodeInput() { return *_barcodeInput; }

signals:
    void changed();

private:
    // The shared context is the families' own; tests and benchmarks reach it through this (app/tests).
    friend struct ControllerInternals;

    void openStore(const std::shared_ptr<const platform::DataProtector>& dataProtector);
    void runStartupLoad();
    void connectReceipts();

    std::unique_ptr<ControllerContext> _context;
    std::unique_ptr<LocalIdentity> _identity;
    std::unique_ptr<BackOffice> _backOffice;
    std::unique_ptr<Catalogue> _catalogue;
    std::unique_ptr<Connectivity> _connectivity;
    std::unique_ptr<CloudProvisioning> _cloudProvisioning;
    std::unique_ptr<OwnerOnboarding> _onboarding;
    std::unique_ptr<ShopJoining> _shopJoining;
    std::unique_ptr<CloudShopRecovery> _cloudRecovery;
    std::unique_ptr<SetupRestore> _setupRestore;
    std::unique_ptr<OnlineSetupStatus> _onlineSetupStatus;
    std::unique_ptr<SyncCommands> _syncCommands;
    std::unique_ptr<Protection> _protection;
    std::unique_ptr<SupportSession> _supportSession;
    std::unique_ptr<DuplicateResolution> _duplicateResolution;
    std::unique_ptr<SupportBundles> _supportBundles;
    std::unique_ptr<HotelWorkspace> _hotel;
    std::unique_ptr<PostToRoom> _postToRoom;
    std::unique_ptr<Shifts> _shifts;
    std::unique_ptr<SignIn> _signIn;
    std::unique_ptr<StaffManagement> _staff;
    std::unique_ptr<SalesLedger> _salesLedger;
    std::unique_ptr<CustomerBook> _customerBook;
    std::unique_ptr<SupplierOrders> _supplierOrders;
    std::unique_ptr<SellFlow> _sellFlow;
    std::unique_ptr<SellCatalogue> _sellCatalogue;
    std::unique_ptr<ReceiptActivitySync> _receiptActivity;
    std::unique_ptr<ReceiptText> _receiptText;
    std::unique_ptr<ReceiptPrinting> _receiptPrinting;
    std::unique_ptr<Refunds> _refunds;
    std::unique_ptr<ReportExports> _reports;
    std::unique_ptr<CloudServicePorts> _cloudPorts;
    std::unique_ptr<ReceiptPrinter> _defaultReceiptPrinter;
    MockBarcodeInput* _barcodeInput = nullptr;
};

}  // namespace pos
