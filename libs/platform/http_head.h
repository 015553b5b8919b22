#pragma once

#include <QByteArray>
#include <utility>
#include <vector>

namespace pos::platform {

// An HTTP/1.1 message head (without its empty last line) split into its first line, the request or status line,
// and its header fields, each name and value trimmed. Lines without a name are skipped.
struct HttpHead {
    QByteArray firstLine;
    std::vector<std::pair<QByteArray, QByteArray>> fields;
};

HttpHead splitHttpHead(const QByteArray& head);

}  // namespace pos::platform
