/*
 * Turns amounts and counts into display text.
 */
#include "features/sell/sell_text.h"

#include "design_system/foundation/display_format.h"

namespace pos {

QString ghs(double amount) { return QString::fromStdString(money::formatGhs(amount)); }


// Just the count 1 leaves out the "s", so zero reads "0 lines".
QString counted(long long count, const QString& singular) {
    return QString::number(count) + " " + singular + (count == 1 ? "" : "s");
}

}  // namespace pos
