#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

enum class ReceiptPrintDialogStatus { printed, archived, cancelled, failed };

std::string_view name(ReceiptPrintDialogStatus value);

// The outcome of one print from the receipt preview.
struct ReceiptPrintDialogResult {
    ReceiptPrintDialogStatus status = ReceiptPrintDialogStatus::failed;
    std::string message;                     // the sentence the cashier reads
    std::optional<std::string> archivePath;  // the archive written by this call
    std::optional<std::string> detail;       // printer help, already redacted

    static ReceiptPrintDialogResult printed(std::string archivePath);
    static ReceiptPrintDialogResult archived(std::string archivePath);
    static ReceiptPrintDialogResult cancelled(std::string archivePath);
    static ReceiptPrintDialogResult failed(std::string message, std::optional<std::string> archivePath,
                                           std::optional<std::string> detail);

    bool operator==(const ReceiptPrintDialogResult&) const = default;
};

}  // namespace pos
