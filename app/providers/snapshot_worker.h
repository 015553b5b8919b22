#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "data_local/store/snapshot_connection.h"

class QObject;

namespace pos {

// A long read for a screen, run on a thread of its own over a read-only connection of its own: `job` reads through
// the connection (SnapshotConnection::run) and works out what the screen shows there, and returns what is then
// called on `context`'s thread (nothing when its read was cut short). A job that throws has `failed` called
// instead. Nothing is called once the worker or the context is gone. Destroying the worker cuts the read short and
// joins the thread (elsewhere once its answer is queued: a thread's exit frees what its read held, several ms
// after a large one); a call already queued is still delivered while the context lives (the caller tells its
// workers apart).
class SnapshotWorker {
public:
    using Job = std::function<std::function<void()>(SnapshotConnection&)>;

    SnapshotWorker(std::filesystem::path database, QObject* context, Job job, std::function<void()> failed);
    ~SnapshotWorker();
    SnapshotWorker(const SnapshotWorker&) = delete;
    SnapshotWorker& operator=(const SnapshotWorker&) = delete;

    // Calls of every instance queued to their context's thread so far (tests wait for one to be queued).
    static int queuedAnswers() { return _queued.load(); }

private:
    void run(Job job, std::function<void()> failed);
    void deliver(std::function<void()> call);

    SnapshotConnection _connection;
    QObject* _context;
    std::mutex _lock;
    bool _stopped = false;
    bool _delivered = false;  // the answer is queued: the thread only has its own exit left
    std::thread _thread;  // last: started once the members above exist
    static inline std::atomic<int> _queued{0};
};

}  // namespace pos
