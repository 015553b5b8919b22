#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pos {

// The small window every "Save copy" opens: print the receipt (through the printer choice), keep it saved only, or
// cancel. Enter prints, Escape cancels.
class ReceiptPrintWindow final : public QDialog {
    Q_OBJECT

public:
    enum Action { printReceipt, saveOnly, cancel };

    explicit ReceiptPrintWindow(QWidget* parent = nullptr);

    void reject() override;

signals:
    // Print leaves the window open ("Opening printer choices..."); the other two close it.
    void actionChosen(int action);

private:
    void choosePrint();

    QLabel* _text;
    QPushButton* _print;
    QPushButton* _saveOnly;
    QPushButton* _cancel;
    bool _chosen = false;
};

}  // namespace pos
