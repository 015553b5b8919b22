/*
 * Builds the object graph behind the register's screens and loads its first state. The constructor
 * opens the store, creates the command families around one shared ControllerContext, each after
 * those it takes by reference, and joins the ones that need each other through callbacks. The
 * startup load then seeds and reads the profiles, derives the sync scope from them and starts what
 * runs beside the screens. Later scope changes go through rebuildRuntimeScope(), which keeps the
 * sync transport, held sales and LAN runtime in step with the ids. dispose() does the teardown
 * once, and the destructor calls it too.
 */
#include "providers/demo_pos_controller.h"

#include "config/app_config.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/cloud_service_ports.h"
#include "hardware/mock_barcode_input.h"
#include "inventory/inventory_service.h"
#include "hardware/receipt_printer.h"
#include "platform/path_join.h"
#include "providers/back_office/back_office.h"
#include "providers/catalogue/catalogue.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/support_session.h"
#include "data_remote/hotel/lan_hotel_desktop_port.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/duplicate_resolution/duplicate_resolution.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/hotel/post_to_room.h"
#include "providers/identity/local_identity.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/cloud_recovery.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/onboarding/setup_restore.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/sync_commands.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "providers/receipts/default_receipt_printer.h"
#include "providers/receipts/receipt_activity_sync.h"
#include "providers/receipts/receipt_printing.h"
#include "providers/receipts/receipt_text.h"
#include "providers/receipts/refunds.h"
#include "providers/reports/report_exports.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell_catalogue/sell_catalogue.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"
#include "providers/suppliers/supplier_orders.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Spelled out as UTF-8 bytes, so the result does not depend on the encoding the compiler assumes
// for the source.
constexpr std::string_view kMiddleDot = "\xC2\xB7";

}  // namespace

