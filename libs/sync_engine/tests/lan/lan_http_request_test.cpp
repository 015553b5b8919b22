/*
 * Feeds raw bytes to a LanHttpRequestReader and checks what next() reports, then checks the bytes
 * lanHttpAnswerBytes writes. A reader keeps what append() gave it between calls, so a request can
 * arrive in pieces and a second one can wait behind the first. The refusal cases use a new reader
 * each, so no leftover bytes reach the next case.
 */
#include <gtest/gtest.h>

#include <string>

#include "sync_engine/lan/lan_http_request.h"

namespace pos {
namespace {

using Status = LanHttpRequestReader::Status;

TEST(LanHttpRequestReaderTest, ReadsPipelinedRequestsFedInPiecesAndKeepsRepeatedHeaders) {
    const std::string stream =
        "POST /api/sync/push HTTP/1.1\r\nHost: main\r\nX-Lan-Nonce: a\r\nx-lan-nonce: b\r\n"
        "Content-Length: 2\r\n\r\n{}"
        "GET /api/sync/pull?tenantId=t%201&x=~ HTTP/1.1\r\nConnection: close\r\n\r\n";
    LanHttpRequestReader reader;
    LanHttpRequest request;
    // These 40 bytes end right after "Host: main" (30 for the request line with its CRLF, 10 for
    // the header), so no prefix holds a complete head.
    for (char c : stream.substr(0, 40)) {
        reader.append(std::string(1, c));
        EXPECT_EQ(reader.next(request), Status::needMore);
    }
    reader.append(stream.substr(40));
    ASSERT_EQ(reader.next(request), Status::ready);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/sync/push");
    EXPECT_EQ(request.body, "{}");
    EXPECT_TRUE(request.keepAlive);
    // The two nonce headers differ in letter case alone, and both stay; merging them would give 3.
    EXPECT_EQ(request.headers.size(), 4u);
    EXPECT_EQ(request.headers[1], (std::pair<std::string, std::string>{"X-Lan-Nonce", "a"}));
    ASSERT_EQ(reader.next(request), Status::ready);
    EXPECT_EQ(request.target, "/api/sync/pull?tenantId=t%201&x=~");
    EXPECT_EQ(request.path, "/api/sync/pull");
    EXPECT_EQ(request.body, "");
    EXPECT_FALSE(request.keepAlive);
    EXPECT_EQ(reader.next(request), Status::needMore);
}

TEST(LanHttpRequestReaderTest, RefusesOversizedAndMalformedRequests) {
    // 2097152 is 2 * 1024 * 1024, the largest length let through. The declared length decides,
    // since no body bytes follow. The 20-digit length does not fit 64 bits and counts as
    // malformed, not tooLarge. The last case has no blank line, so head size has to end the wait.
    const struct {
        const char* name;
        std::string bytes;
        Status expected;
    } cases[] = {
        {"2 MiB body", "POST /a HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n", Status::needMore},
        {"2 MiB + 1 declared", "POST /a HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n", Status::tooLarge},
        {"huge length", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Status::malformed},
        {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Status::malformed},
        {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Status::malformed},
        {"no version", "GET /a\r\n\r\n", Status::malformed},
        {"HTTP/2", "GET /a HTTP/2\r\n\r\n", Status::malformed},
        {"absolute target", "GET http://x/a HTTP/1.1\r\n\r\n", Status::malformed},
        {"space in target", "GET /a b HTTP/1.1\r\n\r\n", Status::malformed},
        {"folded header", "GET /a HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Status::malformed},
        {"endless head", "GET /a HTTP/1.1\r\nA: " + std::string(20000, 'b'), Status::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanHttpRequestReader reader;
        reader.append(c.bytes);
        LanHttpRequest request;
        EXPECT_EQ(reader.next(request), c.expected);
    }
}

TEST(LanHttpRequestReaderTest, AnswersCarryTheirLengthAndConnectionState) {
    // The answer sets no length itself: content-length 2 is derived from the body, and the false
    // argument becomes "connection: close".
    const LanHttpAnswer answer{.status = 413, .headers = {{"cache-control", "no-store"}}, .body = "{}"};
    EXPECT_EQ(lanHttpAnswerBytes(answer, false),
              "HTTP/1.1 413 Payload Too Large\r\ncache-control: no-store\r\ncontent-length: 2\r\n"
              "connection: close\r\n\r\n{}");
}

}  // namespace
}  // namespace pos
