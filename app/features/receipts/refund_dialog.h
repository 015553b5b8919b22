#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/refund_reason.h"
#include "design_system/components/app_dialog.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pos {

class ElidedLabel;

// What the refund dialog hands back: the units returned per product, the reason and the trimmed detail.
struct RefundDialogChoice {
    std::map<std::string, int> quantitiesByProductId;
    RefundReason reason = RefundReason::other;
    std::optional<std::string> reasonDetail;
    bool operator==(const RefundDialogChoice&) const = default;
};

// Chooses the units physically returned from one completed receipt, the return reason and a detail. It records
// nothing; the page checks the receipt again and calls the controller's refund.
class RefundDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kDetailLimit = 160;

    RefundDialog(QWidget* parent, const Sale& sale, std::map<std::string, int> remaining);

    const std::optional<RefundDialogChoice>& answer() const { return _answer; }
    int chosenUnits(const std::string& productId) const;
    QString errorText() const;
    QString summaryText() const;
    QPushButton* submitButton() const { return _submit; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* cancelButton() const { return _cancel; }
    QComboBox* reasonSelector() const { return _reason; }
    QPlainTextEdit* detailField() const { return _detail; }
    QToolButton* plusButton(const std::string& productId) const;
    QToolButton* minusButton(const std::string& productId) const;
    void submit();

private:
    struct LineControls {
        QToolButton* minus;
        QLabel* count;
        QToolButton* plus;
    };
    void step(const std::string& productId, int delta);
    void selectAllRemaining();
    void refresh();
    void setError(const QString& text);

    Sale _sale;
    std::map<std::string, int> _remaining;
    std::map<std::string, int> _chosen;
    std::optional<RefundDialogChoice> _answer;
    std::map<std::string, LineControls> _lines;
    QLabel* _summary;
    QComboBox* _reason;
    QLabel* _detailLabel;
    QPlainTextEdit* _detail;
    QLabel* _detailCount;
    QLabel* _error;
    QPushButton* _selectAll;
    QPushButton* _cancel;
    QPushButton* _submit;
};

// Opens the dialog modally without blocking the event loop; gives the choice, or nullopt on cancel.
QCoro::Task<std::optional<RefundDialogChoice>> showRefundDialog(QWidget* parent, Sale sale,
                                                                std::map<std::string, int> remaining);

}  // namespace pos
