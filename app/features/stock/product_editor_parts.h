#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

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

// The 14 px round sample of a tile colour in front of its chip's label.
QIcon colorSwatch(const QString& color);
// The day of `date` as its own fields say it, YYYY-MM-DD, the year padded to four digits.
QString dateOnlyText(const DateTime& date);

}  // namespace pos::product_editor
