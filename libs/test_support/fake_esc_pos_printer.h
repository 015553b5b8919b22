#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <string>
#include <vector>

namespace pos::test {

// A network receipt printer on 127.0.0.1 that keeps the bytes of every job. It can refuse connections, or take a
// connection and never read from it.
class FakeEscPosPrinter {
public:
    FakeEscPosPrinter();
    ~FakeEscPosPrinter();
    FakeEscPosPrinter(const FakeEscPosPrinter&) = delete;
    FakeEscPosPrinter& operator=(const FakeEscPosPrinter&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return _port; }

    // Closes the port: every later connection is refused.
    void refuse();
    // Accepts connections but never reads: a job larger than the system's buffers stops part way.
    void stallReading();

    // The bytes of each job whose connection has closed, in order.
    const std::vector<std::string>& jobs() const { return _jobs; }
    // Runs the event loop until that many jobs are complete; false when they do not come within 10 s.
    bool waitForJobs(std::size_t count);

private:
    void acceptPending();

    QTcpServer _server;
    int _port = 0;
    bool _reading = true;
    std::vector<std::string> _jobs;
};

}  // namespace pos::test
