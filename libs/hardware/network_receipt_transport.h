#pragma once

#include <chrono>
#include <string>

#include "hardware/receipt_transport.h"

namespace pos {

// How long a receipt printer on the LAN may take to accept the connection.
inline constexpr std::chrono::milliseconds kReceiptPrinterConnectTimeout = std::chrono::seconds(3);
// How long a connected printer may stop taking bytes before the job fails (paper out, jammed): without it a
// stalled printer would hold the job forever.
inline constexpr std::chrono::milliseconds kReceiptPrinterWriteTimeout = std::chrono::seconds(10);

// Raw ESC/POS over TCP (port 9100 on most printers). The job name is not sent: printers take bytes only.
class NetworkReceiptTransport final : public ReceiptTransport {
public:
    // Throws ArgumentError for a blank host or a port outside 1..65535.
    NetworkReceiptTransport(std::string host, int port,
                            std::chrono::milliseconds connectTimeout = kReceiptPrinterConnectTimeout,
                            std::chrono::milliseconds writeTimeout = kReceiptPrinterWriteTimeout);

    QCoro::Task<void> send(std::string bytes, std::string jobName) override;

    const std::string& host() const { return _host; }
    int port() const { return _port; }

private:
    std::string describe() const;

    std::string _host;
    int _port;
    std::chrono::milliseconds _connectTimeout;
    std::chrono::milliseconds _writeTimeout;
};

}  // namespace pos
