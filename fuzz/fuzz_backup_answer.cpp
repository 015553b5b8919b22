// The backup exchange's reader of a whole answer (status line, head, and a body by length, chunks or close): any
// bytes give a whole answer with a final status and a body no longer than what came, or no answer at all.
#include <QByteArray>

#include "data_remote/streamed_exchange.h"
#include "fuzz_check.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool closed : {false, true}) {
        StreamedExchange::Outcome outcome;
        const StreamedExchange::AnswerState state = StreamedExchange::parseAnswer(bytes, closed, outcome);
        if (state == StreamedExchange::AnswerState::whole) {
            FUZZ_CHECK(outcome.status >= 200 && outcome.status <= 999);
            FUZZ_CHECK(outcome.body.size() <= bytes.size());
        } else {
            FUZZ_CHECK(outcome.status == 0);
        }
    }
    return 0;
}
