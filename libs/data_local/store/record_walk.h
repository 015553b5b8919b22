#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pos {

// Finds records of a list by id while the rows of a child table are read in about the list's order: each id is
// looked for just after the last one found, and only then through an index of the list made on first need. The
// list must neither grow nor move while the walk lives.
template <class Record>
class RecordWalk {
public:
    explicit RecordWalk(const std::vector<Record>& records) : _records(records) {}

    std::optional<std::size_t> find(std::string_view id) {
        for (std::size_t i = _next; i < _records.size() && i < _next + 2; ++i) {
            if (_records[i].id == id) return found(i);
        }
        if (_byId.empty()) {
            _byId.reserve(_records.size());
            // The first of an id listed twice, as the walk would find it.
            for (std::size_t i = 0; i < _records.size(); ++i) _byId.try_emplace(_records[i].id, i);
        }
        const auto it = _byId.find(id);
        if (it == _byId.end()) return std::nullopt;
        return found(it->second);
    }

private:
    std::size_t found(std::size_t position) {
        _next = position + 1;
        return position;
    }

    const std::vector<Record>& _records;
    std::size_t _next = 0;
    std::unordered_map<std::string_view, std::size_t> _byId;
};

}  // namespace pos
