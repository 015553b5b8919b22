#pragma once

#include <QByteArray>
#include <QTcpSocket>

#include "test_support/fake_cloud/fake_cloud.h"

namespace pos::test {

// One answer written piece by piece, so every fault (a cut-off body, a closed connection) is written the same
// way on either kind of connection.
class FakeCloud::AnswerSink {
public:
    virtual ~AnswerSink() = default;
    virtual void statusLine(int status) = 0;
    virtual void header(const QByteArray& name, const QByteArray& value) = 0;
    // Ends the head, then the body.
    virtual void body(const QByteArray& bytes) = 0;
    // The same for a whole answer, which may go out in pieces as the connection drains.
    virtual void wholeBody(const QByteArray& bytes) { body(bytes); }
    // Null once the connection is gone.
    virtual QTcpSocket* socket() const = 0;
};

}  // namespace pos::test
