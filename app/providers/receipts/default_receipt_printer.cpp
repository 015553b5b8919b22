/*
 * Builds the default printer from the app config: a file transport on the receipts folder is
 * created either way, then handed over to an archiving printer together with a network transport,
 * or to a plain ESC/POS printer by itself.
 */
#include "providers/receipts/default_receipt_printer.h"

#include "config/app_config.h"
#include "hardware/archiving_receipt_printer.h"
#include "hardware/esc_pos_receipt_printer.h"
#include "hardware/file_receipt_transport.h"
#include "hardware/network_receipt_transport.h"

namespace pos {

std::unique_ptr<ReceiptPrinter> buildDefaultReceiptPrinter(const AppConfig& config) {
    auto archive = std::make_unique<FileReceiptTransport>(config.resolvedReceiptDirectory());
    if (config.useNetworkPrinter) {
        return std::make_unique<ArchivingReceiptPrinter>(
            std::move(archive), std::make_unique<NetworkReceiptTransport>(config.printerHost, config.printerPort));
    }
    return std::make_unique<EscPosReceiptPrinter>(std::move(archive));
}

}  // namespace pos
