// The supplier orders page's actions on one order: new or edit, receive, cancel, payment, return and details. Each
// write action checks the guard and re-reads the order before its dialog and again after it, and ends silently
// when the page went away meanwhile.
#include <QPointer>

#include "core_domain/text.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "features/suppliers/dialogs/purchase_detail_dialog.h"
#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "features/suppliers/dialogs/supplier_payment_dialog.h"
#include "features/suppliers/dialogs/supplier_return_dialog.h"
#include "features/suppliers/purchases_page.h"
#include "providers/catalogue/catalogue.h"
#include "providers/demo_pos_controller.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

// Editing, receiving and cancelling accept these two states. Payment and return test for received
// instead, so a status added later is refused by every action here until one of these tests names
// it.
bool isOpen(const Purchase& order) {
    return order.status == PurchaseStatus::draft || order.status == PurchaseStatus::ordered;
}

const QString kGone = QStringLiteral("Supplier order no longer exists.");

}  // namespace

// The bool the command yields is dropped: success and failure are both told through the
// controller's status message, which is read only once the command has finished. Callers hand over
// a task they have already created.
QCoro::Task<void> PurchasesPage::showCommandStatus(QCoro::Task<bool> command) {
    const QPointer<PurchasesPage> self(this);
    co_await std::move(command);
    // The page can be destroyed during the await. The pointer test has to come first, as
    // isStillShown is itself a member call on the page.
    if (!self || !isStillShown()) co_return;
    showPurchaseMessage(QString::fromStdString(_controller.statusMessage()));
}

// An empty argument means a new order and skips the whole block of checks on the stored one. With
// an order given, only its id is used; the editor gets the fresh copy, not the row's.
QCoro::Task<void> PurchasesPage::showPurchaseDialog(std::optional<Purchase> purchase) {
    if (showPurchaseActionBlocked()) co_return;
    std::optional<Purchase> first;
    if (purchase) {
        first = reread(purchase->id);
        if (!first) {
            showPurchaseMessage(kGone);
            co_return;
        }
        if (!isOpen(*first)) {
            showPurchaseMessage(QStringLiteral("Received or cancelled supplier orders cannot be edited."));
            co_return;
        }
        // The products of all lines are fetched in one lookup, then the lines are tested in order.
        // The first line whose product is missing from the result or not receivable ends the flow,
        // and its name goes into the message, so later bad lines are not reported.
        std::vector<std::string> ids;
        for (const PurchaseLine& line : first->lines) ids.push_back(line.productId);
        const auto products = _controller.catalogue().productsByIds(ids);
        for (const PurchaseLine& line : first->lines) {
            const auto found = products.find(line.productId);
            if (found == products.end() || !SupplierOrders::isReceivable(found->second)) {
                showPurchaseMessage(QStringLiteral("This order contains an unavailable or non-stock item (") +
                                    QString::fromStdString(line.productName) +
                                    QStringLiteral(") and cannot be edited safely."));
                co_return;
            }
        }
    }
    // Taken before the first suspension, while the page surely exists. Once the coroutine resumes,
    // this pointer is the only way to learn whether the page is still there.
    const QPointer<PurchasesPage> self(this);
    auto* editor = new PurchaseEditorDialog(window(), _controller, first);
    QCoro::Task<std::optional<PurchaseSaveRequest>> asked = awaitDialogAnswer(editor);
    std::optional<PurchaseSaveRequest> draft = co_await std::move(asked);
    // An empty draft means the editor gave no request, so nothing is saved and no message appears.
    if (!self || !draft || !isStillShown()) co_return;
    // Work may have started or the permission may have gone while the editor was open, so the
    // answer from before the dialog no longer counts.
    if (showPurchaseActionBlocked()) co_return;
    if (first) {
        const std::optional<Purchase> second = reread(first->id);
        if (!second) {
            showPurchaseMessage(QStringLiteral("Supplier order no longer exists. Refresh Suppliers before saving."));
            co_return;
        }
        if (!isOpen(*second)) {
            showPurchaseMessage(QStringLiteral("Supplier order changed and is now locked. Refresh before editing."));
            co_return;
        }
        // Catches an order that is still open but was saved by something else meanwhile. Going on
        // would write the editor's older content over that change.
        if (!samePurchaseVersion(*first, *second)) {
            showPurchaseMessage(
                QStringLiteral("Supplier order changed while the editor was open. Refresh Suppliers before saving."));
            co_return;
        }
        draft->orderId = second->id;
        // This is the stamp the editor's content was based on. The check above has just shown that
        // it matches the second read. A new order skips this block, so both fields stay as the
        // editor left them.
        draft->expectedUpdatedAt = first->updatedAt;
    }
    QCoro::Task<bool> saving = _controller.supplierOrders().savePurchase(std::move(*draft));
    QCoro::Task<void> shown = showCommandStatus(std::move(saving));
    co_await std::move(shown);
}

