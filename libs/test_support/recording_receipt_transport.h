#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hardware/receipt_transport.h"

namespace pos::test {

// A transport that keeps each job it is given, or fails with the error the test sets.
class RecordingReceiptTransport final : public ReceiptTransport {
public:
    struct Job {
        std::string bytes;
        std::string jobName;
    };

    explicit RecordingReceiptTransport(std::vector<Job>* jobs, std::optional<std::string> failure = std::nullopt)
        : _jobs(jobs), _failure(std::move(failure)) {}

    QCoro::Task<void> send(std::string bytes, std::string jobName) override {
        if (_failure) throw ReceiptTransportError(*_failure);
        _jobs->push_back({std::move(bytes), std::move(jobName)});
        co_return;
    }

private:
    std::vector<Job>* _jobs;  // outlives the transport, which the printer owns
    std::optional<std::string> _failure;
};

}  // namespace pos::test
