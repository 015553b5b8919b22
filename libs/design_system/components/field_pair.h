#pragma once

#include <QWidget>

namespace pos {

// Two fields side by side with equal widths from `wideFrom` wide, else one above the other. Its height for a width
// is the height of the arrangement that width gets, so a form in a scroll area asks for the room it will take.
class FieldPair : public QWidget {
    Q_OBJECT
public:
    FieldPair(QWidget* first, QWidget* second, int wideFrom, int spacing, QWidget* parent = nullptr);
    // Empty, so the two are made with it as their parent and then set.
    FieldPair(int wideFrom, int spacing, QWidget* parent);
    void setFields(QWidget* first, QWidget* second);
    // Whether the width it was last given put the two side by side.
    bool isWide() const;
};

}  // namespace pos
