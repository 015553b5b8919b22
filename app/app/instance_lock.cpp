#include "app/instance_lock.h"

namespace pos {

InstanceLock::Result InstanceLock::acquire(quint16 port) {
    if (_server.isListening()) return Result::acquired;
    if (_server.listen(QHostAddress(QHostAddress::LocalHost), port)) {
        // Nobody is served: connections simply wait until the process ends.
        _server.pauseAccepting();
        return Result::acquired;
    }
    return _server.serverError() == QAbstractSocket::AddressInUseError ? Result::heldElsewhere : Result::unavailable;
}

}  // namespace pos
