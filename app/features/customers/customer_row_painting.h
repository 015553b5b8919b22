#pragma once

#include <QRgb>

class QPainter;
class QStyleOptionViewItem;

namespace pos {

struct AppSemanticColors;

// The background of a customer list row (tinted while selected, else `fill`) with its divider underneath.
void paintCustomerRow(QPainter& painter, const QStyleOptionViewItem& option, QRgb AppSemanticColors::*fill);

}  // namespace pos
