#include "providers/snapshot_worker.h"

#include <QMetaObject>
#include <QObject>

namespace pos {

SnapshotWorker::SnapshotWorker(std::filesystem::path database, QObject* context, Job job,
                               std::function<void()> failed)
    : _connection(std::move(database)),
      _context(context),
      _thread(&SnapshotWorker::run, this, std::move(job), std::move(failed)) {}

SnapshotWorker::~SnapshotWorker() {
    {
        const std::lock_guard guard(_lock);
        _stopped = true;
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
}

}  // namespace pos
