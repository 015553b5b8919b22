#pragma once

#include <QCoroTask>
#include <string>

namespace pos {

// Prints a finished receipt text.
class ReceiptPrinter {
public:
    virtual ~ReceiptPrinter() = default;
    // Completes once the job is delivered; fails with the transport's ReceiptTransportError.
    virtual QCoro::Task<void> printReceipt(std::string jobId, std::string receiptText) = 0;
};

}  // namespace pos
