/*
 * Delivers a receipt job by writing its bytes to a file instead of a device. The job name is
 * reduced to plain ASCII to form the file name, the folder is created when needed, and folder or
 * write errors leave send() as ReceiptTransportError.
 */
#include "hardware/file_receipt_transport.h"

#include <system_error>

#include "core_domain/text.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file_name.h"

namespace pos {
namespace fs = std::filesystem;

std::string safeReceiptJobName(std::string_view jobName) {
    const std::string trimmed = text::trim(jobName);
    std::string out;
    for (std::size_t i = 0; i < trimmed.size();) {
        const char32_t c = text::nextCodePoint(trimmed, i);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-';
        // Kept characters are all ASCII, so the cast loses nothing. Any other code point gives one
        // "_" whatever its byte length, and runs are not merged: "A/é 7" becomes "A___7".
        out += kept ? static_cast<char>(c) : '_';
    }
    // Job names carry record ids, which can run to hundreds of characters; a file name may not.
    return out.empty() ? "receipt" : platform::boundedFileStem(out);
}

FileReceiptTransport::FileReceiptTransport(fs::path directory) : _directory(std::move(directory)) {}

fs::path FileReceiptTransport::pathFor(std::string_view jobName) const {
    return _directory / (safeReceiptJobName(jobName) + ".bin");
}

QCoro::Task<void> FileReceiptTransport::send(std::string bytes, std::string jobName) {
    const fs::path path = pathFor(jobName);
    std::error_code error;
    fs::create_directories(_directory, error);
    if (error) throw ReceiptTransportError("Receipt folder could not be created: " + _directory.string());
    try {
        platform::writeFileAtomically(path, bytes);
    } catch (const std::exception&) {
        throw ReceiptTransportError("Receipt file could not be written: " + path.string());
    }
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

}  // namespace pos
