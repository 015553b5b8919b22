#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <cstdint>

namespace pos::test {

// Sends raw request bytes on one loopback connection and reads until `answers` answers arrived or the server
// closed it (each wait bounded to 5 s): for requests an HTTP client would not send as they are.
QCoro::Task<QByteArray> rawHttpExchange(std::uint16_t port, QByteArray bytes, int answers);

}  // namespace pos::test
