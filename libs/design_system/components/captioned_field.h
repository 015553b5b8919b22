#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace pos {

// A caption above a form field (and an optional line under it); the caption is the field's buddy, so its
// mnemonic and screen readers lead to the field. Made first, the box is the parent its field is made with, so
// the field is styled once, in its place, rather than again when moved in.
class CaptionedField : public QWidget {
    Q_OBJECT
public:
    CaptionedField(const QString& caption, QWidget* parent);
    void setField(QWidget* field, QWidget* below = nullptr);

private:
    QVBoxLayout* _column;
};

// A box for a field made elsewhere: the field is moved into it.
QWidget* captionedField(const QString& caption, QWidget* field, QWidget* below = nullptr);

}  // namespace pos
