/*
 * Keeps one listener pointer per thread, which scopes set and put back like a stack and reports go
 * through.
 */
#include "data_local/store/open_progress.h"

#include <utility>

namespace pos {

namespace {

thread_local StoreOpenProgressListener* currentListener = nullptr;

}  // namespace

StoreOpenProgressScope::StoreOpenProgressScope(StoreOpenProgressListener listener)
    : _listener(std::move(listener)), _previous(currentListener) {
    currentListener = &_listener;
}

// Scopes must end in reverse order on the thread that made them, or the pointer outlives its
// listener.
StoreOpenProgressScope::~StoreOpenProgressScope() { currentListener = _previous; }

namespace store_open_progress {

void report(std::string_view step, std::int64_t done, std::int64_t total) {
    if (currentListener && *currentListener) (*currentListener)({.step = step, .done = done, .total = total});
}

bool listening() { return currentListener && *currentListener; }

}  // namespace store_open_progress

}  // namespace pos
