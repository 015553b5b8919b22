#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace pos {

// A copyWith argument for a nullable field: omitted keeps the value, std::nullopt clears it, a value sets it.
template <class T>
class Clearable {
public:
    Clearable() = default;
    Clearable(std::nullopt_t) : _given(true) {}
    template <class U>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Clearable>) &&
                 (!std::is_same_v<std::decay_t<U>, std::nullopt_t>)
    Clearable(U&& value) : _given(true), _value(T(std::forward<U>(value))) {}
    Clearable(std::optional<T> value) : _given(true), _value(std::move(value)) {}

    bool given() const { return _given; }
    // The field's new value: the current one when omitted.
    std::optional<T> apply(const std::optional<T>& current) const { return _given ? _value : current; }

private:
    bool _given = false;
    std::optional<T> _value;
};

// copyWith helper for a field that may not be cleared: null keeps the current value.
template <class T>
T keepOr(const std::optional<T>& change, const T& current) {
    return change ? *change : current;
}

}  // namespace pos