// Supplies the wording and the command; confirmOpenOrderAction does the reads and checks. Nothing
// after the await touches the page, so no pointer guard is needed in this wrapper.
QCoro::Task<void> PurchasesPage::receive(Purchase order) {
    QCoro::Task<void> flow = confirmOpenOrderAction(
        std::move(order), QStringLiteral("Supplier order is no longer available to receive. Refresh Suppliers."),
        [](const Purchase& first) {
            // Built from the re-read order, not from the clicked row. An order with reference PO-7
            // and 12 receivable units asks "Receive PO-7?" and says "This adds 12 unit(s) to
            // stock."
            return ConfirmationRequest{
                .title = QStringLiteral("Receive ") + QString::fromStdString(first.reference) + QStringLiteral("?"),
                .message = QStringLiteral("This adds ") + QString::number(first.receivableUnitCount()) +
                           QStringLiteral(" unit(s) to stock. You can only receive once."),
                .confirmLabel = QStringLiteral("Receive stock"),
                .tone = StatusTone::warning,
                .maxWidth = 520};
        },
        QStringLiteral("purchase-receive-confirm"),
        [this](const std::string& id, DateTime updatedAt) {
            // Uses the page through the captured pointer, which holds because
            // confirmOpenOrderAction calls this only after finding the page still alive.
            return _controller.supplierOrders().receivePurchase(id, updatedAt);
        });
    co_await std::move(flow);
}

QCoro::Task<void> PurchasesPage::cancel(Purchase order) {
    QCoro::Task<void> flow = confirmOpenOrderAction(
        std::move(order), QStringLiteral("Supplier order is no longer available to cancel. Refresh Suppliers."),
        [](const Purchase& first) {
            // The button that backs out reads "Keep order", since a plain "Cancel" beside "Cancel
            // order" could be taken for either choice.
            return ConfirmationRequest{
                .title = QStringLiteral("Cancel ") + QString::fromStdString(first.reference) + QStringLiteral("?"),
                .message = QStringLiteral("Cancelled orders stay in history and will not change stock."),
                .confirmLabel = QStringLiteral("Cancel order"),
                .tone = StatusTone::danger,
                .cancelLabel = QStringLiteral("Keep order"),
                .maxWidth = 500};
        },
        QStringLiteral("purchase-cancel-confirm"),
        [this](const std::string& id, DateTime updatedAt) {
            return _controller.supplierOrders().cancelPurchase(id, updatedAt);
        });
    co_await std::move(flow);
}

// Receiving and cancelling both need an open order before the question and the same, still open order after it.
QCoro::Task<void> PurchasesPage::confirmOpenOrderAction(
    Purchase order, QString notOpenMessage, std::function<ConfirmationRequest(const Purchase&)> question,
    QString dialogKey, std::function<QCoro::Task<bool>(const std::string&, DateTime)> command) {
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> first = reread(order.id);
    if (!first) {
        showPurchaseMessage(kGone);
        co_return;
    }
    if (!isOpen(*first)) {
        showPurchaseMessage(notOpenMessage);
        co_return;
    }
    // Both callbacks are held by value in this coroutine's frame, so they outlast the wait. The
    // page is not held by it and needs this guard.
    const QPointer<PurchasesPage> self(this);
    QCoro::Task<bool> asked = askAppConfirmation(window(), question(*first), dialogKey);
    const bool confirmed = co_await std::move(asked);
    if (!self || !confirmed || !isStillShown()) co_return;
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> second = reread(first->id);
    // Three cases share one message: the order is gone, it is no longer open, or it is open with
    // another update stamp. An order that was edited but is still ordered fails on the last test,
    // so the user never confirms figures that have since changed.
    if (!second || !isOpen(*second) || !samePurchaseVersion(*first, *second)) {
        showPurchaseMessage(QStringLiteral("Supplier order changed while confirmation was open. Refresh Suppliers."));
        co_return;
    }
    // The id goes in by reference. It belongs to the second read, which stays in this frame until
    // the command has been awaited.
    QCoro::Task<bool> running = command(second->id, first->updatedAt);
    QCoro::Task<void> shown = showCommandStatus(std::move(running));
    co_await std::move(shown);
}

