/*
 * Lays out a scan field and a product search field over an empty-state message, and passes each
 * submitted code to the handler given at construction. The search field is only shown and handed
 * out through searchField(); nothing here listens to it.
 */
#include "features/sell/sell_placeholder_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/search_input.h"

namespace pos {

SellPlaceholderPage::SellPlaceholderPage(std::function<void(const std::string&)> handleBarcode, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sellPage"));
    setAccessibleName(QStringLiteral("Sell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);
    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(12);
    _scan = new BarcodeInput(false, this);
    _search = new SearchInput(QStringLiteral("Search products"), QStringLiteral("Product search"), this);
    inputs->addWidget(_scan, 3);
    inputs->addWidget(_search, 2, Qt::AlignBottom);
    column->addLayout(inputs);
    // One part of the spare height goes above the message and two below, so it sits higher than
    // the middle.
    column->addStretch(1);
    column->addWidget(new EmptyStateView(AppIcon::cart, QStringLiteral("The basket is not available yet"),
                                         QStringLiteral("Scanned codes reach the register; the basket, payments and "
                                                        "receipts arrive with the sell screen.")),
                      0, Qt::AlignHCenter);
    column->addStretch(2);
    connect(_scan, &BarcodeInput::submitted, this,
            [this, handleBarcode = std::move(handleBarcode)](const QString& text) {
                // The code is copied before clear(), so emptying the field cannot touch it. The
                // field is ready for the next scan before the handler runs, and is emptied even
                // when no handler was given.
                const std::string code = text.toStdString();
                _scan->clear();
                if (handleBarcode) handleBarcode(code);
            });
}

QLineEdit* SellPlaceholderPage::scanField() const { return _scan->lineEdit(); }
QWidget* SellPlaceholderPage::searchField() const { return _search; }

}  // namespace pos
