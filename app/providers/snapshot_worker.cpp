#include "providers/snapshot_worker.h"

#include <QMetaObject>
#include <QObject>

#include "providers/drop_later.h"

namespace pos {

SnapshotWorker::SnapshotWorker(std::filesystem::path database, QObject* context, Job job,
                               std::function<void()> failed)
    : _connection(std::move(database)),
      _context(context),
      _thread(&SnapshotWorker::run, this, std::move(job), std::move(failed)) {}

SnapshotWorker::~SnapshotWorker() {
    bool delivered = false;
    {
        const std::lock_guard guard(_lock);
        _stopped = true;
        delivered = _delivered;
    }
    if (delivered) {
        // Past its answer the thread touches nothing of the worker; its exit returns its memory to the system
        // (glibc trims its arena), which a UI step need not wait for.
        struct Joined {
            explicit Joined(std::thread exiting) : thread(std::move(exiting)) {}
            ~Joined() { thread.join(); }
            std::thread thread;
        };
        dropLater(std::make_shared<const Joined>(std::move(_thread)));
        return;
    }
    _connection.cancel();
    _thread.join();
}

void SnapshotWorker::run(Job job, std::function<void()> failed) {
    std::function<void()> call;
    try {
        call = job(_connection);
    } catch (...) {
        call = std::move(failed);
    }
    deliver(std::move(call));
}

void SnapshotWorker::deliver(std::function<void()> call) {
    const std::lock_guard guard(_lock);
    if (_stopped || !call) return;
    QMetaObject::invokeMethod(_context, std::move(call), Qt::QueuedConnection);
    ++_queued;
    _delivered = true;
}

}  // namespace pos
