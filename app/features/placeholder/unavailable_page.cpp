#include "features/placeholder/unavailable_page.h"

#include <QVBoxLayout>

#include "design_system/components/operational_state_view.h"

namespace pos {

UnavailablePage::UnavailablePage(const QString& title, QWidget* extra, QWidget* parent)
    : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("unavailablePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->addStretch(1);
    column->addWidget(
        new EmptyStateView(AppIcon::info, title + QStringLiteral(" is not available yet"),
                           QStringLiteral("This part of Nelbar POS arrives in a later update. Nothing stored on this "
                                          "register is affected.")),
        0, Qt::AlignHCenter);
    // The extra widget is optional; adding it to the layout makes it a child of this page.
    if (extra) {
        column->addSpacing(16);
        column->addWidget(extra, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    setAccessibleName(title);
}

}  // namespace pos