// Creation order is dependency order: a family passed as a reference must already exist, because
// its unique_ptr is dereferenced on the spot. A lambda that captures this may name a family
// created further down, provided nobody calls it before then. If a step throws, the destructor
// body does not run, so dispose() is not called; the members built so far are released by their
// own destructors.
DemoPosController::DemoPosController(ControllerOptions options, QObject* parent)
    : QObject(parent),
      _context(std::make_unique<ControllerContext>(options.config ? *options.config : AppConfig::current(),
                                                   options.clock ? *options.clock : SystemClock::instance())) {
    // Comes before openStore(), so a config that fails validation with an exception stops
    // construction before the database is opened.
    _context->config.validate();
    // An empty function leaves the context's own clock in place. Set before the first family is
    // built, so they all start with the same time source.
    if (options.monotonicMicros) _context->monotonicMicros = options.monotonicMicros;
    openStore(options.dataProtector);
    _defaultReceiptPrinter = buildDefaultReceiptPrinter(_context->config);
    // Owned by this controller as its Qt parent, hence the plain pointer. ~QObject deletes
    // children after the members are gone, so the pointer still works when the destructor calls
    // dispose().
    _barcodeInput = new MockBarcodeInput(this);

    // Cloud ports: a malformed backup-service URL fails construction here, as it should.
    _cloudPorts = std::make_unique<CloudServicePorts>(CloudServicePorts::build(
        {.backendBaseUrl = _context->config.backendBaseUri(),
         .backupServiceBaseUrl = _context->config.cloudBackupServiceBaseUri(),
         .tenantProvisioningKey = _context->config.cloudTenantProvisioningKey,
         .syncAccessToken = [this] { return _connectivity ? _connectivity->runtimeSyncAccessToken() : std::string(); }}));
    // Receives a plain pointer to the backup port; _cloudPorts keeps the ownership. BackOffice
    // does not exist yet, so the settings are supplied by a callback once it does.
    _protection = std::make_unique<Protection>(*_context, _cloudPorts->cloudBackup.get());
    // Turns the context's notifications into the Qt signal, so the families can announce a change
    // without knowing this class.
    _context->setNotifier([this] { emit changed(); });

    // Needs the store from openStore(), and the identity service on the next line needs this
    // repository in turn.
    _context->repository = std::make_unique<PosRepository>(*_context->store);
    _context->identityService = std::make_unique<OfflineFirstIdentityService>(*_context->repository, _context->clock);
    _identity = std::make_unique<LocalIdentity>(*_context);
    _backOffice = std::make_unique<BackOffice>(*_context, *_identity);
    // Returns a reference and looks it up on each call, so Protection reads the settings
    // BackOffice holds at that moment and not a copy from startup.
    _protection->setSettingsSource([this]() -> const SystemSettings& { return _backOffice->systemSettings(); });
    // From here on the cloud ports' token callback can return a real sync token; until this
    // assignment it answers with an empty string.
    _connectivity = std::make_unique<Connectivity>(*_context, *_backOffice, *_identity);
    _hotel = std::make_unique<HotelWorkspace>(*_context, *_backOffice, *_cloudPorts->hotelDesktop,
                                              HotelWorkspace::Options{.replayBackoff = options.hotelReplayBackoff});
    // Connectivity and the hotel workspace do not take each other in their constructors. This
    // callback and the LAN ones below link them in both directions once both exist.
    _connectivity->setHotelReplay([this] { return _hotel->replayQueueBestEffort(); });
    // A LAN client's hotel calls go to its Main register; a Main register relays its clients' hotel calls.
    _hotel->setLanCredentialActive([this] { return _connectivity->lan().activeLanClientCredential().has_value(); });
    // Gives null when no hotel LAN credential is active. Otherwise each call builds a new port
    // around the credential of that moment, so a port obtained earlier keeps its old credential
    // and a changed one needs a new call.
    _hotel->setLanPortSource([this]() -> std::shared_ptr<HotelDesktopPort> {
        std::optional<LanClientCredential> credential = _connectivity->lan().activeHotelLanClientCredential();
        if (!credential) return nullptr;
        return std::make_shared<LanHotelDesktopPort>(
            std::move(*credential),
            [this] {
                // Read when the port asks, not when it is built, so the id follows sign-in and
                // sign-out during the port's life. With nobody signed in the id is empty.
                const std::optional<UserAccount>& signedIn = _context->currentOperator();
                return signedIn ? text::trim(signedIn->id) : std::string();
            },
            _context->clock);
    });
    _connectivity->lan().setHotelRelay(_hotel->lanHotelRequestHandler());
    _shifts = std::make_unique<Shifts>(*_context);
    // Built after the hotel workspace it uses and before SignIn, which takes it by reference.
    // Without a keyring in the options the built-in keys apply.
    _supportSession = std::make_unique<SupportSession>(
        *_context, *_hotel, *_cloudPorts->supportSessionRedeemer, *_cloudPorts->supportSessionStatus,
        options.supportKeyring ? *options.supportKeyring : OfflineSupportPublicKeyring::builtIn());
    _signIn = std::make_unique<SignIn>(*_context, *_shifts, *_backOffice, *_hotel, *_supportSession);
    _staff = std::make_unique<StaffManagement>(*_context, *_signIn, *_shifts, *_backOffice, *_identity);
    // The port is passed as a function that goes through _cloudPorts on each use, so
    // CloudProvisioning binds to no particular port object here. Cloud recovery and duplicate
    // resolution get theirs the same way.
    _cloudProvisioning = std::make_unique<CloudProvisioning>(
        *_context, *_connectivity, *_signIn, [this]() -> TenantProvisioningPort& { return *_cloudPorts->tenantProvisioning; });
    _onboarding = std::make_unique<OwnerOnboarding>(*_context, *_identity, *_signIn, *_shifts, *_protection,
                                                    *_connectivity, *_cloudProvisioning, *_hotel);
    // Joining a shop ends in a new scope, and the callback hands it to the one method that
    // switches the runtime. The four ids share one type, so a swapped pair would compile without
    // complaint; keep them as tenant, store, branch, device.
    _shopJoining = std::make_unique<ShopJoining>(*_context, *_onboarding, *_signIn, *_shifts, [this](const SyncContext& scope) {
        rebuildRuntimeScope(scope.tenantId, scope.storeId, scope.branchId, scope.deviceId);
    });
    _cloudRecovery = std::make_unique<CloudShopRecovery>(
        *_context, *_signIn, *_shifts, *_backOffice,
        [this]() -> CloudShopRecoveryPort& { return *_cloudPorts->shopRecovery; },
        [this](const SyncContext& scope) {
            rebuildRuntimeScope(scope.tenantId, scope.storeId, scope.branchId, scope.deviceId);
        });
    _setupRestore = std::make_unique<SetupRestore>(*_context, *_protection, *_onboarding);
    _onlineSetupStatus = std::make_unique<OnlineSetupStatus>(*_context, *_connectivity, *_protection);
    _supportBundles = std::make_unique<SupportBundles>(*_context, *_protection, *_connectivity);
    _syncCommands = std::make_unique<SyncCommands>(*_context, *_connectivity, *_cloudProvisioning, *_onlineSetupStatus,
                                                   *_backOffice, *_hotel);
    // CloudProvisioning was built with a reference to Connectivity, so the way back has to be a
    // callback set afterwards.
    _connectivity->setProvisioner([this](bool force) { return _cloudProvisioning->provisionCloudTenantNow(force); });
    _connectivity->setScopeRebuilder([this](const SyncContext& scope) {
        rebuildRuntimeScope(scope.tenantId, scope.storeId, scope.branchId, scope.deviceId);
    });
    _salesLedger = std::make_unique<SalesLedger>(*_context);
    _customerBook = std::make_unique<CustomerBook>(*_context);
    _supplierOrders = std::make_unique<SupplierOrders>(*_context);
    // Takes the customer book, so that is created first, and is itself needed by PostToRoom. Its
    // receipt hooks are still unset here; connectReceipts() supplies them.
    _sellFlow = std::make_unique<SellFlow>(*_context, *_signIn, *_shifts, *_backOffice, *_customerBook);
    _sellCatalogue = std::make_unique<SellCatalogue>(*_context);
    _postToRoom = std::make_unique<PostToRoom>(*_context, *_hotel, *_sellFlow, *_shifts, *_backOffice, *_customerBook);
    _receiptActivity = std::make_unique<ReceiptActivitySync>(*_context);
    _receiptText = std::make_unique<ReceiptText>(*_context, *_backOffice);
    _receiptPrinting = std::make_unique<ReceiptPrinting>(*_context, *_backOffice, *_receiptText, *_salesLedger,
                                                         *_receiptActivity, *_defaultReceiptPrinter);
    // The customer book exists before receipt printing, so it gets a source instead of a printer.
    // Asking on each call also means that a changed printer setting applies to the next use.
    _customerBook->setReceiptPrinterSource([this] { return _receiptPrinting->receiptPrinterForCurrentSettings(); });
    _refunds = std::make_unique<Refunds>(*_context, *_salesLedger, *_receiptPrinting);
    _reports = std::make_unique<ReportExports>(*_context, *_salesLedger, *_customerBook, *_shifts, *_connectivity);
    _catalogue = std::make_unique<Catalogue>(*_context);
    _duplicateResolution = std::make_unique<DuplicateResolution>(
        *_context,
        DuplicateResolution::Families{.connectivity = *_connectivity,
                                      .provisioning = *_cloudProvisioning,
                                      .protection = *_protection,
                                      .signIn = *_signIn,
                                      .catalogue = *_catalogue,
                                      .customers = *_customerBook,
                                      .supplierOrders = *_supplierOrders},
        [this]() -> DuplicateOnlineResolutionPort& { return *_cloudPorts->duplicateOnlineResolution; });
    _duplicateResolution->setMissingTaskRepair([this] { return _connectivity->repairMissingLocalSyncTasks(); });
    // Connectivity was created long before the families that own these lists. Each function reads
    // its list when called, so a repair works from the records of that moment.
    _connectivity->setRepairSources(
        {.categories = [this] { return _catalogue->categories(); },
         .unitTypes = [this] { return _catalogue->unitTypes(); },
         .staff =
             [this] {
                 // Pairs each account id with the sync payload StaffManagement builds for it: two
                 // staff accounts give two pairs, in the order staffUsers() returns them.
                 std::vector<std::pair<std::string, JsonMap>> staff;
                 for (const UserAccount& account : _signIn->staffUsers()) {
                     staff.emplace_back(account.id, _staff->staffSyncPayload(account));
                 }
                 return staff;
             },
         .products = [this] { return InventoryService(*_context->repository).listProducts(); },
         .customers = [this] { return _customerBook->customers(); }});
    // The receipt links are set before the startup load, and the load comes last because it calls
    // into families from the whole list above.
    connectReceipts();
    runStartupLoad();
}

