#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hardware/completion_signal.h"
#include "hardware/receipt_print_backend.h"

namespace pos::test {

// A print backend that records what it was asked and answers as the test sets.
class FakeReceiptPrintBackend final : public ReceiptPrintBackend {
public:
    struct Call {
        std::string kind;  // "choice", "direct" or "choose"
        std::vector<std::string> lines;
        std::string printerName;
    };

    ReceiptPrintChoice choice = ReceiptPrintChoice::printed;  // what the cashier does in the print window
    std::optional<std::string> failure;                       // thrown as the printer's error when set
    std::optional<std::string> chosenPrinter;                 // the answer of choosePrinter
    bool hang = false;                                        // calls wait until cancel()

    FakeReceiptPrintBackend() = default;
    ~FakeReceiptPrintBackend() override;

    QCoro::Task<ReceiptPrintChoice> printWithChoice(std::vector<std::string> lines) override;
    QCoro::Task<void> printDirect(std::vector<std::string> lines, std::string printerName) override;
    QCoro::Task<std::optional<std::string>> choosePrinter() override;
    void cancel() override;
    // Lets hanging calls go on as if the printer had answered now (with `failure` when set).
    void release();

    const std::vector<Call>& calls() const { return _calls; }
    int cancels() const { return _cancels; }

private:
    // True when the call was cancelled while hanging.
    QCoro::Task<bool> waitIfHanging();

    std::vector<Call> _calls;
    int _cancels = 0;
    bool _cancelled = false;
    CompletionSignal _released;
};

// Hands every call to a fake the test owns, for code that takes ownership of its backend (a receipt preview makes
// one per receipt); the fake and what it recorded outlive each preview.
class ForwardingPrintBackend final : public ReceiptPrintBackend {
public:
    explicit ForwardingPrintBackend(FakeReceiptPrintBackend& fake) : _fake(fake) {}

    QCoro::Task<ReceiptPrintChoice> printWithChoice(std::vector<std::string> lines) override {
        return _fake.printWithChoice(std::move(lines));
    }
    QCoro::Task<void> printDirect(std::vector<std::string> lines, std::string printerName) override {
        return _fake.printDirect(std::move(lines), std::move(printerName));
    }
    QCoro::Task<std::optional<std::string>> choosePrinter() override { return _fake.choosePrinter(); }
    void cancel() override { _fake.cancel(); }

private:
    FakeReceiptPrintBackend& _fake;
};

}  // namespace pos::test
