#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/tax_component.h"
#include "core_domain/enums/tax_mode.h"
#include "core_domain/enums/tax_price_mode.h"

namespace pos {

// What the tax and discount card hands over; rates in percent.
struct DiscountTaxSettingsInput {
    double discountRate = 0;
    bool showTaxOnReceipts = true;
    std::vector<TaxComponent> taxComponents{};
    TaxMode taxMode = TaxMode::off;
    TaxPriceMode taxPriceMode = TaxPriceMode::inclusive;
    double taxRate = 0;
};

// What the automatic sync panel hands over; intervals in minutes.
struct SyncSettingsInput {
    int autoBackupIntervalMinutes = 30;
    bool autoSyncEnabled = true;
    int syncIntervalMinutes = 5;
};

// The profile editor's texts as typed, and the profile fingerprint taken when the editor opened.
struct StoreProfileInput {
    std::string address{};
    std::string email{};
    std::string expectedFingerprint{};
    std::string mobileMoneyNumber{};
    std::string name{};
    std::string phone{};
    std::string receiptFooter{};
    std::string taxDisplayName{};
    std::string taxRegistrationNumber{};
};

}  // namespace pos
