#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "core_domain/entities/sale.h"

class QWidget;

namespace pos {

// Until the receipts desk brings the receipt preview and printing: the committed sale's receipt number, total
// and change, closed with Close or Escape.
QCoro::Task<void> showReceiptPreviewPlaceholder(QWidget* parent, const Sale& sale, bool reprint);

}  // namespace pos
