/*
 * Encodes a receipt once and sends the same bytes through two transports in turn, the archive
 * first and the network second.
 */
#include "hardware/archiving_receipt_printer.h"

namespace pos {

ArchivingReceiptPrinter::ArchivingReceiptPrinter(std::unique_ptr<ReceiptTransport> archiveTransport,
                                                 std::unique_ptr<ReceiptTransport> networkTransport,
                                                 EscPosReceiptOptions options)
    : _archiveTransport(std::move(archiveTransport)),
      _networkTransport(std::move(networkTransport)),
      _options(std::move(options)) {}

QCoro::Task<void> ArchivingReceiptPrinter::printReceipt(std::string jobId, std::string receiptText) {
    // Lives in the coroutine's frame, so it stays valid across both awaits. Job 42 goes out as
    // "receipt_42_archive", then "receipt_42".
    const std::string bytes = buildEscPosReceiptBytes(receiptText, _options);
    co_await _archiveTransport->send(bytes, "receipt_" + jobId + "_archive");
    co_await _networkTransport->send(bytes, "receipt_" + jobId);
}

}  // namespace pos
