#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pos {

// What a walk finds a record by: its id, or the record itself when the list is one of keys (row ids).
template <class Record>
std::string_view walkKey(const Record& record) {
    return record.id;
}
inline std::int64_t walkKey(std::int64_t key) { return key; }

// Finds records of a list by key while the rows of a child table are read in about the list's order: each key is
// looked for just after the last one found, and only then through an index of the list made on first need. The
// list must neither grow nor move while the walk lives.
template <class Record>
class RecordWalk {
public:
    using Key = decltype(walkKey(std::declval<const Record&>()));

    explicit RecordWalk(const std::vector<Record>& records) : _records(records) {}

    std::optional<std::size_t> find(Key key) {
        for (std::size_t i = _next; i < _records.size() && i < _next + 2; ++i) {
            if (walkKey(_records[i]) == key) return found(i);
        }
        if (_byKey.empty()) {
            _byKey.reserve(_records.size());
            // The first of a key listed twice, as the walk would find it.
            for (std::size_t i = 0; i < _records.size(); ++i) _byKey.try_emplace(walkKey(_records[i]), i);
        }
        const auto it = _byKey.find(key);
        if (it == _byKey.end()) return std::nullopt;
        return found(it->second);
    }

private:
    std::size_t found(std::size_t position) {
        _next = position + 1;
        return position;
    }

    const std::vector<Record>& _records;
    std::size_t _next = 0;
    std::unordered_map<Key, std::size_t> _byKey;
};

}  // namespace pos
