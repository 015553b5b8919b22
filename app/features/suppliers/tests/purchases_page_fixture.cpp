/*
 * Runs the supplier orders page for tests, standing in for the file dialogs and for writes made
 * outside the page. Opening a page installs the chooser and the message recorder before it is
 * shown, so nothing from the first paint is missed. Queued answers, requests and messages belong
 * to the fixture and carry over when the page is built again. Stored orders go to the repository
 * and reach the page through a controller notification.
 */
#include "features/suppliers/tests/purchases_page_fixture.h"

#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "tests/widget_probe.h"

namespace pos::test {

PurchasesPageFixture::PurchasesPageFixture() { openPage(); }

// The page goes while the shop and its controller, held by the base class, still exist. Events are
// settled after that, so work left behind by the page runs before the shop is torn down.
PurchasesPageFixture::~PurchasesPageFixture() {
    SnackBar::clearAll(_page.get());
    _page.reset();
    settleEvents();
}

void PurchasesPageFixture::openPage(QSize size) {
    _page = std::make_unique<PurchasesPage>(controller());
    // The body never suspends before its co_return, so `request` is used just during the call and
    // is copied into the record. Each request takes one answer from the front.
    _page->setFileChooser([this](const PurchasesPage::FileRequest& request) -> QCoro::Task<QString> {
        _requests.push_back(request);
        QString answer;
        if (!_answers.empty()) {
            answer = _answers.front();
            _answers.erase(_answers.begin());
        }
        co_return answer;
    });
    // The page is also the context object, so the connection ends with it and a rebuilt page does
    // not record twice.
    QObject::connect(_page.get(), &PurchasesPage::messageShown, _page.get(),
                     [this](const QString& message) { _messages.push_back(message); });
    _page->resize(size);
    _page->show();
    settleEvents();
}

// Returned units, payable text and payment are expected for received orders alone; any other
// status must show 0, no text and no payment action. The return action follows the returnable
// units whatever the status.
void PurchasesPageFixture::expectOwnFigures(const PurchaseRow& row) {
    SCOPED_TRACE(row.order.reference);
    const bool received = row.order.status == PurchaseStatus::received;
    EXPECT_EQ(row.returnedUnits, received ? orders().supplierReturnedUnitsForPurchase(row.order) : 0);
    EXPECT_EQ(row.dueText, received ? std::optional(QString::fromStdString(orders().supplierPayableAgingLabel(row.order)))
                                    : std::nullopt);
    EXPECT_EQ(row.hasAction(PurchaseRowAction::recordPayment),
              received && orders().supplierOutstandingMinorForPurchase(row.order) > 0);
    EXPECT_EQ(row.hasAction(PurchaseRowAction::returnToSupplier),
              orders().supplierReturnableUnitsForPurchase(row.order) > 0);
}

std::vector<std::string> PurchasesPageFixture::shownIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < _page->model()->rowCount(); ++row) ids.push_back(_page->model()->rowAt(row).order.id);
    return ids;
}

Purchase PurchasesPageFixture::storeOrder(const std::string& id, const std::string& reference, PurchaseStatus status,
                                          std::vector<std::int64_t> quantities, double unitCost,
                                          const std::function<void(Purchase&)>& change) {
    const SyncContext& scope = internals().syncContext;
    const DateTime now = clock().nowUtc();
    Purchase order{.id = id,
                   .reference = reference,
                   .supplierName = "Kumasi Wholesale",
                   .purchaseDate = DateTime::utc(2024, 3, 1),
                   .status = status,
                   .tenantId = scope.tenantId,
                   .storeId = scope.storeId,
                   .branchId = scope.branchId,
                   .deviceId = scope.deviceId,
                   .receivedAt = status == PurchaseStatus::received ? std::optional(now) : std::nullopt,
                   .createdAt = now,
                   .updatedAt = now};
    // Line ids come from the position, so p-1 gets p-1-line-0 first. An empty list leaves an order
    // without lines.
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        order.lines.push_back(PurchaseLine{.id = id + "-line-" + std::to_string(i),
                                           .purchaseId = id,
                                           .productId = rice.id,
                                           .sku = rice.sku,
                                           .productName = rice.name,
                                           .quantity = quantities[i],
                                           .unitCost = unitCost});
    }
    // Runs last, so it can override any field or line set above. The returned order includes its
    // edits and matches what was passed to the repository.
    if (change) change(order);
    internals().repository->upsertPurchase(order);
    controller().notifyChanged();
    settleEvents();
    return order;
}

}  // namespace pos::test
