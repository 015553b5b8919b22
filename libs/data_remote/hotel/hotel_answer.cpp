/*
 * Turns raw reply bytes into a parsed value. That value may be an array or a scalar, so callers
 * test is_object themselves.
 */
#include "data_remote/hotel/hotel_answer.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos::hotel_answer {

std::optional<JsonMap> decode(const QByteArray& body, const std::function<HotelDesktopException()>& malformedUtf8) {
    const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    // Stands outside the try, so the exception built by the caller leaves decode instead of
    // becoming nullopt.
    if (!text::isValidUtf8(bytes)) throw malformedUtf8();
    if (text::isBlank(bytes)) return std::nullopt;
    try {
        return json::parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pos::hotel_answer
