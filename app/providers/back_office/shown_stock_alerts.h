#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/store/scope_filter.h"
#include "providers/back_office/stock_alert_tally.h"
#include "providers/read_beside.h"

namespace pos {

class ControllerContext;

// The stock risks shown once per sign-in, each list in catalogue order.
struct StockLoginAlerts {
    std::vector<Product> outOfStock{};
    std::vector<Product> lowStock{};
    std::vector<Product> expired{};
    std::vector<Product> expiring{};

    bool empty() const { return outOfStock.empty() && lowStock.empty() && expired.empty() && expiring.empty(); }
    // As StockAlertCounts::summary gives it for the sizes of the lists.
    std::string summary() const;
};
// The four lists of a catalogue read in list order.
StockLoginAlerts stockLoginAlertsOf(std::vector<Product> catalogue, const DateTime& localNow, int expiryWarningDays);

// The stock alert tally the screens show, and the sign-in alert's lists. A small catalogue is read when asked. A
// large one takes a fifth of a second to read whole (at the first ask, a new day, a write of another connection):
// that read runs beside the screens, the last tally is shown meanwhile, and the screens are told when it arrives.
// Between whole reads only the products written are read again, when asked.
class ShownStockAlerts {
public:
    static constexpr std::int64_t kReadBesideFrom = 5'000;

    explicit ShownStockAlerts(ControllerContext& context, std::int64_t readBesideFrom = kReadBesideFrom);
    ~ShownStockAlerts();
    ShownStockAlerts(const ShownStockAlerts&) = delete;
    ShownStockAlerts& operator=(const ShownStockAlerts&) = delete;

    struct Shown {
        const StockAlertTally* tally = nullptr;  // none before the first whole read arrived
        bool current = false;                    // up to the store under these terms
    };
    Shown tally(const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays);
    // Starts the whole read of a large catalogue beside the screens; a small one is read when first asked.
    void prepare(const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays);
    // Called once on this thread when the whole read running now arrives; never when none runs (inside a
    // transaction a large catalogue's stale tally is not read again).
    void whenRead(std::function<void()> call);
    // While a whole read runs beside the screens.
    bool isReading() const { return _read.running(); }

    // The four lists, read in one pass over the catalogue: `answer` is called at once for a small catalogue, else
    // on this thread once read beside the screens (a later call replaces an earlier one still reading).
    void readLoginAlerts(const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays,
                         std::function<void(StockLoginAlerts)> answer);

private:
    bool readsBeside(const ScopeFilter& scope) const;
    void readBeside(const StockAlertTally::Ask& ask);
    void arrived();

    ControllerContext& _context;
    std::int64_t _readBesideFrom;
    std::shared_ptr<StockAlertTally> _shown;
    std::vector<std::function<void()>> _waiting;
    QObject _answers;  // where the reads' answers are delivered; gone with this object
    BesideRead _read;  // last two: joined before the members above go
    BesideRead _listsRead;
};

}  // namespace pos
