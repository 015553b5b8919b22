#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <vector>

#include "design_system/components/app_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class DialogErrorBanner;
class ElidedLabel;
class SurfaceBox;

// What the customer may hand over: the exact amount, then the next round sums of 5, 10, 20, 50, 100 and 200
// notes above it, at most four amounts, none within a pesewa of another.
std::vector<double> suggestedTenderAmounts(double amountDue);

// Asks how much cash was handed over and shows the change; commits nothing. Escape cancels, Enter in the field
// submits (also while the submit button is disabled, so the cashier hears why).
class CashTenderDialog : public AppDialog {
    Q_OBJECT
public:
    CashTenderDialog(double amountDue, QWidget* parent);

    // The cash received once accepted; none after a cancel.
    std::optional<double> answer() const { return _answer; }
    QLineEdit* receivedField() const { return _field; }
    QPushButton* submitButton() const { return _submit; }
    QString changeText() const;
    QString changeCaption() const;
    QString errorText() const { return _error; }
    QList<QPushButton*> quickAmountButtons() const { return _quick; }

    // Opens the dialog without blocking and gives the cash received, or none when cancelled.
    static QCoro::Task<std::optional<double>> ask(QWidget* parent, double amountDue);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<double> received() const;
    std::optional<double> change() const;
    void refresh();
    void setError(const QString& error);
    void submit();

    double _amountDue;
    std::optional<double> _answer;
    QString _error;
    QLineEdit* _field;
    QPushButton* _submit;
    QList<QPushButton*> _quick;
    DialogErrorBanner* _errorBanner;
    SurfaceBox* _changePanel;
    QLabel* _changeCaption;
    QLabel* _changeValue;
};

}  // namespace pos
