#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/customers/customers_page.h"
#include "providers/customers/tests/credit_shop.h"

namespace pos::test {

// The customers page over a credit shop, shown at a till size, with file dialogs answered from a queue of paths
// (an empty path cancels) and every message it shows recorded.
class CustomersPageFixture : public CreditShop {
public:
    CustomersPageFixture();
    ~CustomersPageFixture();

    CustomersPage& page() { return *_page; }
    // Builds the page (again), e.g. after customers were added behind its back.
    void openPage();
    // The next file dialogs answer these paths in turn; the requests they got are kept.
    void answerFiles(std::vector<QString> paths) { _answers = std::move(paths); }
    // Runs while the next file dialog is open (another till, another operator).
    void whileAskingForFile(std::function<void()> hook) { _whileAsking = std::move(hook); }
    const std::vector<CustomersPage::FileRequest>& fileRequests() const { return _requests; }
    const std::vector<QString>& messages() const { return _messages; }
    QString lastMessage() const { return _messages.empty() ? QString() : _messages.back(); }
    std::vector<std::string> shownIds() const;
    std::filesystem::path file(const std::string& name) const { return dir() / name; }
    // Writes `count` customers behind the page's back in one transaction: names in mixed letter case, out of id order
    // and some shared, so that the page's order (name without case, then id) shows.
    void storeManyCustomers(std::int64_t count);
    // Writes `count` copies of the stored receipt `saleId` behind the page's back in one transaction, each under an
    // id of its own: a history longer than the page reads on the UI thread.
    void storeCopiesOfReceipt(const std::string& saleId, std::int64_t count);
    // Stores the customer under another branch: this register no longer sees it.
    void moveAway(const std::string& customerId);

private:
    std::unique_ptr<CustomersPage> _page;
    std::vector<QString> _answers;
    std::vector<CustomersPage::FileRequest> _requests;
    std::vector<QString> _messages;
    std::function<void()> _whileAsking;
};

}  // namespace pos::test
