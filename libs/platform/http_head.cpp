/*
 * Splits an HTTP head at line feeds; trimming removes the carriage returns.
 */
#include "platform/http_head.h"

#include <QList>

namespace pos::platform {

HttpHead splitHttpHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    HttpHead split{.firstLine = lines.value(0).trimmed(), .fields = {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon (-1) or no name (0). Only the first colon splits: "Host: a:80"
        // gives "Host" and "a:80".
        if (colon <= 0) continue;
        split.fields.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return split;
}

}  // namespace pos::platform
