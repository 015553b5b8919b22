#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/sale.h"
#include "design_system/components/app_dialog.h"
#include "reports/customer_receivable_statement.h"

class QPushButton;

namespace pos {

// What the details dialog shows, worked out when it is built; each action is present or absent.
struct CustomerDetailsInput {
    Customer customer;
    std::vector<Sale> history;  // newest first
    double netSpend = 0;
    std::int64_t outstandingMinor = 0;
    std::int64_t creditRemainingMinor = 0;
    CustomerReceivableStatement statement;
    std::optional<QString> writeBlockedReason;
    bool mayUseReports = false;
};

// What the details dialog closes with: the action the operator chose, run by the page afterwards.
enum class CustomerDetailsAction { none, statementCsv, printStatement, useForSale, recordPayment, edit };

// A customer's profile: figures, contact, receivable aging and receipt history, with the actions on that
// customer. Every action closes the dialog first; Escape or the close button close it with no action.
class CustomerDetailsDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 760;
    // The frame's title band and insets around the body.
    static constexpr int kFrameChrome = 130;

    explicit CustomerDetailsDialog(QWidget* parent, CustomerDetailsInput input);

    CustomerDetailsAction answer() const { return _answer; }
    // The button of an action, or null when the dialog does not offer it.
    QPushButton* actionButton(CustomerDetailsAction action) const;
    QWidget* agingPanel() const { return _aging; }

private:
    QWidget* buildHero();
    QWidget* buildContact();
    QWidget* buildAging();
    QWidget* buildHistory();
    QPushButton* addAction(CustomerDetailsAction action, const QString& text, bool filled);

    CustomerDetailsInput _in;
    CustomerDetailsAction _answer = CustomerDetailsAction::none;
    std::vector<std::pair<CustomerDetailsAction, QPushButton*>> _buttons;
    QWidget* _aging = nullptr;
};

}  // namespace pos
