#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace pos {

// A token that stops one remote operation from outside: the coordinator cancels it when a task's lease is lost
// or its deadline passes. Clients check it between steps, and abort a request in flight from a listener.
// Single thread; cancelling cannot be undone.
class RemoteOperationCancellation {
public:
    using Listener = std::function<void(const std::exception_ptr& reason)>;
    using ListenerId = std::uint64_t;

    bool isCancelled() const { return _cancelled; }
    // Null until cancelled, and when cancelled without a reason.
    const std::exception_ptr& reason() const { return _reason; }

    // The first call stores the reason and runs each listener once, in the order they were added; a listener
    // that throws does not stop the others. Later calls do nothing.
    void cancel(std::exception_ptr reason = nullptr);
    // Throws RemoteOperationCancelledException with the stored reason once cancelled.
    void throwIfCancelled() const;

    // Once cancelled, the listener runs at once (errors swallowed) and is not kept. Waiting for cancellation is a
    // listener too.
    ListenerId addListener(Listener listener);
    // An id that is not registered is ignored.
    void removeListener(ListenerId id);
    std::size_t listenerCount() const { return _listeners.size(); }

private:
    bool _cancelled = false;
    std::exception_ptr _reason;
    ListenerId _nextId = 1;
    std::map<ListenerId, Listener> _listeners;
};

// The display text of an error value: what() of an exception, "Unknown error" for anything else.
std::string errorText(const std::exception_ptr& error);

// A remote operation stopped by its cancellation token. what(): "Remote operation was cancelled", followed by
// ": " and the reason's text when there is a reason.
class RemoteOperationCancelledException : public std::runtime_error {
public:
    explicit RemoteOperationCancelledException(std::exception_ptr reason = nullptr);
    const std::exception_ptr& reason() const { return _reason; }

private:
    std::exception_ptr _reason;
};

}  // namespace pos