// Unlike receiving and cancelling, the read after the dialog tests only that the order exists and
// is still received; the update stamps are not compared.
QCoro::Task<void> PurchasesPage::recordSupplierPayment(Purchase order) {
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> first = reread(order.id);
    if (!first) {
        showPurchaseMessage(kGone);
        co_return;
    }
    if (first->status != PurchaseStatus::received) {
        showPurchaseMessage(QStringLiteral("Only received supplier orders can be paid."));
        co_return;
    }
    // Declared outside the try block because the dialog needs it afterwards. Reading the figures
    // may throw, and the handler turns that into a message before any dialog opens.
    SupplierPaymentFigures figures;
    try {
        figures = readSupplierPaymentFigures(_controller, *first);
    } catch (const std::exception& error) {
        showPurchaseMessage(QStringLiteral("Supplier payment failed: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    // Zero and negative balances both stop here: 0 or -250 shows the message, while 1 opens the
    // dialog.
    if (figures.outstandingMinor <= 0) {
        showPurchaseMessage(QStringLiteral("This supplier order has no outstanding balance."));
        co_return;
    }
    const QPointer<PurchasesPage> self(this);
    auto* dialog = new SupplierPaymentDialog(window(), std::move(figures));
    QCoro::Task<std::optional<SupplierPaymentDraft>> asked = awaitDialogAnswer(dialog);
    std::optional<SupplierPaymentDraft> draft = co_await std::move(asked);
    if (!self || !draft || !isStillShown()) co_return;
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> second = reread(first->id);
    if (!second || second->status != PurchaseStatus::received) {
        showPurchaseMessage(QStringLiteral("Supplier order changed before the payment could be recorded."));
        co_return;
    }
    // The controller compares the draft's ledger fingerprint with the ledger as it is now.
    QCoro::Task<bool> paying = _controller.supplierOrders().recordSupplierPayment(second->id, std::move(*draft));
    QCoro::Task<void> shown = showCommandStatus(std::move(paying));
    co_await std::move(shown);
}

// A return needs a received order that still has units to send back. The second read confirms the
// status again but does not repeat the count of returnable units.
QCoro::Task<void> PurchasesPage::returnToSupplier(Purchase order) {
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> first = reread(order.id);
    if (!first) {
        showPurchaseMessage(kGone);
        co_return;
    }
    if (first->status != PurchaseStatus::received) {
        showPurchaseMessage(QStringLiteral("Only received supplier orders can be returned."));
        co_return;
    }
    if (_controller.supplierOrders().supplierReturnableUnitsForPurchase(*first) <= 0) {
        showPurchaseMessage(QStringLiteral("No received units are currently returnable. Returned quantity and physical "
                                           "stock are already exhausted."));
        co_return;
    }
    const QPointer<PurchasesPage> self(this);
    // The dialog gets input read from the first copy of the order, and also the order provider
    // itself.
    auto* dialog = new SupplierReturnDialog(window(), readSupplierReturnInput(_controller.supplierOrders(), *first),
                                            _controller.supplierOrders());
    QCoro::Task<std::optional<SupplierReturnSelection>> asked = awaitDialogAnswer(dialog);
    std::optional<SupplierReturnSelection> selection = co_await std::move(asked);
    if (!self || !selection || !isStillShown()) co_return;
    if (showPurchaseActionBlocked()) co_return;
    const std::optional<Purchase> second = reread(first->id);
    if (!second || second->status != PurchaseStatus::received) {
        showPurchaseMessage(QStringLiteral("Supplier order changed before the return could be recorded."));
        co_return;
    }
    // The selection was made against the first read; the second contributes only the id. The
    // selection is moved away here and must not be used below.
    QCoro::Task<bool> returning = _controller.supplierOrders().returnPurchaseItems(second->id, std::move(*selection));
    QCoro::Task<void> shown = showCommandStatus(std::move(returning));
    co_await std::move(shown);
}

// Changes nothing itself, so it skips the guard: details open while the controller is busy and
// without the purchasing permission. The order is still re-read, so the dialog does not start from
// an old row.
QCoro::Task<void> PurchasesPage::showPurchaseDetails(Purchase order) {
    const std::optional<Purchase> current = reread(order.id);
    if (!current) {
        showPurchaseMessage(kGone);
        co_return;
    }
    auto* dialog = new PurchaseDetailDialog(window(), _controller, *current);
    // No pointer guard is needed, as nothing after the wait uses the page.
    QCoro::Task<int> closing = awaitDialog(dialog);
    (void)co_await std::move(closing);
}

}  // namespace pos
