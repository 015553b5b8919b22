/*
 * Cuts HTTP/1.x requests out of a growing byte buffer and turns answers into bytes. A request
 * passes through the request line, the headers and the declared length, and any doubt about where
 * it ends refuses it. The buffer and the caller's object change only when a whole request is
 * present, so a call that needs more bytes can be repeated once they have arrived.
 */
#include "sync_engine/lan/lan_http_request.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core_domain/text.h"

namespace pos {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty check is needed because all_of is true for an empty range. A blank before the colon of
// a header also fails here.
bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7f.
bool isTargetChar(char c) { return c > 0x20 && c < 0x7f; }

std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}

std::optional<std::size_t> contentLength(std::string_view value) {
    // Eighteen digits always fit a 64-bit size; from_chars reports overflow for a narrower one.
    // Signs, blanks and trailing text are refused, since the whole value must be consumed.
    if (value.empty() || value.size() > 18) return std::nullopt;
    std::size_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return parsed;
}

// A status outside the list still gives a complete status line, for example "503 Status".
const char* reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LanHttpRequestReader::Status LanHttpRequestReader::next(LanHttpRequest& out) {
    const std::size_t headEnd = _buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        // Bounds how much is buffered while the end of the head has not been seen.
        return _buffer.size() > kMaxHeadBytes ? Status::malformed : Status::needMore;
    }
    // Checked again because the end mark can arrive in the same bytes that pass the limit.
    if (headEnd > kMaxHeadBytes) return Status::malformed;
    const std::string_view head(_buffer.data(), headEnd);

    LanHttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    // Equal positions mean a single space, so a part is missing. With more than two spaces the
    // extras land in the target, where isTargetChar refuses them.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return Status::malformed;
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), isTargetChar)) {
        return Status::malformed;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return Status::malformed;
    request.method = std::string(method);
    request.target = std::string(target);
    request.path = std::string(target.substr(0, target.find('?')));
    request.keepAlive = version == "HTTP/1.1";

    std::optional<std::size_t> length;
    // lineEnd is the break before the next header. A request without headers has none and skips
    // the loop; the last header has none after it and ends it.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return Status::malformed;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimOws(line.substr(colon + 1));
        if (hasControl(value)) return Status::malformed;
        if (request.headers.size() >= kMaxHeaderCount) return Status::malformed;
        // The body is delimited by content-length alone, so another framing cannot be followed.
        if (text::equalsIgnoreAsciiCase(name, "transfer-encoding")) return Status::malformed;
        if (text::equalsIgnoreAsciiCase(name, "content-length")) {
            const std::optional<std::size_t> declared = contentLength(value);
            // A repeated length is accepted if it agrees: 5 and 5 pass, 5 and 6 do not.
            if (!declared || (length && *length != *declared)) return Status::malformed;
            length = declared;
        }
        if (text::equalsIgnoreAsciiCase(name, "connection")) {
            const std::string lowered = text::asciiLower(value);
            if (lowered.find("close") != std::string::npos) request.keepAlive = false;
            if (lowered.find("keep-alive") != std::string::npos && version == "HTTP/1.0") request.keepAlive = true;
        }
        request.headers.emplace_back(std::string(name), std::string(value));
    }
    const std::size_t bodyLength = length.value_or(0);
    // Decided from the head, before waiting for a body that would be refused anyway.
    if (bodyLength > kMaxBodyBytes) return Status::tooLarge;
    // The 4 is the blank-line mark: a head of 50 bytes and a body of 10 take 64.
    const std::size_t total = headEnd + 4 + bodyLength;
    if (_buffer.size() < total) return Status::needMore;
    request.body = _buffer.substr(headEnd + 4, bodyLength);
    // Bytes after this request stay for the next call. The views into the buffer end here, which
    // is why the request holds copies.
    _buffer.erase(0, total);
    out = std::move(request);
    return Status::ready;
}

std::string lanHttpAnswerBytes(const LanHttpAnswer& answer, bool keepAlive) {
    std::string bytes = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) bytes += name + ": " + value + "\r\n";
    // The length is counted from the body, in bytes, so the receiver can find the next answer on a
    // kept connection.
    bytes += "content-length: " + std::to_string(answer.body.size()) + "\r\n";
    bytes += keepAlive ? "connection: keep-alive\r\n\r\n" : "connection: close\r\n\r\n";
    bytes += answer.body;
    return bytes;
}

}  // namespace pos
