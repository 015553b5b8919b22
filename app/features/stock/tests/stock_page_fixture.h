#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "features/stock/page/stock_page.h"
#include "tests/sell_fixture.h"

namespace pos::test {

// The stock page over a shop signed in as its owner, shown at a chosen size, with file dialogs answered from a queue
// of paths (an empty path cancels) and every message it shows recorded.
class StockPageFixture : public SellFixture {
public:
    StockPageFixture();
    ~StockPageFixture();

    StockPage& page() { return *_page; }
    // Builds the page (again) at that size.
    void openPage(QSize size = {1366, 768});
    void answerFiles(std::vector<QString> paths) { _answers = std::move(paths); }
    const std::vector<StockPage::FileRequest>& fileRequests() const { return _requests; }
    QString lastMessage() const { return _messages.empty() ? QString() : _messages.back(); }
    // Tells the page the store changed behind its back.
    void notify();
    // A movement of the product `minutesAgo` before the fixture's clock.
    void addMovement(const Product& product, const std::string& id, std::int64_t delta, StockMovementType type,
                     int minutesAgo, std::optional<std::string> reference = std::nullopt);
    // Ids of the table's rows, top to bottom.
    std::vector<std::string> rowIds() const;
    std::filesystem::path file(const std::string& name) const { return dir() / name; }

private:
    std::unique_ptr<StockPage> _page;
    std::vector<QString> _answers;
    std::vector<StockPage::FileRequest> _requests;
    std::vector<QString> _messages;
};

}  // namespace pos::test
