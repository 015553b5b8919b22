#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pos {

// The products one connection wrote, newest last, so a screen holding the catalogue can re-read just those rows
// instead of the whole table. Only the latest writes are kept; a reader that fell further behind reads it all.
// A write that was rolled back stays listed: re-reading an unchanged row is harmless.
class CatalogueWriteLog {
public:
    static constexpr std::size_t kKept = 4096;

    // A place in one log; a mark of another log (a store opened again) reaches nothing.
    struct Mark {
        std::uint64_t log = 0;
        std::int64_t position = 0;
        bool operator==(const Mark&) const = default;
    };

    CatalogueWriteLog();
    void record(const std::string& productId);
    // Where the log stands now: pass it to since() later.
    Mark mark() const { return {_log, _end}; }
    // The products written after `mark`, each once, or nullopt when the log no longer reaches back that far.
    std::optional<std::vector<std::string>> since(const Mark& mark) const;

private:
    std::uint64_t _log;
    std::deque<std::string> _ids;
    std::int64_t _end = 0;  // writes recorded so far; the oldest kept one is number _end - _ids.size()
};

}  // namespace pos
