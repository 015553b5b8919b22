/*
 * Encodes the receipt text with the options fixed at construction and passes the bytes to the
 * owned transport, whose errors reach the caller unchanged.
 */
#include "hardware/esc_pos_receipt_printer.h"

namespace pos {

EscPosReceiptPrinter::EscPosReceiptPrinter(std::unique_ptr<ReceiptTransport> transport, EscPosReceiptOptions options)
    : _transport(std::move(transport)), _options(std::move(options)) {}

QCoro::Task<void> EscPosReceiptPrinter::printReceipt(std::string jobId, std::string receiptText) {
    co_await _transport->send(buildEscPosReceiptBytes(receiptText, _options), "receipt_" + jobId);
}

}  // namespace pos
