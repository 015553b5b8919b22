/*
 * Converts the desktop edition to a name, a label and a code, and reads text back. The combined
 * edition is the default in both directions, so unrecognised text shows both workspaces and does
 * not hide one.
 */
#include "core_domain/enums/desktop_product_edition.h"

#include "core_domain/enums/folded_alias.h"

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
    using D = DesktopProductEdition;
    // posHotel needs no alias: "pos_hotel" folds to "poshotel", matches no entry and ends at the
    // fallback. The label "POS only" folds to "posonly" and gives pos.
    return fromFoldedAlias<D>(
        text, {{"pos", D::pos}, {"posonly", D::pos}, {"hotel", D::hotel}, {"hotelonly", D::hotel}}, D::posHotel);
}

}  // namespace pos
