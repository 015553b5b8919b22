/*
 * Shortens long names for messages.
 */
#include "design_system/foundation/message_name.h"

namespace pos {

QString nameForMessage(const QString& name) {
    if (name.size() <= kMessageNameLength) return name;
    // Leaves room for the ellipsis: a name of 61 becomes at most 59 characters plus it.
    qsizetype cut = kMessageNameLength - 1;
    if (name.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
    return name.left(cut).trimmed() + QChar(0x2026);
}

}  // namespace pos
