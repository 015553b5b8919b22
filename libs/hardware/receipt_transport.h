#pragma once

#include <QCoroTask>
#include <stdexcept>
#include <string>

namespace pos {

// Why a job did not reach its printer or file; the message names the printer or the file.
class ReceiptTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Delivers an encoded receipt job somewhere.
class ReceiptTransport {
public:
    virtual ~ReceiptTransport() = default;
    // Completes once the bytes are delivered; fails with ReceiptTransportError.
    virtual QCoro::Task<void> send(std::string bytes, std::string jobName) = 0;
};

}  // namespace pos
