/*
 * Numbers product writes in a bounded queue and answers which ids came after a given mark.
 */
#include "data_local/ledgers/catalogue_write_log.h"

#include <algorithm>
#include <atomic>

namespace pos {

namespace {
std::atomic<std::uint64_t> logsMade{0};
}

CatalogueWriteLog::CatalogueWriteLog() : _log(++logsMade) {}

void CatalogueWriteLog::record(const std::string& productId) {
    if (_ids.size() == kKept) _ids.pop_front();
    _ids.push_back(productId);
    ++_end;
}

std::optional<std::vector<std::string>> CatalogueWriteLog::since(const Mark& mark) const {
    // With 5000 writes recorded and 4096 kept, oldest is 904: a mark at 904 still reaches every
    // later write, one at 903 gives nullopt.
    const std::int64_t oldest = _end - static_cast<std::int64_t>(_ids.size());
    if (mark.log != _log || mark.position < oldest || mark.position > _end) return std::nullopt;
    std::vector<std::string> ids(_ids.begin() + (mark.position - oldest), _ids.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace pos
