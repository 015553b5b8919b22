/*
 * Carries a cancellation from the holder of the token to the work it must stop. The token is
 * marked and the reason stored before the listeners run, so a listener that reads the token or
 * adds another one already finds it cancelled. Work that polls the token gets the same reason
 * inside the thrown exception.
 */
#include "sync_engine/port/remote_operation_cancellation.h"

#include <utility>

namespace pos {

std::string errorText(const std::exception_ptr& error) {
    // The error must not be null, since rethrowing a null pointer is undefined; cancelledText
    // tests for that first.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

namespace {

void runSwallowingErrors(const RemoteOperationCancellation::Listener& listener, const std::exception_ptr& reason) {
    try {
        listener(reason);
    } catch (...) {
        // A failing listener must not keep the others from aborting their work.
    }
}

std::string cancelledText(const std::exception_ptr& reason) {
    const std::string text = "Remote operation was cancelled";
    return reason ? text + ": " + errorText(reason) : text;
}

}  // namespace

void RemoteOperationCancellation::cancel(std::exception_ptr reason) {
    if (_cancelled) return;
    _cancelled = true;
    _reason = std::move(reason);
    // The set is emptied first, so a listener that adds or removes listeners cannot disturb this round.
    std::map<ListenerId, Listener> listeners;
    listeners.swap(_listeners);
    for (const auto& [id, listener] : listeners) runSwallowingErrors(listener, _reason);
}

void RemoteOperationCancellation::throwIfCancelled() const {
    if (_cancelled) throw RemoteOperationCancelledException(_reason);
}

RemoteOperationCancellation::ListenerId RemoteOperationCancellation::addListener(Listener listener) {
    // The id is used up even when the listener runs at once, so removing it later finds nothing
    // and does no harm.
    const ListenerId id = _nextId++;
    if (_cancelled) {
        runSwallowingErrors(listener, _reason);
    } else {
        _listeners.emplace(id, std::move(listener));
    }
    return id;
}

void RemoteOperationCancellation::removeListener(ListenerId id) { _listeners.erase(id); }

RemoteOperationCancelledException::RemoteOperationCancelledException(std::exception_ptr reason)
    : std::runtime_error(cancelledText(reason)), _reason(std::move(reason)) {}

}  // namespace pos
