/*
 * Prints receipt lines on a system printer, either straight to a named one or after the user has
 * chosen in a window. The interactive calls are coroutines: they open a dialog without blocking,
 * wait for its signal, and go on from the event loop. Both printing paths end in paintReceipt,
 * which breaks the lines into pages. The open dialogs are remembered in guarded pointers, so
 * cancel can close them from outside while a coroutine waits. Printer failures are thrown as
 * std::runtime_error and reach whoever awaits the task.
 */
#include "app/printing/qt_receipt_print_backend.h"

#include <QCoroSignal>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>
#include <stdexcept>

#include "app/printing/receipt_print_window.h"

namespace pos {
namespace {

constexpr double kReceiptFontPoints = 9.0;
constexpr double kReceiptMarginInches = 0.35;

QFont receiptFont() {
    QFont font;
    // The families are tried in order, and the style hint steers the fallback when none is
    // installed. A fixed pitch keeps columns made with spaces aligned.
    font.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New", "monospace"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(kReceiptFontPoints);
    return font;
}

// Deletes a window when the print call ends, whichever way it ends. Runs after the signal that resumed the call has
// been delivered (QCoro resumes through the event loop), so deleting at once is safe.
class WindowCloser {
public:
    explicit WindowCloser(QDialog* window) : _window(window) {}
    // If the parent has already deleted the window, the guarded pointer is null and the delete
    // does nothing.
    ~WindowCloser() { delete _window.data(); }
    WindowCloser(const WindowCloser&) = delete;
    WindowCloser& operator=(const WindowCloser&) = delete;

private:
    QPointer<QDialog> _window;
};

QPrintDialog* newPrinterChoice(QPrinter& printer, QWidget* parent) {
    auto* dialog = new QPrintDialog(&printer, parent);
    // paintReceipt draws every line it is given, so the dialog must not offer a part of the
    // document.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog;
}

}  // namespace

QtReceiptPrintBackend::QtReceiptPrintBackend(QWidget* parent) : _parent(parent) {}

QtReceiptPrintBackend::~QtReceiptPrintBackend() { cancel(); }

int QtReceiptPrintBackend::paintReceipt(QPrinter& printer, const std::vector<std::string>& lines) {
    printer.setDocName("Receipt");
    // With full page off, the painter's origin is the corner inside the margins, so the drawing
    // below starts at 0, 0.
    printer.setFullPage(false);
    printer.setPageMargins(
        QMarginsF(kReceiptMarginInches, kReceiptMarginInches, kReceiptMarginInches, kReceiptMarginInches),
        QPageLayout::Inch);
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("The printer could not start the receipt.");
    painter.setFont(receiptFont());
    painter.setPen(Qt::black);
    // Measured for the printer rather than the screen, so the line height is in the same device
    // pixels as the page height.
    const QFontMetricsF metrics(painter.font(), &printer);
    const double pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const double lineHeight = metrics.lineSpacing();

    int pages = 1;
    double top = 0;
    for (const std::string& line : lines) {
        // With a page height of 100 and lines of 30, lines start at 0, 30 and 60; a fourth would
        // end at 120, so it opens a new page. The test for top > 0 keeps a line taller than the
        // page from leaving a blank page before it. An empty receipt still counts as one page.
        if (top > 0 && top + lineHeight > pageHeight) {
            if (!printer.newPage()) throw std::runtime_error("The printer could not start another page.");
            ++pages;
            top = 0;
        }
        // drawText takes the baseline, not the top of the text, so the ascent is added.
        painter.drawText(QPointF(0, top + metrics.ascent()), QString::fromStdString(line));
        top += lineHeight;
    }
    if (!painter.end()) throw std::runtime_error("The printer did not take the receipt.");
    return pages;
}

void QtReceiptPrintBackend::selectPrinter(QPrinter& printer, const std::string& printerName) {
    const QPrinterInfo info = printerName.empty() ? QPrinterInfo::defaultPrinter()
                                                  : QPrinterInfo::printerInfo(QString::fromStdString(printerName));
    if (info.isNull()) {
        if (printerName.empty()) throw std::runtime_error("No default printer is set up on this computer.");
        throw std::runtime_error("Selected printer is not available: " + printerName);
    }
    printer.setPrinterName(info.printerName());
    if (!printer.isValid()) throw std::runtime_error("Selected printer is not available: " + printerName);
}

// Nothing is awaited here; it is a coroutine to fit the interface, and a failure is kept in the
// task until it is awaited.
QCoro::Task<void> QtReceiptPrintBackend::printDirect(std::vector<std::string> lines, std::string printerName) {
    QPrinter printer(QPrinter::HighResolution);
    selectPrinter(printer, printerName);
    paintReceipt(printer, lines);
    co_return;
}

QCoro::Task<ReceiptPrintChoice> QtReceiptPrintBackend::printWithChoice(std::vector<std::string> lines) {
    QPrinter printer(QPrinter::HighResolution);
    auto* window = new ReceiptPrintWindow(_parent);
    const WindowCloser closer(window);  // declared after the printer, so the printer outlives its dialog
    _window = window;
    window->open();
    // Cancel, Escape and closing the window also send this signal, so the wait ends for those too.
    const int action = co_await qCoro(window, &ReceiptPrintWindow::actionChosen);
    if (action == ReceiptPrintWindow::saveOnly) co_return ReceiptPrintChoice::savedOnly;
    if (action != ReceiptPrintWindow::printReceipt) co_return ReceiptPrintChoice::cancelled;

    // The choice is a child of the print window, so the closer above removes both.
    QPrintDialog* choice = newPrinterChoice(printer, window);
    _printerChoice = choice;
    choice->open();
    const int answer = co_await qCoro(choice, &QDialog::finished);
    if (answer != QDialog::Accepted) co_return ReceiptPrintChoice::cancelled;
    // The dialog was built on this printer object, so an accepted choice is already set in it.
    paintReceipt(printer, lines);
    co_return ReceiptPrintChoice::printed;
}

QCoro::Task<std::optional<std::string>> QtReceiptPrintBackend::choosePrinter() {
    QPrinter printer;
    QPrintDialog* choice = newPrinterChoice(printer, _parent);
    const WindowCloser closer(choice);
    choice->setOption(QAbstractPrintDialog::PrintToFile, false);  // a file is no receipt printer
    choice->setWindowTitle("Receipt printer");
    _printerChoice = choice;
    choice->open();
    const int answer = co_await qCoro(choice, &QDialog::finished);
    const QString name = printer.printerName().trimmed();
    // An accepted dialog that leaves no printer name counts as no choice.
    if (answer != QDialog::Accepted || name.isEmpty()) co_return std::nullopt;
    co_return name.toStdString();
}

void QtReceiptPrintBackend::cancel() {
    // The printer choice lies over the print window and is closed first. Rejecting it ends the
    // wait in printWithChoice or choosePrinter with a refusal; rejecting the window ends the wait
    // for an action. Pointers to dialogs already gone are null and skipped.
    if (_printerChoice) _printerChoice->reject();
    if (_window) _window->reject();
}

}  // namespace pos
