#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Which workspaces this desktop shows.
enum class DesktopProductEdition { pos, hotel, posHotel };

std::string_view name(DesktopProductEdition value);
// "DesktopProductEdition.posHotel"
std::string toString(DesktopProductEdition value);
std::string_view label(DesktopProductEdition value);
// "pos", "hotel", "pos_hotel"
std::string_view code(DesktopProductEdition value);
// Tolerant: folds the text to a-z0-9; "pos"/"posonly" and "hotel"/"hotelonly", anything else posHotel.
DesktopProductEdition desktopProductEditionFromName(const std::optional<std::string>& text);

}  // namespace pos
