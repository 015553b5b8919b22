/*
 * Listens on a local port and gathers what each connection sends until it closes, when the bytes
 * become one job. Everything runs on Qt signals, so jobs arrive only while an event loop runs, as
 * it does inside waitForJobs().
 */
#include "test_support/fake_esc_pos_printer.h"

#include <QHostAddress>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "test_support/qt_application.h"

namespace pos::test {

FakeEscPosPrinter::FakeEscPosPrinter() {
    qtApplication();
    // Port 0 lets the system pick a free port, so several printers can run side by side.
    if (!_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake printer cannot listen");
    _port = _server.serverPort();
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] { acceptPending(); });
}

FakeEscPosPrinter::~FakeEscPosPrinter() = default;

void FakeEscPosPrinter::acceptPending() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        if (!_reading) {
            socket->setReadBufferSize(1);  // Qt stops draining the system's buffer once it holds a byte
            continue;
        }
        // Shared by both handlers below, so the buffer lives as long as the connection's lambdas.
        auto bytes = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, bytes] {
            const QByteArray chunk = socket->readAll();
            bytes->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, bytes] {
            // Picks up bytes still unread at the close, before the job is stored.
            const QByteArray rest = socket->readAll();
            bytes->append(rest.constData(), static_cast<std::size_t>(rest.size()));
            _jobs.push_back(*bytes);
            socket->deleteLater();
        });
    }
}

void FakeEscPosPrinter::refuse() { _server.close(); }

void FakeEscPosPrinter::stallReading() { _reading = false; }

bool FakeEscPosPrinter::waitForJobs(std::size_t count) {
    return QTest::qWaitFor([&] { return _jobs.size() >= count; }, 10'000);
}

}  // namespace pos::test
