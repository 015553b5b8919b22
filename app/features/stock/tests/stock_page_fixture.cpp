/*
 * Owns the stock page under test and stands in for what surrounds it. Opening the page wires its
 * file chooser to the queued answers and its messages to a list, then shows it and lets pending
 * events run. The row and page accessors dereference the page, so openPage must come before them.
 */
#include "features/stock/tests/stock_page_fixture.h"

#include "data_local/repository/pos_repository.h"
#include "features/stock/page/stock_table.h"
#include "providers/controller_context.h"
#include "tests/widget_probe.h"

namespace pos::test {

StockPageFixture::StockPageFixture() { signInAs(UserRole::owner); }

StockPageFixture::~StockPageFixture() {
    // The page goes first, by hand: as the first declared member it would otherwise be destroyed
    // last, after the lists its callbacks write to. The base fixture, whose controller it uses, is
    // still whole here.
    if (_page) SnackBar::clearAll(_page.get());
    _page.reset();
    settleEvents();
}

void StockPageFixture::openPage(QSize size) {
    if (_page) SnackBar::clearAll(_page.get());
    // The new page is built before the old one is destroyed. Recorded messages, requests and
    // unused answers carry over.
    _page = std::make_unique<StockPage>(controller());
    _page->setFileChooser([this](const StockPage::FileRequest& request) -> QCoro::Task<QString> {
        _requests.push_back(request);
        QString answer;
        if (!_answers.empty()) {
            answer = _answers.front();
            _answers.erase(_answers.begin());
        }
        co_return answer;
    });
    QObject::connect(_page.get(), &StockPage::messageShown, _page.get(),
                     [this](const QString& message) { _messages.push_back(message); });
    _page->resize(size);
    _page->show();
    settleEvents();
}

void StockPageFixture::notify() {
    internals().notify();
    settleEvents();
}

void StockPageFixture::addMovement(const Product& product, const std::string& id, std::int64_t delta,
                                   StockMovementType type, int minutesAgo, std::optional<std::string> reference) {
    StockMovement movement;
    movement.id = id;
    movement.productId = product.id;
    movement.tenantId = product.tenantId;
    movement.storeId = product.storeId;
    movement.branchId = product.branchId;
    movement.deviceId = product.deviceId;
    movement.quantityDelta = delta;
    movement.type = type;
    movement.occurredAt = clock().nowUtc().addSeconds(-60LL * minutesAgo);
    movement.reference = std::move(reference);
    internals().repository->recordStockMovement(movement);
}

std::vector<std::string> StockPageFixture::rowIds() const {
    std::vector<std::string> ids;
    const StockTableModel* model = _page->table()->model();
    for (int row = 0; row < model->rowCount(); ++row) ids.push_back(model->productAt(row).id);
    return ids;
}

}  // namespace pos::test
