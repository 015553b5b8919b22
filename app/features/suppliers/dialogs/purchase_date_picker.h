#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QString>
#include <optional>

class QCalendarWidget;
class QWidget;

namespace pos {

// A calendar in a dialog: "Choose" takes the selected day (so does Enter or a double click on a day), "Cancel" and
// Escape give nothing. The day opened at is held within the range offered.
struct PurchaseDateRequest {
    QString title;
    QDate initial;
    QDate first;
    QDate last;
};
QCoro::Task<std::optional<QDate>> pickPurchaseDate(QWidget* parent, PurchaseDateRequest request);

}  // namespace pos
