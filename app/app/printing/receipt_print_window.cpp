/*
 * Offers the three ways to finish a receipt and reports the one taken through actionChosen, which
 * the print backend awaits. The _chosen flag is shared by the paths and set before the signal goes
 * out, so closing the window later does not send a second action. After Print the window stays
 * open as the parent of the printer dialog, and its opener has to close it.
 */
#include "app/printing/receipt_print_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pos {

ReceiptPrintWindow::ReceiptPrintWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Receipt printer");
    setAccessibleName("Receipt printer");
    setMinimumSize(560, 220);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* heading = new QLabel("Receipt ready to print");
    QFont headingFont = heading->font();
    headingFont.setPointSize(11);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAccessibleName("Receipt ready to print");

    _text = new QLabel("Choose printer and print. The receipt is saved.");
    _text->setWordWrap(true);
    _text->setAccessibleName("Print status");

    _print = new QPushButton("Print receipt");
    _print->setMinimumSize(120, 32);
    _print->setDefault(true);
    _print->setAccessibleName("Print receipt");
    _saveOnly = new QPushButton("Save only");
    _saveOnly->setMinimumSize(92, 32);
    // Buttons in a dialog are auto-default, and a focused one would take over Enter; turning that
    // off leaves Print as the default.
    _saveOnly->setAutoDefault(false);
    _saveOnly->setAccessibleName("Save only");
    _cancel = new QPushButton("Cancel");
    _cancel->setMinimumSize(82, 32);
    _cancel->setAutoDefault(false);
    _cancel->setAccessibleName("Cancel");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancel);
    buttons->addWidget(_saveOnly);
    buttons->addWidget(_print);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(_text);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(_print, &QPushButton::clicked, this, &ReceiptPrintWindow::choosePrint);
    connect(_saveOnly, &QPushButton::clicked, this, [this] {
        _chosen = true;
        emit actionChosen(saveOnly);
        accept();
    });
    connect(_cancel, &QPushButton::clicked, this, &ReceiptPrintWindow::reject);
    _print->setFocus();
}

void ReceiptPrintWindow::choosePrint() {
    // A repeated click must not start a second print; the buttons are also disabled while the
    // printer dialog is up.
    if (_chosen) return;
    _chosen = true;
    _print->setEnabled(false);
    _saveOnly->setEnabled(false);
    _cancel->setEnabled(false);
    _text->setText("Opening printer choices...");
    emit actionChosen(printReceipt);
}

// The Cancel button, Escape and the title bar's close button all arrive here. Once Print has been
// chosen, it closes the window without reporting a cancel.
void ReceiptPrintWindow::reject() {
    if (!_chosen) {
        _chosen = true;
        emit actionChosen(cancel);
    }
    QDialog::reject();
}

}  // namespace pos
