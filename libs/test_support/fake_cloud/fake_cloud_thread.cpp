/*
 * Owns the thread the fake lives on, and creates, uses and destroys the fake there through
 * blocking calls to a context object moved to that thread.
 */
#include "test_support/fake_cloud/fake_cloud_thread.h"

#include <QMetaObject>

namespace pos::test {

FakeCloudThread::FakeCloudThread(const QHostAddress& address) : _context(std::make_unique<QObject>()) {
    _thread.setObjectName(QStringLiteral("fake cloud"));
    _context->moveToThread(&_thread);
    _thread.start();
    try {
        // Made on its thread: the server's sockets belong to the thread that makes them.
        _run([&] { _cloud = std::make_unique<FakeCloud>(address); });
    } catch (...) {
        // No destructor runs after a throwing constructor, and destroying a running QThread aborts
        // the program.
        _thread.quit();
        _thread.wait();
        throw;
    }
    _baseUrl = _cloud->baseUrl();
}

FakeCloudThread::~FakeCloudThread() {
    // Must come before quit(): with the event loop gone, this blocking call would never return.
    _run([&] { _cloud.reset(); });
    _thread.quit();
    _thread.wait();
}

void FakeCloudThread::_run(const std::function<void()>& work) {
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        _context.get(),
        [&] {
            // An exception must not unwind through Qt's event loop, so it is carried across.
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

}  // namespace pos::test
