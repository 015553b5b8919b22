#pragma once

#include <cstdint>
#include <exception>

#include <QObject>

namespace pos {

// One replay run in progress, which later callers of the same scope wait on instead of starting their own.
class HotelFlushRun : public QObject {
    Q_OBJECT

public:
    bool done = false;
    std::int64_t delivered = 0;
    std::exception_ptr failure{};

    void finish() {
        done = true;
        emit finished();
    }

signals:
    void finished();
};

}  // namespace pos
