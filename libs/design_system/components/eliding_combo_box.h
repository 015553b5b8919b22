#pragma once

#include <QComboBox>

namespace pos {

// A drop-down whose chosen entry, when wider than the box, is cut with an ellipsis rather than clipped.
class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pos