// Runs while the members are still alive. They are then destroyed in reverse order of declaration,
// and _context is declared first, so it outlives the families that hold a reference to it. Keep it
// first in the header.
DemoPosController::~DemoPosController() { dispose(); }

// The receipts family behind the sell flow: names on receipts come from the staff list, refunds open shifts as
// checkout does, print outcomes show in the sell-flow cue, and every committed sale gets its receipt.
void DemoPosController::connectReceipts() {
    _receiptText->setStaffNameResolver([this](const std::string& id) { return _signIn->staffDisplayNameForId(id); });
    _refunds->setSessionProvider([this] { return _shifts->ensureSession(); });
    // The cue carries its type as a name, which is converted here to the sell flow's own enum.
    // That keeps ReceiptPrinting free of any dependency on SellFlow.
    _receiptPrinting->setCuePublisher([this](const ReceiptPrintCue& cue) {
        _sellFlow->showCue({.type = cashierSellFlowCueTypeFromName(cue.type),
                            .message = cue.message,
                            .saleId = cue.saleId,
                            .amount = cue.amount,
                            .methodKey = cue.paymentMethod});
    });
    // Rendering only reads the sale, while printing takes its own copy of the sale and the text
    // and moves both on.
    _sellFlow->setCommittedSaleHooks(
        {.renderReceipt = [this](const Sale& sale) { return _receiptText->renderSaleReceipt(sale); },
         .printReceipt = [this](Sale sale, std::string completed) {
             return _receiptPrinting->printCommittedSaleReceipt(std::move(sale), std::move(completed));
         }});
}

