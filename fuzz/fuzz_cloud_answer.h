#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/json_text.h"
#include "data_remote/cloud_json_exchange.h"
#include "fuzz_check.h"

// What the cloud clients' answer targets share: an answer from fuzz bytes (a status selector, then the body) and
// the checks every reader's result passes.
namespace pos::fuzz {

inline cloud_json::Answer cloudAnswerOf(const std::uint8_t* data, std::size_t size) {
    static constexpr int kStatuses[] = {200, 201, 299, 400, 401, 403, 404, 409, 422, 500};
    return cloud_json::Answer{.status = size > 0 ? kStatuses[data[0] % std::size(kStatuses)] : 200,
                              .body = size > 0 ? std::string(textOf(data + 1, size - 1)) : std::string(),
                              .uri = "https://cloud.example.com/api/answer"};
}

// A text read from the answer is no longer than the answer (plus the words the reader adds).
inline void checkBounded(const std::string& text, const cloud_json::Answer& answer) {
    FUZZ_CHECK(text.size() <= answer.body.size() + 256);
}

// No token member of the archived answer, at any depth, holds anything but the redaction mark.
inline void checkRedacted(const JsonMap& value) {
    if (value.is_array()) {
        for (const JsonMap& element : value) checkRedacted(element);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const bool token = it.key() == "deviceSyncToken" || it.key() == "syncToken" ||
                           it.key() == "terminalSyncToken" || it.key() == "accessToken";
        if (token) {
            FUZZ_CHECK(it.value().is_null() || it.value() == "[redacted]");
        } else {
            checkRedacted(it.value());
        }
    }
}

inline void checkArchivedAnswer(const std::string& archived) {
    JsonMap parsed;
    try {
        parsed = json::parse(archived);
    } catch (const std::exception&) {
        return;
    }
    checkRedacted(parsed);
}

}  // namespace pos::fuzz
