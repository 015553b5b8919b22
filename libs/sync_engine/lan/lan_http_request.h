#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pos {

using LanHttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP/1.1 request as received: the target exactly as sent, the headers in order (a repeated one stays
// repeated), the body bytes.
struct LanHttpRequest {
    std::string method{};
    std::string target{};
    // The target up to its "?".
    std::string path{};
    LanHttpHeaders headers{};
    std::string body{};
    // HTTP/1.1 unless "connection: close"; HTTP/1.0 only with "connection: keep-alive".
    bool keepAlive = true;
};

struct LanHttpAnswer {
    int status = 200;
    LanHttpHeaders headers{};
    std::string body{};
    // The request proved it came from a paired client: the server keeps room for its address.
    bool proven = false;
};

// Splits a byte stream into requests. Only Content-Length bodies are read (no chunked transfer); a declared
// length over the limit is refused before a byte of the body is read. After tooLarge or malformed the stream
// cannot be resynchronised: answer and close.
class LanHttpRequestReader {
public:
    enum class Status { needMore, ready, tooLarge, malformed };

    static constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
    static constexpr std::size_t kMaxHeaderCount = 100;

    void append(std::string_view bytes) { _buffer.append(bytes); }
    // Takes the next whole request from the buffer into `out` when one is there.
    Status next(LanHttpRequest& out);
    std::size_t buffered() const { return _buffer.size(); }

private:
    std::string _buffer;
};

// "HTTP/1.1 <status> <reason>" with the headers, content-length and connection header, then the body.
std::string lanHttpAnswerBytes(const LanHttpAnswer& answer, bool keepAlive);

}  // namespace pos
