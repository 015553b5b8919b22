#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/purchase.h"
#include "core_domain/entities/supplier_payment.h"
#include "design_system/components/app_dialog.h"

class QPushButton;

namespace pos {

class AppDialogFrame;
class DemoPosController;
class SupplierOrders;

// An order's supplier ledger as the detail dialog shows it; minor units.
struct PurchaseLedgerFigures {
    std::int64_t creditMinor = 0;
    std::int64_t paidMinor = 0;
    std::int64_t balanceMinor = 0;
    QString payableText;
    QString agingBucket;
};

// The read-only view of one order: header facts, supplier ledger, payments and lines with the units returned. It
// reads its figures when built and changes nothing; no key is bound, only "Close" closes it. An order the ledger
// cannot count (a unit cost finer than a pesewa) shows without its ledger figures.
class PurchaseDetailDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 840;
    static constexpr int kHeroBesideFrom = 580;
    static constexpr int kLineFactsBesideFrom = 640;

    PurchaseDetailDialog(QWidget* parent, DemoPosController& controller, const Purchase& order);

    // The facts shown, label and value, in order (tests read them).
    const std::vector<std::pair<QString, QString>>& facts() const { return _facts; }
    QString factValue(const QString& label) const;
    const std::optional<PurchaseLedgerFigures>& ledger() const { return _ledger; }
    AppDialogFrame* frame() const { return _frame; }
    QWidget* emptyItems() const { return _emptyItems; }
    QPushButton* closeButton() const { return _close; }

private:
    QWidget* buildHero(const QString& statusLabel, int tone);
    QWidget* buildFacts();
    QWidget* buildPayments();
    QWidget* buildLines();

    const SupplierOrders& _orders;
    Purchase _order;
    std::int64_t _returnedUnits = 0;
    std::optional<PurchaseLedgerFigures> _ledger;
    std::vector<SupplierPayment> _payments;
    std::vector<std::pair<QString, QString>> _facts;
    AppDialogFrame* _frame = nullptr;
    QWidget* _emptyItems = nullptr;
    QPushButton* _close = nullptr;
};

}  // namespace pos
