#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace pos {

// One copy of the program per computer: a listening socket on the loopback address that is never read and lives
// as long as the process. A second process finds the port taken.
class InstanceLock {
public:
    static constexpr quint16 kPort = 45679;

    enum class Result {
        acquired,
        // Another process (another copy, or anything else) listens on the port.
        heldElsewhere,
        // The socket could not be opened for another reason (no loopback, no permission).
        unavailable,
    };

    Result acquire(quint16 port = kPort);
    bool isHeld() const { return _server.isListening(); }

private:
    QTcpServer _server;
};

}  // namespace pos
