#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "data_local/store/snapshot_connection.h"
#include "providers/snapshot_worker.h"

class QObject;

namespace pos {

// One read at a time beside the screens, on a page reader. Once read, `arrived` gets the value on the answers'
// thread; a read dropped, replaced or cut short calls nothing, even when its answer was already queued. A failed
// read only ends: the next ask tries again.
class BesideRead {
public:
    BesideRead() = default;
    ~BesideRead() { _worker.reset(); }
    BesideRead(const BesideRead&) = delete;
    BesideRead& operator=(const BesideRead&) = delete;

    bool running() const { return _worker != nullptr; }

    void drop() {
        ++_round;
        _worker.reset();
    }

    template <class Read, class Arrived>
    void start(std::filesystem::path database, QObject* answers, Read read, Arrived arrived) {
        drop();
        auto job = [this, round = _round, read = std::move(read),
                    arrived = std::move(arrived)](SnapshotConnection& connection) -> std::function<void()> {
            auto value = connection.run(read);
            if (!value) return {};
            return [this, round, arrived, value = std::move(*value)]() mutable {
                if (round != _round) return;
                _worker.reset();  // done: its thread has returned or is about to
                arrived(std::move(value));
            };
        };
        _worker = std::make_unique<SnapshotWorker>(std::move(database), answers, std::move(job), [this, round = _round] {
            if (round == _round) _worker.reset();
        });
    }

private:
    std::uint64_t _round = 0;
    std::unique_ptr<SnapshotWorker> _worker;
};

}  // namespace pos
