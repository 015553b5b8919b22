#pragma once

#include <cstddef>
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

// Room for ".bin" and the atomic writer's temporary suffix inside the 255 bytes a file name may have.
inline constexpr std::size_t kMaxReceiptJobNameLength = 180;

// The job name trimmed, every character outside A-Z, a-z, 0-9, "_", "." and "-" replaced by "_"; "receipt" when
// nothing is left; a longer name than kMaxReceiptJobNameLength is cut and ended by "_" and 16 hex digits of its
// SHA-256.
std::string safeReceiptJobName(std::string_view jobName);

}  // namespace pos
