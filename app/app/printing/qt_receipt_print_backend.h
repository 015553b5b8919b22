#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "hardware/receipt_print_backend.h"

class QDialog;
class QPrinter;
class QWidget;

namespace pos {

// Prints receipts with Qt's printing on every platform: the system's printers through QPrinter, the printer
// choice through QPrintDialog. Pages are drawn here, so no script, shell or helper process is involved.
class QtReceiptPrintBackend : public ReceiptPrintBackend {
public:
    // Windows open over `parent` (the receipt preview) when given.
    explicit QtReceiptPrintBackend(QWidget* parent = nullptr);
    ~QtReceiptPrintBackend() override;

    QCoro::Task<ReceiptPrintChoice> printWithChoice(std::vector<std::string> lines) override;
    QCoro::Task<void> printDirect(std::vector<std::string> lines, std::string printerName) override;
    QCoro::Task<std::optional<std::string>> choosePrinter() override;
    void cancel() override;

    // Draws the lines in 9 pt monospace inside 0.35-inch margins, starting a page whenever the next line would pass
    // the bottom margin. Gives the number of pages; throws std::runtime_error when the printer cannot start.
    static int paintReceipt(QPrinter& printer, const std::vector<std::string>& lines);

protected:
    // Points the printer at the named one, or the default one for an empty name; throws std::runtime_error
    // ("Selected printer is not available: <name>") when there is no such printer.
    virtual void selectPrinter(QPrinter& printer, const std::string& printerName);

private:
    QPointer<QWidget> _parent;
    QPointer<QDialog> _window;         // the print window on screen
    QPointer<QDialog> _printerChoice;  // the system's printer choice on screen
};

}  // namespace pos
