#include "test_support/fake_esc_pos_printer.h"

#include <QHostAddress>
#include <QTest>
#include <stdexcept>

#include "test_support/qt_application.h"

namespace pos::test {

FakeEscPosPrinter::FakeEscPosPrinter() {
    qtApplication();
    // The smallest accept queue, so that stallConnections() can fill it with a connection or two.
    _server.setListenBacklogSize(0);
    if (!_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake printer cannot listen");
    _port = _server.serverPort();
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] { acceptPending(); });
}

FakeEscPosPrinter::~FakeEscPosPrinter() {
    for (auto& filler : _fillers) filler->abort();
}

void FakeEscPosPrinter::acceptPending() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        if (!_reading) {
            socket->setReadBufferSize(1);  // Qt stops draining the system's buffer once it holds a byte
            continue;
        }
        auto bytes = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, bytes] {
            const QByteArray chunk = socket->readAll();
            bytes->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, bytes] {
            const QByteArray rest = socket->readAll();
            bytes->append(rest.constData(), static_cast<std::size_t>(rest.size()));
            _jobs.push_back(*bytes);
            socket->deleteLater();
        });
    }
}

void FakeEscPosPrinter::refuse() { _server.close(); }

void FakeEscPosPrinter::stallConnections() {
    _server.pauseAccepting();
    // Connect until one attempt no longer completes: the queue is then full and the system drops new attempts.
    for (int i = 0; i < 8; ++i) {
        auto filler = std::make_unique<QTcpSocket>();
        filler->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(_port));
        const bool connected = filler->waitForConnected(1000);
        if (!connected) {
            filler->abort();
            return;
        }
        _fillers.push_back(std::move(filler));
    }
    throw std::runtime_error("fake printer could not fill its accept queue");
}

void FakeEscPosPrinter::stallReading() { _reading = false; }

bool FakeEscPosPrinter::waitForJobs(std::size_t count) {
    return QTest::qWaitFor([&] { return _jobs.size() >= count; }, 10'000);
}

}  // namespace pos::test
