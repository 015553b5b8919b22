#pragma once

class QLineEdit;
class QWidget;

namespace pos {

// The Sell page tells the shell which of its inputs are the scan field and the product search field, so the
// keyboard wedge and the scan-focus keeper can tell them from every other input.
class SellPageSurface {
public:
    virtual ~SellPageSurface() = default;
    virtual QLineEdit* scanField() const = 0;
    virtual QWidget* searchField() const = 0;
};

}  // namespace pos
