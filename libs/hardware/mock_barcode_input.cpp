/*
 * Closes the scan signal once by dropping every connection made to it.
 */
#include "hardware/mock_barcode_input.h"

namespace pos {

void MockBarcodeInput::dispose() {
    if (_disposed) return;
    _disposed = true;
    disconnect(this, &MockBarcodeInput::scanned, nullptr, nullptr);
}

}  // namespace pos
