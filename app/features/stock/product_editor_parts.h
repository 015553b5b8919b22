#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

#include "core_domain/value_objects/date_time.h"

// Small pieces of the product editor's form.
namespace pos::product_editor {

inline constexpr int kPairSideBySideFrom = 560;

// The 24 px square sample of a tile colour, with a tick on it when chosen.
QIcon colorSwatch(const QString& color, bool chosen);
// The tile colours offered, in order: the colour text and the shade a person knows it by.
struct TileColor {
    QString color;
    QString shade;
};
const std::vector<TileColor>& tileColors();
// The day of `date` as its own fields say it, YYYY-MM-DD, the year padded to four digits.
QString dateOnlyText(const DateTime& date);

}  // namespace pos::product_editor
