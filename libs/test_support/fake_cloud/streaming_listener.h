#pragma once

#include <QString>
#include <QTcpServer>
#include <map>

#include "test_support/fake_cloud/fake_cloud.h"

namespace pos::test {

// Hands each plain connection to the HTTP server, except one whose first request is a POST to a streamed path:
// that request is read here, its body straight into one buffer of its declared length, and answered on the same
// connection, which then closes.
class FakeCloud::StreamingListener : public QTcpServer {
public:
    explicit StreamingListener(FakeCloud& cloud) : _cloud(cloud) {}
    void streamBodiesOf(const QString& path, DigestStart digestStart) { _streamed[path] = std::move(digestStart); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void _read(QTcpSocket* socket);

    FakeCloud& _cloud;
    std::map<QString, DigestStart> _streamed;
};

}  // namespace pos::test