// A null protector leaves the one the store brings itself. A given one is set right after the
// store is created, before the repository exists, so no record passes through the repository under
// a different protector.
void DemoPosController::openStore(const std::shared_ptr<const platform::DataProtector>& dataProtector) {
    const std::string folder = _context->config.resolvedDataDirectory();
    const std::string path = platform::joinPath(folder, SqliteLocalStore::kDatabaseFileName);
    _context->store = std::make_unique<SqliteLocalStore>(path, _context->clock);
    if (dataProtector) _context->store->setDataProtector(dataProtector);
}

// The order matters: each profile is seeded before it is read, the scope is built from both
// profiles, and the transport is built from the scope. The profiles and the sign-in service are
// refreshed again after later seeding, so the context ends up with what the store then holds.
void DemoPosController::runStartupLoad() {
    ControllerContext& ctx = *_context;

    // Terminal profile, then the store profile the scope is built from.
    _identity->seedTerminalProfileIfEmpty();
    _identity->refreshTerminalProfile();
    _identity->seedStoreIfEmpty();
    _identity->refreshStoreProfile();
    // A reference into the context, not a copy, so it must be used after the refresh just above.
    const StoreProfile& store = ctx.storeProfile;
    // A missing or blank tenant or branch id falls back to the effective one from LocalIdentity;
    // any other value is taken as stored, without trimming. A tenant id of "t1" stays "t1", while
    // "  " is replaced. The store and device ids have no fallback.
    ctx.syncContext = SyncContext{
        .tenantId = text::isBlankOrNull(store.tenantId) ? _identity->effectiveTenantId() : *store.tenantId,
        .storeId = store.id,
        .branchId = text::isBlankOrNull(store.branchId) ? _identity->effectiveBranchId() : *store.branchId,
        .deviceId = ctx.terminalProfile.deviceId,
    };
    _connectivity->rebuildRuntimeSyncTransport();
    _hotel->resetContext();

    // Seeds and loads.
    _identity->seedUsersIfEmpty();
    _identity->ensurePrivilegedPurchasePermissions();
    _identity->seedCategoriesIfMissing();
    _identity->seedUnitTypesIfMissing();
    // Comes after the users are seeded, so a first start has accounts to work with. The second
    // refresh below follows the remaining seeds and the onboarding step.
    _signIn->refreshAuthService();
    _identity->seedIfEmpty();
    _identity->refreshTerminalProfile();
    _identity->refreshStoreProfile();
    _onboarding->localOnboardingCompletion();
    _signIn->refreshAuthService();
    _backOffice->loadSystemSettings();
    _receiptPrinting->restoreReceiptPrinterPreference();
    _backOffice->restoreStockAlertSettings();
    _supportBundles->_restoreLastSupportBundleIntake();
    // Reads the held sales for the scope set above; rebuildRuntimeScope() repeats this call
    // because another scope has other held sales.
    _sellFlow->reloadHeldSales();
    // Repeated now that the profiles have been read again and the system settings are loaded.
    _connectivity->rebuildRuntimeSyncTransport();

    // Left running: the Main-register listener reports through the status line when it settles.
    _connectivity->refreshLanAuthorityRuntime();
    // Read beside the screens from now in a large shop, so the first sign-in finds the stock alerts counted.
    _backOffice->prepareStockAlerts();
    // And the sync counts, so the shell's first refresh does not count a large outbox.
    _connectivity->prepareShownSyncCounts();
}

