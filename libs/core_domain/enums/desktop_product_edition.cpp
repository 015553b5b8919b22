#include "core_domain/enums/desktop_product_edition.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(DesktopProductEdition value) {
    switch (value) {
        case DesktopProductEdition::pos: return "pos";
        case DesktopProductEdition::hotel: return "hotel";
        case DesktopProductEdition::posHotel: return "posHotel";
    }
    return "posHotel";
}

std::string toString(DesktopProductEdition value) { return "DesktopProductEdition." + std::string(name(value)); }

std::string_view label(DesktopProductEdition value) {
    switch (value) {
        case DesktopProductEdition::pos: return "POS only";
        case DesktopProductEdition::hotel: return "Hotel only";
        case DesktopProductEdition::posHotel: return "POS + Hotel";
    }
    return "POS + Hotel";
}

std::string_view code(DesktopProductEdition value) {
    return value == DesktopProductEdition::posHotel ? "pos_hotel" : name(value);
}

DesktopProductEdition desktopProductEditionFromName(const std::optional<std::string>& text) {
    std::string folded;
    for (char c : text::asciiLower(text::trim(text.value_or("")))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folded += c;
    }
    if (folded == "pos" || folded == "posonly") return DesktopProductEdition::pos;
    if (folded == "hotel" || folded == "hotelonly") return DesktopProductEdition::hotel;
    return DesktopProductEdition::posHotel;
}

}  // namespace pos
