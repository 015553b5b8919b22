#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core_domain/entities/product.h"
#include "core_domain/enums/manual_stock_adjustment_reason.h"
#include "design_system/components/app_dialog.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace pos {

class AppConfirmationDialog;
class ElidedLabel;
class FieldErrorLine;

// What the stock adjustment dialog hands back; the stock page passes it to the adjustment command.
struct StockAdjustmentDraft {
    std::int64_t quantityDelta = 0;  // never 0
    ManualStockAdjustmentReason reason = ManualStockAdjustmentReason::stockCountGain;
    std::optional<std::string> detail{};  // trimmed; none when blank

    std::string reasonCode() const;
    std::string reasonLabel() const;
    std::string reference() const;
};

// "Update stock": a positive quantity, one of the coded reasons and a detail, checked against the stock the product
// had when the dialog opened. Enter applies and Escape cancels wherever the focus is; a changed draft is only thrown
// away after asking. It writes nothing.
class StockAdjustmentDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxDetailLength = 160;

    StockAdjustmentDialog(QWidget* parent, const Product& product);

    std::optional<StockAdjustmentDraft> answer() const { return _answer; }
    ManualStockAdjustmentReason reason() const { return _reason; }
    QString validationMessage() const { return _validation; }
    QString stockLine() const;
    QLineEdit* quantityField() const { return _quantity; }
    QLineEdit* detailField() const { return _detail; }
    QPushButton* reasonChip(ManualStockAdjustmentReason reason) const;
    QPushButton* applyButton() const { return _apply; }
    QPushButton* cancelButton() const { return _cancel; }
    QString detailLabel() const;
    // The discard question while it is open, else null.
    AppConfirmationDialog* discardQuestion() const;

    void chooseReason(ManualStockAdjustmentReason reason);
    void apply();
    void requestCancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString draftFingerprint() const;
    void setValidation(const QString& message);
    void refresh();

    std::int64_t _stockOnHand;
    ManualStockAdjustmentReason _reason = ManualStockAdjustmentReason::stockCountGain;
    QString _validation;
    QString _baseline;
    std::optional<StockAdjustmentDraft> _answer;
    QScrollArea* _scroll;
    ElidedLabel* _stockLine;
    std::map<ManualStockAdjustmentReason, QPushButton*> _chips;
    QButtonGroup* _chipGroup;
    QLineEdit* _quantity;
    FieldErrorLine* _quantityError;
    QLabel* _detailCaption;
    QLineEdit* _detail;
    QLabel* _counter;
    QPushButton* _cancel;
    QPushButton* _apply;
    QPointer<AppConfirmationDialog> _discardQuestion;
};

// Opens the dialog without blocking; the draft, or none when it was closed without applying.
QCoro::Task<std::optional<StockAdjustmentDraft>> showStockAdjustDialog(QWidget* parent, Product product);

}  // namespace pos
