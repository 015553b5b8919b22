/*
 * Each print or choose call is recorded first, then waits if told to hang, and finally ends as
 * cancelled, failed or answered, in that order of precedence. cancel() and release() wake waiting
 * calls through one shared signal, and a shared flag tells the calls which of the two it was.
 */
#include "test_support/fake_receipt_print_backend.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <stdexcept>

namespace pos::test {

FakeReceiptPrintBackend::~FakeReceiptPrintBackend() {
    // Calls released by cancel() resume through the event loop; let them end while this object still exists.
    QCoreApplication::sendPostedEvents(&_released);
}

QCoro::Task<bool> FakeReceiptPrintBackend::waitIfHanging() {
    if (!hang) co_return false;
    // The flag is read only after waking, so it reflects the latest cancel() or release().
    co_await qCoro(&_released, &CompletionSignal::fired);
    co_return _cancelled;
}

QCoro::Task<ReceiptPrintChoice> FakeReceiptPrintBackend::printWithChoice(std::vector<std::string> lines) {
    _calls.push_back({"choice", std::move(lines), {}});
    const bool cancelled = co_await waitIfHanging();
    // Checked before the failure, so a cancelled call does not throw even when a failure is set.
    if (cancelled) co_return ReceiptPrintChoice::cancelled;
    if (failure) throw std::runtime_error(*failure);
    co_return choice;
}

QCoro::Task<void> FakeReceiptPrintBackend::printDirect(std::vector<std::string> lines, std::string printerName) {
    _calls.push_back({"direct", std::move(lines), std::move(printerName)});
    const bool cancelled = co_await waitIfHanging();
    if (cancelled) co_return;
    if (failure) throw std::runtime_error(*failure);
}

QCoro::Task<std::optional<std::string>> FakeReceiptPrintBackend::choosePrinter() {
    _calls.push_back({"choose", {}, {}});
    const bool cancelled = co_await waitIfHanging();
    if (cancelled) co_return std::nullopt;
    if (failure) throw std::runtime_error(*failure);
    co_return chosenPrinter;
}

void FakeReceiptPrintBackend::cancel() {
    ++_cancels;
    // Set before firing, because the woken call reads it to learn its outcome.
    _cancelled = true;
    _released.fire();
}

void FakeReceiptPrintBackend::release() {
    _cancelled = false;
    _released.fire();
}

}  // namespace pos::test
