#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/date_time_text.h"
#include "core_domain/value_objects/money.h"

// The one set of display forms the screens and a few file writers share: money (money::formatGhs), date-times
// and the spreadsheet guard.
namespace pos {

// A text of the core as a screen shows it.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A cell a spreadsheet could run as a formula gets a leading apostrophe; negative numbers stay numbers.
std::string spreadsheetSafeCsvValue(std::string_view value);

}  // namespace pos
