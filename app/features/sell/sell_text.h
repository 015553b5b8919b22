#pragma once

#include <QString>
#include <string>

#include "design_system/foundation/display_format.h"

namespace pos {

// Money typed at the till: at most nine digits, then optionally a point and at most two digits.
inline constexpr const char* kMoneyInputPattern = R"(^\d{0,9}(?:\.\d{0,2})?$)";

// "GHS 12.50"
QString ghs(double amount);
// "1 line", "3 lines"
QString counted(long long count, const QString& singular);

}  // namespace pos