// --- State ------------------------------------------------------------------------------------------------------------

const AppConfig& DemoPosController::config() const { return _context->config; }
const Clock& DemoPosController::clock() const { return _context->clock; }
std::string DemoPosController::dataDirectory() const { return _context->config.resolvedDataDirectory(); }
std::string DemoPosController::receiptDirectory() const { return _context->config.resolvedReceiptDirectory(); }
bool DemoPosController::restartRequired() const { return _context->restartRequired; }
bool DemoPosController::reopenRequired() const { return _context->reopenAfterRestore; }
// Like the other getters that return a reference, this hands out the live value: it changes with
// the state, so a caller that needs the old text must copy it.
const std::string& DemoPosController::statusMessage() const { return _context->statusMessage(); }
bool DemoPosController::isBusy() const { return _context->isBusy(); }
bool DemoPosController::isDisposed() const { return _context->isDisposed(); }
const std::optional<UserAccount>& DemoPosController::currentOperator() const { return _signIn->signedInOperator(); }
const std::optional<SessionRecord>& DemoPosController::currentSession() const { return _shifts->openShift(); }
const std::optional<DateTime>& DemoPosController::lastAuditAt() const { return _context->lastAuditAt; }
std::string DemoPosController::databasePath() const { return _context->store->databasePath().string(); }
std::string DemoPosController::currentDeviceId() const { return _context->syncContext.deviceId; }
const TerminalProfile& DemoPosController::terminalProfile() const { return _context->terminalProfile; }
const StoreProfile& DemoPosController::storeProfile() const { return _context->storeProfile; }
const SyncContext& DemoPosController::syncContext() const { return _context->syncContext; }

std::vector<AuditEvent> DemoPosController::auditEvents() const {
    const SyncContext& scope = _context->syncContext;
    // The arguments run device, store, tenant, the reverse of the usual order in this class, so
    // take care when editing them.
    return _context->repository->listAuditEvents(scope.deviceId, scope.storeId, scope.tenantId);
}

// --- Labels -----------------------------------------------------------------------------------------------------------

std::string DemoPosController::activeBranchDisplayName() const {
    // A branch name that is not blank wins, trimmed. Otherwise the branch id decides, and as a
    // last resort a fixed text, so the result is never empty.
    if (auto name = text::trimToNull(_context->storeProfile.branchName)) return *name;
    const std::string branchId = text::trim(_context->syncContext.branchId);
    // Ids with these prefixes are not shown to the user: "branch_7" gives "Main branch", while
    // "north" is shown as it is. Both tests are needed, since "local_branch_7" does not start with
    // "branch_".
    if (branchId.empty() || text::startsWith(branchId, "local_branch_") || text::startsWith(branchId, "branch_")) {
        return "Main branch";
    }
    return branchId;
}

