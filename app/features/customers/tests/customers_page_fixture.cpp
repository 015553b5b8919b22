/*
 * Puts a customers page over the credit shop and replaces what a person would do at it. The page's
 * file chooser is swapped for one that logs the request, runs a one-time hook and answers from a
 * queue, and each message the page signals is added to a list. The remaining methods write to the
 * store directly, so the page is not told of those changes; a test reopens the page or starts a
 * new action to see them.
 */
#include "features/customers/tests/customers_page_fixture.h"

#include <SQLiteCpp/Statement.h>

#include <QTest>

#include "data_local/store/sqlite_local_store.h"
#include "features/customers/customer_directory_model.h"
#include "providers/controller_context.h"
#include "tests/widget_probe.h"

namespace pos::test {

CustomersPageFixture::CustomersPageFixture() { openPage(); }

// Snacks go before the page they are shown on. Settling events last lets deferred deletions run
// while the shop still exists.
CustomersPageFixture::~CustomersPageFixture() {
    SnackBar::clearAll(_page.get());
    _page.reset();
    settleEvents();
}

void CustomersPageFixture::openPage() {
    _page = std::make_unique<CustomersPage>(controller(), nullptr);
    _page->setFileChooser([this](const CustomersPage::FileRequest& request) -> QCoro::Task<QString> {
        _requests.push_back(request);
        // The hook is taken out before it is called, so it runs for one dialog only.
        if (_whileAsking) std::exchange(_whileAsking, nullptr)();
        // Stays empty when the queue has run out, which the page takes as a cancel.
        QString answer;
        if (!_answers.empty()) {
            answer = _answers.front();
            _answers.erase(_answers.begin());
        }
        co_return answer;
    });
    QObject::connect(_page.get(), &CustomersPage::messageShown, _page.get(),
                     [this](const QString& message) { _messages.push_back(message); });
    _page->resize(1366, 768);
    _page->show();
    settleEvents();
}

std::vector<std::string> CustomersPageFixture::shownIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < _page->model()->rowCount(); ++row) ids.push_back(_page->model()->rowAt(row).customer.id);
    return ids;
}

void CustomersPageFixture::storeManyCustomers(std::int64_t count) {
    internals().store->runInImmediateTransaction([&] {
        for (std::int64_t i = 0; i < count; ++i) {
            addCustomer("bulk-" + std::to_string(i), [&](Customer& c) {
                // The numbers repeat after 97 customers, and the letter case alternates: customers
                // 0 and 97 are "Abena ofori 0" and "abena Ofori 0", equal without case, so their
                // ids decide the order.
                c.name = (i % 2 ? "abena Ofori " : "Abena ofori ") + std::to_string((i * 7) % 97);
                c.phone = "020 555 " + std::to_string(i);
            });
        }
    });
}

void CustomersPageFixture::storeCopiesOfReceipt(const std::string& saleId, std::int64_t count) {
    SQLite::Database& db = internals().store->connection();
    internals().store->runInImmediateTransaction([&] {
        // Copying the whole row means the columns need not be listed. This has to run before the
        // next two statements are prepared, since they name the table. An unknown id leaves it
        // empty, and nothing is inserted.
        SQLite::Statement original(db, "CREATE TEMP TABLE receipt_copy AS SELECT * FROM sales WHERE id = ?");
        original.bind(1, saleId);
        original.exec();
        SQLite::Statement rename(db, "UPDATE temp.receipt_copy SET id = ?");
        SQLite::Statement insert(db, "INSERT INTO sales SELECT * FROM temp.receipt_copy");
        for (std::int64_t i = 0; i < count; ++i) {
            rename.bind(1, saleId + "-copy-" + std::to_string(i));
            rename.exec();
            // A reset lets the prepared statement run again in the next round.
            rename.reset();
            insert.exec();
            insert.reset();
        }
        db.exec("DROP TABLE temp.receipt_copy");
    });
}

void CustomersPageFixture::moveAway(const std::string& customerId) {
    // The customer must still be visible to this register, as the result is dereferenced
    // unchecked. The id is kept, so the stored record moves and is not doubled.
    Customer customer = *controller().customerBook().customerById(customerId);
    customer.branchId = "another-branch";
    customer.storeId = "another-store";
    internals().store->upsertCustomer(customer);
}

}  // namespace pos::test
