#pragma once

#include <memory>

namespace pos {

struct AppConfig;
class ReceiptPrinter;

// The printer used when the settings name no network printer: ESC/POS jobs written to the receipts folder, and
// with TOLSA_POS_USE_NETWORK_PRINTER also sent to the configured printer after an archive copy is kept.
std::unique_ptr<ReceiptPrinter> buildDefaultReceiptPrinter(const AppConfig& config);

}  // namespace pos
