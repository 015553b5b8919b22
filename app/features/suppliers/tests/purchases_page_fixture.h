#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/suppliers/purchases_page.h"
#include "providers/suppliers/tests/supplier_shop.h"

namespace pos::test {

// The supplier orders page over a shop that buys from suppliers, shown at a till size, with file dialogs answered
// from a queue of paths (an empty path cancels) and every message it shows recorded.
class PurchasesPageFixture : public SupplierShop {
public:
    PurchasesPageFixture();
    ~PurchasesPageFixture();

    PurchasesPage& page() { return *_page; }
    // Builds the page (again), e.g. after orders were written behind its back.
    void openPage(QSize size = {1366, 768});
    void answerFiles(std::vector<QString> paths) { _answers = std::move(paths); }
    const std::vector<PurchasesPage::FileRequest>& fileRequests() const { return _requests; }
    const std::vector<QString>& messages() const { return _messages; }
    QString lastMessage() const { return _messages.empty() ? QString() : _messages.back(); }
    // Expects the row to show what the order's own reads give: returned units, payable text and the pay and return
    // actions.
    void expectOwnFigures(const PurchaseRow& row);
    // The ids of the rows shown, top to bottom.
    std::vector<std::string> shownIds() const;
    std::filesystem::path file(const std::string& name) const { return dir() / name; }
    // An order written straight into the store, as another till's order arrives: one line of rice per quantity
    // given, at `unitCost`; `change` edits it before it is written.
    Purchase storeOrder(const std::string& id, const std::string& reference, PurchaseStatus status,
                        std::vector<std::int64_t> quantities = {5}, double unitCost = 2.5,
                        const std::function<void(Purchase&)>& change = {});

private:
    std::unique_ptr<PurchasesPage> _page;
    std::vector<QString> _answers;
    std::vector<PurchasesPage::FileRequest> _requests;
    std::vector<QString> _messages;
};

}  // namespace pos::test
