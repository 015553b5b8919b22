/*
 * Checks how desktop product edition names are read and written. The parser accepts loose
 * spellings and takes a null name as posHotel, while toString, code and label each return a
 * separate text form.
 */
#include <gtest/gtest.h>

#include "core_domain/enums/desktop_product_edition.h"

namespace pos {
namespace {

TEST(DesktopProductEditionTest, TolerantParserAndTextForms) {
    struct Case { std::optional<std::string> in; DesktopProductEdition out; };
    const Case cases[] = {
        {std::nullopt, DesktopProductEdition::posHotel}, {"POS only", DesktopProductEdition::pos},
        {"hotel", DesktopProductEdition::hotel},          {"Hotel-Only", DesktopProductEdition::hotel},
        {"pos_hotel", DesktopProductEdition::posHotel},   {"both", DesktopProductEdition::posHotel},
    };
    // A null input prints as "null", so a failing row can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(desktopProductEditionFromName(c.in), c.out) << c.in.value_or("null");
    EXPECT_EQ(toString(DesktopProductEdition::posHotel), "DesktopProductEdition.posHotel");
    EXPECT_EQ(code(DesktopProductEdition::posHotel), "pos_hotel");
    EXPECT_EQ(label(DesktopProductEdition::pos), "POS only");
}

}  // namespace
}  // namespace pos
