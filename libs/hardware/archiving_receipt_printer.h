#pragma once

#include <memory>

#include "hardware/esc_pos_receipt_encoder.h"
#include "hardware/receipt_printer.h"
#include "hardware/receipt_transport.h"

namespace pos {

// Keeps a copy of every job ("receipt_<job id>_archive") before the printer is contacted, so a receipt survives a
// printer that is off; when the copy cannot be written nothing is printed.
class ArchivingReceiptPrinter final : public ReceiptPrinter {
public:
    // The archive transport is a FileReceiptTransport over the receipt folder, the network one a
    // NetworkReceiptTransport; both are taken as transports so that tests can fail either.
    ArchivingReceiptPrinter(std::unique_ptr<ReceiptTransport> archiveTransport,
                            std::unique_ptr<ReceiptTransport> networkTransport,
                            EscPosReceiptOptions options = kDefaultEscPosReceiptOptions);

    QCoro::Task<void> printReceipt(std::string jobId, std::string receiptText) override;
    const EscPosReceiptOptions& options() const { return _options; }

private:
    std::unique_ptr<ReceiptTransport> _archiveTransport;
    std::unique_ptr<ReceiptTransport> _networkTransport;
    EscPosReceiptOptions _options;
};

}  // namespace pos
