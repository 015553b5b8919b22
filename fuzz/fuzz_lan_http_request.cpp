// The Main register's HTTP request reader: any byte stream, fed in any split, yields the same whole requests,
// never a body over the limit, and stops for good at a refusal.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sync_engine/lan/lan_http_request.h"

using namespace pos;

namespace {

using Status = LanHttpRequestReader::Status;

struct Outcome {
    std::vector<std::string> requests;
    Status last = Status::needMore;
};

Outcome readAll(std::string_view bytes, std::size_t split) {
    LanHttpRequestReader reader;
    Outcome outcome;
    for (std::size_t at = 0; at < bytes.size() && outcome.last == Status::needMore; at += split) {
        reader.append(bytes.substr(at, split));
        LanHttpRequest request;
        for (int i = 0; i < 1000; ++i) {
            outcome.last = reader.next(request);
            if (outcome.last != Status::ready) break;
            FUZZ_CHECK(request.body.size() <= LanHttpRequestReader::kMaxBodyBytes);
            FUZZ_CHECK(!request.target.empty() && request.target.front() == '/');
            FUZZ_CHECK(request.target.starts_with(request.path));
            FUZZ_CHECK(request.headers.size() <= LanHttpRequestReader::kMaxHeaderCount);
            outcome.requests.push_back(request.method + " " + request.target + "\n" + request.body);
            outcome.last = Status::needMore;
        }
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::textOf(data, size);
    const Outcome whole = readAll(bytes, bytes.size() + 1);
    const Outcome pieces = readAll(bytes, 7);
    FUZZ_CHECK(whole.requests == pieces.requests);
    FUZZ_CHECK(whole.last == pieces.last);
    return 0;
}
