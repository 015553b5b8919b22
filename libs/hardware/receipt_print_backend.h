#pragma once

#include <QCoroTask>
#include <optional>
#include <string>
#include <vector>

namespace pos {

// What the cashier did in the print window.
enum class ReceiptPrintChoice { printed, savedOnly, cancelled };

// The system's printing, as the receipt print dialog needs it. The program implements it with Qt's printing; the
// lines are printed in a monospaced font, on as many pages as they need.
class ReceiptPrintBackend {
public:
    virtual ~ReceiptPrintBackend() = default;

    // Offers "Print receipt", "Save only" and "Cancel"; printing goes through the system's printer choice.
    // Fails with the reason when the chosen printer could not print.
    virtual QCoro::Task<ReceiptPrintChoice> printWithChoice(std::vector<std::string> lines) = 0;
    // Prints without asking, on the named printer or, for an empty name, the default one. Fails with the reason
    // ("Selected printer is not available: <name>") when nothing was printed.
    virtual QCoro::Task<void> printDirect(std::vector<std::string> lines, std::string printerName) = 0;
    // The printer the cashier picks, or nullopt when the choice is closed.
    virtual QCoro::Task<std::optional<std::string>> choosePrinter() = 0;
    // Gives up the call in flight: closes any window it opened, and the call then completes as cancelled.
    virtual void cancel() = 0;
};

}  // namespace pos
