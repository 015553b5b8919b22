#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "core_domain/entities/sale.h"
#include "design_system/components/app_dialog.h"
#include "design_system/components/snack_bar.h"
#include "providers/receipts/receipt_text.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace pos {

class ReceiptPrintDialog;

// What the preview is opened with; the callbacks bind it to the controller.
struct ReceiptPreviewRequest {
    Sale sale;
    std::string receiptText;
    // The name of each payment as the receipt gives it, in payment order; the method's own name when missing.
    std::vector<std::string> paymentLabels;
    // The receipt's own summary lines (amounts, payments, customer, note), shown as the receipt prints them.
    ReceiptSummary summary;
    std::filesystem::path receiptDirectory;
    std::optional<std::string> printerLabel;
    std::optional<std::string> printerName;
    std::optional<std::string> receiptArchiveSuffix;  // reprint copies only
    // Told after each completed print and each failed attempt; its errors are swallowed.
    std::function<QCoro::Task<void>(bool printed, std::optional<std::string> failureReason)> onDirectPrintOutcome;
    // Runs the printer choice; the chosen name or nullopt.
    std::function<QCoro::Task<std::optional<std::string>>()> onSelectPrinter;
};

// The receipt at the end of a sale and for every reprint: a summary of the sale with the receipt's own amount,
// payment and note lines (the receipt text itself is only archived and printed), Print straight to the register's printer, and, from its menu, another printer or a
// saved copy through the print window.
class ReceiptPreviewDialog : public AppDialog {
    Q_OBJECT
public:
    // How long "Printing receipt..." shows at most; it ends sooner when the print's outcome arrives.
    static constexpr int kPrintingNoteMs = 2000;

    ReceiptPreviewDialog(QWidget* parent, ReceiptPreviewRequest request, ReceiptPrintDialog& printing);
    ~ReceiptPreviewDialog() override;

    bool isBusy() const { return _busy; }
    const std::optional<std::string>& message() const { return _message; }
    QPushButton* printButton() const { return _print; }
    QPushButton* closeButton() const { return _close; }
    QToolButton* menuButton() const { return _menu; }
    QWidget* recoveryBanner() const { return _banner; }
    // The visible texts of the receipt summary, top to bottom (tests read them).
    QStringList summaryTexts() const;

    QCoro::Task<void> print();
    QCoro::Task<void> selectPrinter();
    QCoro::Task<void> saveCopy();

    // Drive paths, receipt file paths, record ids and bearer tokens hidden from the help text.
    static std::string safePrinterHelp(const std::string& detail);

private:
    void setBusy(bool busy);
    void refresh();
    QCoro::Task<void> report(bool printed, std::optional<std::string> failureReason);
    SnackBar* showNote(const QString& note, int durationMs = SnackBar::kDefaultDurationMs);
    void endPrintingNote();

    ReceiptPreviewRequest _request;
    ReceiptPrintDialog& _printing;
    bool _busy = false;
    std::optional<std::string> _message;
    std::optional<std::string> _detail;
    std::optional<std::string> _archivePath;
    QWidget* _content;
    QWidget* _banner;
    QLabel* _bannerMessage;
    QLabel* _bannerPrinter;
    QPushButton* _helpToggle;
    QLabel* _help;
    QLabel* _printerLine;
    QToolButton* _menu;
    QPushButton* _print;
    QPushButton* _close;
    std::shared_ptr<bool> _alive;
    QPointer<SnackBar> _printingNote;
};

}  // namespace pos
