#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

#include "core_domain/value_objects/date_time.h"

class QBoxLayout;

// Small pieces of the product editor's form.
namespace pos::product_editor {

inline constexpr int kPairSideBySideFrom = 560;

// Two fields side by side with equal widths from kPairSideBySideFrom wide, else one above the other.
class FieldPair : public QWidget {
public:
    FieldPair(QWidget* first, QWidget* second);
    QBoxLayout* row() const { return _row; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _row;
};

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
