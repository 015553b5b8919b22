#pragma once

#include <optional>
#include <string>

#include "data_remote/hotel/hotel_desktop_exception.h"
#include "test_support/run_task.h"

namespace pos::test {

// What a hotel port call fails with: its message and code, or "(no failure)" when it answers.
struct HotelFailure {
    std::string message;
    std::optional<std::string> code;
};

template <class T>
HotelFailure hotelFailureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const HotelDesktopException& failure) {
        return {failure.message(), failure.code()};
    }
    return {"(no failure)", std::nullopt};
}

}  // namespace pos::test