std::string DemoPosController::activeHotelPropertyLabel() const {
    return _context->storeProfile.name + " \u00B7 " + activeBranchDisplayName();
}

std::string DemoPosController::tenantLoginScopeLabel() const {
    const SyncContext& scope = _context->syncContext;
    std::string ids;
    // Loops over pointers, because a list of strings would copy all three ids first.
    for (const std::string* id : {&scope.tenantId, &scope.storeId, &scope.branchId}) {
        const std::string trimmed = text::trim(*id);
        if (trimmed.empty()) continue;
        // The separator goes in front of every id but the first one kept, so a blank id leaves no
        // gap: "t1", "" and "b1" give "t1 / b1".
        ids += (ids.empty() ? "" : " / ") + trimmed;
    }
    switch (_context->config.tenantOperatingMode()) {
        case TenantOperatingMode::multiTenant: return "PIN scope: tenant/store/branch " + ids;
        case TenantOperatingMode::saasTenant: return "PIN scope: SaaS tenant/store/branch " + ids;
        // Leaves the switch for the general text below, which shows no ids.
        case TenantOperatingMode::singleTenant: break;
    }
    return "PIN scope: this shop terminal";
}

std::string DemoPosController::tenantOperatingModeLabel() const { return _context->config.tenantOperatingModeLabel(); }

std::string DemoPosController::activeOperatorContextLabel() const {
    const std::string separator = " " + std::string(kMiddleDot) + " ";
    // An active support principal takes precedence, so the label names support even if an operator
    // is also signed in.
    if (const auto& principal = _context->support.principal) {
        return "Nelbar Support" + separator + std::string(label(principal->permissionProfile));
    }
    const auto& op = _context->currentOperator();
    // With nobody signed in the label shows the cashier role; this is display text only and grants
    // nothing.
    const std::string_view role = op ? label(op->role) : label(UserRole::cashier);
    return std::string(role) + separator + std::string(label(_context->storeProfile.desktopProductEdition));
}

// --- Scope --------------------------------------------------------------------------------------------------------------

void DemoPosController::refreshTerminalProfile() { _identity->refreshTerminalProfile(); }
void DemoPosController::refreshStoreProfile() { _identity->refreshStoreProfile(); }

// Connectivity is reset while the context still holds the old ids, and everything after the
// assignment works with the new ones. Moving the assignment up or down would mix the two scopes.
void DemoPosController::rebuildRuntimeScope(const std::string& tenantId, const std::string& storeId,
                                            const std::string& branchId, const std::string& deviceId) {
    _connectivity->resetForScopeChange();
    // The new SyncContext is complete before it is assigned, so the parameters may even refer to
    // strings inside the context being replaced.
    _context->syncContext =
        SyncContext{.tenantId = tenantId, .storeId = storeId, .branchId = branchId, .deviceId = deviceId};
    _connectivity->rebuildRuntimeSyncTransport();
    _sellFlow->reloadHeldSales();
    // Checked against the new scope before the LAN runtime is refreshed, so the refresh starts
    // from the outcome of this check.
    _connectivity->lan().verifyInstalledLanDelegationAuthority();
    _connectivity->refreshLanAuthorityRuntime();
}

// --- Lifecycle --------------------------------------------------------------------------------------------------------

void DemoPosController::notifyChanged() { _context->notify(); }

// The context is marked first, so a second or nested call returns at once and the families can
// already see the disposed state while they stop.
void DemoPosController::dispose() {
    if (_context->isDisposed()) return;
    _context->markDisposed();
    if (_supportSession) _supportSession->dispose();
    if (_connectivity) _connectivity->dispose();
    if (_cloudRecovery) _cloudRecovery->forget();
    if (_barcodeInput) _barcodeInput->dispose();
    // Comes last, so the store is still open while the families above shut down. A store already
    // released for a restore is left alone.
    if (_context->store && !_context->storeReleasedForRestore) _context->store->dispose();
}

}  // namespace pos
