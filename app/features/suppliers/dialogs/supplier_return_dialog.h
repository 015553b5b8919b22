#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/purchase.h"
#include "design_system/components/app_dialog.h"
#include "providers/suppliers/supplier_inputs.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pos {

class AppDialogFrame;
class ElidedLabel;
class SupplierOrders;

// What the return dialog is opened with: the order, each line's returnable units and the return ledger's
// fingerprint, all as they were when it opened.
struct SupplierReturnInput {
    Purchase order;
    std::map<std::string, std::int64_t> returnable;  // by line id
    std::string ledgerFingerprint;
};
SupplierReturnInput readSupplierReturnInput(const SupplierOrders& orders, const Purchase& order);

// Chooses received units that physically go back to the supplier, with a reason, and previews the credit at the
// original cost. It refuses on screen and closes with the selection; it writes nothing. No key is bound: only its
// buttons close it.
class SupplierReturnDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxDetail = 80;

    // One listed line's controls.
    struct LineSelector {
        std::string lineId;
        QWidget* box = nullptr;
        ElidedLabel* counts = nullptr;
        QToolButton* minus = nullptr;
        QLabel* quantity = nullptr;
        QToolButton* plus = nullptr;
    };

    SupplierReturnDialog(QWidget* parent, SupplierReturnInput input, const SupplierOrders& ledger);

    std::optional<SupplierReturnSelection> answer() const { return _answer; }
    QString errorText() const { return _error; }
    std::int64_t selectedQuantity(const std::string& lineId) const;
    std::int64_t creditPreviewMinor() const;

    const std::vector<LineSelector>& lineSelectors() const { return _selectors; }
    ElidedLabel* summaryLabel() const { return _summary; }
    QComboBox* reasonField() const { return _reason; }
    ElidedLabel* detailCaption() const { return _detailCaption; }
    QPlainTextEdit* detailField() const { return _detail; }
    ElidedLabel* errorLabel() const { return _errorLabel; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* submitButton() const { return _submit; }
    AppDialogFrame* frame() const { return _frame; }

    void step(const std::string& lineId, int delta);
    void selectAll();
    void chooseReason(SupplierReturnReason reason);
    void submit();

private:
    void refresh();
    void setError(const QString& error);
    std::optional<SupplierReturnReason> reason() const;

    SupplierReturnInput _input;
    const SupplierOrders& _ledger;
    // Line id and quantity above 0, in the order first selected.
    std::vector<std::pair<std::string, std::int64_t>> _selected;
    std::optional<SupplierReturnSelection> _answer;
    QString _error;
    std::vector<LineSelector> _selectors;
    AppDialogFrame* _frame;
    ElidedLabel* _summary;
    QComboBox* _reason;
    ElidedLabel* _detailCaption;
    QPlainTextEdit* _detail;
    ElidedLabel* _detailCounter;
    ElidedLabel* _errorLabel;
    QPushButton* _selectAll;
    QPushButton* _cancel;
    QPushButton* _submit;
};

}  // namespace pos
