#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "data_local/store/snapshot_connection.h"
#include "providers/snapshot_worker.h"

class QObject;

namespace pos {

// Starts `worker` on `read(db)` beside the screens. Once read, the worker is reset and `arrived` gets the value on
// `answers`' thread; a read cut short calls nothing. A failed read only resets the worker: the next ask tries again.
template <class Read, class Arrived>
void readBeside(std::unique_ptr<SnapshotWorker>& worker, std::filesystem::path database, QObject* answers, Read read,
                Arrived arrived) {
    auto job = [&worker, read = std::move(read),
                arrived = std::move(arrived)](SnapshotConnection& connection) -> std::function<void()> {
        auto value = connection.run(read);
        if (!value) return {};
        return [&worker, arrived, value = std::move(*value)] {
            worker.reset();  // done: its thread has returned or is about to
            arrived(value);
        };
    };
    worker =
        std::make_unique<SnapshotWorker>(std::move(database), answers, std::move(job), [&worker] { worker.reset(); });
}

}  // namespace pos
