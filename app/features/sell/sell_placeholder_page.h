#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "shell/shell_pages.h"

namespace pos {

class BarcodeInput;
class SearchInput;

// The Sell page until the sell screen arrives: the scan field and the product search field, so scanning and the
// keyboard work as they will, over a note that the basket is not available yet.
class SellPlaceholderPage : public QWidget, public SellPageSurface {
    Q_OBJECT
public:
    explicit SellPlaceholderPage(std::function<void(const std::string&)> handleBarcode, QWidget* parent = nullptr);

    QLineEdit* scanField() const override;
    QWidget* searchField() const override;
    BarcodeInput* scanInput() const { return _scan; }

private:
    BarcodeInput* _scan;
    SearchInput* _search;
};

}  // namespace pos
