#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "hardware/receipt_transport.h"

namespace pos {

// Writes each job to "<directory>/<safe job name>.bin", replacing a file of the same name.
class FileReceiptTransport final : public ReceiptTransport {
public:
    explicit FileReceiptTransport(std::filesystem::path directory);

    QCoro::Task<void> send(std::string bytes, std::string jobName) override;
    // Where a job of that name is written.
    std::filesystem::path pathFor(std::string_view jobName) const;
    const std::filesystem::path& directory() const { return _directory; }

private:
    std::filesystem::path _directory;
};

// The job name trimmed, every character outside A-Z, a-z, 0-9, "_", "." and "-" replaced by "_"; "receipt" when
// nothing is left; bounded as platform::boundedFileStem bounds file names.
std::string safeReceiptJobName(std::string_view jobName);

}  // namespace pos
