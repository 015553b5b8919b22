#pragma once

#include <functional>
#include <optional>

#include <QByteArray>

#include "core_domain/json.h"
#include "data_remote/hotel/hotel_desktop_exception.h"

namespace pos::hotel_answer {

// The JSON document of a hotel answer: strict UTF-8 (else the transport's own failure is thrown), then blank text
// or text that is not JSON gives no document.
std::optional<JsonMap> decode(const QByteArray& body, const std::function<HotelDesktopException()>& malformedUtf8);

}  // namespace pos::hotel_answer
