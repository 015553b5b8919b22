#pragma once

#include <memory>

#include "hardware/esc_pos_receipt_encoder.h"
#include "hardware/receipt_printer.h"
#include "hardware/receipt_transport.h"

namespace pos {

// Encodes the receipt as ESC/POS and sends it as job "receipt_<job id>".
class EscPosReceiptPrinter final : public ReceiptPrinter {
public:
    EscPosReceiptPrinter(std::unique_ptr<ReceiptTransport> transport,
                         EscPosReceiptOptions options = kDefaultEscPosReceiptOptions);

    QCoro::Task<void> printReceipt(std::string jobId, std::string receiptText) override;
    const EscPosReceiptOptions& options() const { return _options; }

private:
    std::unique_ptr<ReceiptTransport> _transport;
    EscPosReceiptOptions _options;
};

}  // namespace pos
