#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/onboarding_join_payload.h"
#include "core_domain/enums/desktop_product_edition.h"
#include "core_domain/enums/device_setup_mode.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// What a second register needs to join an existing shop: made on the main register, valid for 24 hours, carried
// as a setup file (JSON) or a setup code ("CORVANSTEL-SETUP:" + base64url of the same JSON). The checksum
// catches damage and casual edits; it is not a signature.
struct DeviceSetupPack {
    static constexpr std::string_view kSetupCodePrefix = "CORVANSTEL-SETUP:";
    static constexpr std::int64_t kValiditySeconds = 24 * 60 * 60;

    std::string setupPackId{};
    std::string shopName{};
    std::string branchName{};
    std::string localTenantId{};
    std::string localStoreId{};
    std::string localBranchId{};
    // Role a joining device may take: "cashier".
    std::string allowedDeviceRole{};
    DateTime issuedAt{};
    DateTime expiresAt{};
    // Local id of the main register that made the pack.
    std::string issuerDeviceId{};
    DeviceSetupMode setupMode = DeviceSetupMode::joinExistingShop;
    // 8 lower-case hex digits of FNV-1a over the sorted map form (without the workspace, below).
    std::string integrityChecksum{};
    // The shop's workspace choice, so a joined register shows the same workspaces; absent in files made before it
    // was carried (the joined register then shows them all). Outside the checksum: registers that do not know
    // the key still accept the file, and a changed value alters no identity.
    std::optional<DesktopProductEdition> desktopProductEdition{};

    struct CreateArgs {
        std::string branchName{};
        std::optional<DesktopProductEdition> desktopProductEdition{};
        std::string issuerDeviceId{};
        std::string localBranchId{};
        std::string localStoreId{};
        std::string localTenantId{};
        std::string shopName{};
    };

    // A new pack issued now, read back through fromMap like an imported one.
    static DeviceSetupPack create(const CreateArgs& args, const Clock& clock = SystemClock::instance());
    // Readers; refusals are StateErrors with the wording shown to the user. fromMap and fromJson also throw
    // FormatException for malformed JSON or a value that is not text; fromSetupCode turns every failure after
    // its prefix into "Setup code could not be read. ...".
    static DeviceSetupPack fromMap(const JsonMap& map);
    static DeviceSetupPack fromJson(std::string_view text);
    static DeviceSetupPack fromSetupCode(std::string_view text);
    // A trimmed text starting with "{" is a setup file, anything else a setup code.
    static DeviceSetupPack fromJoinSource(std::string_view text);

    // All values are text; "desktopProductEdition" ("pos", "hotel", "pos_hotel") only when known, then
    // "integrityChecksum" last.
    JsonMap toMap(bool includeChecksum = true) const;
    // The setup file.
    std::string toJson() const;
    std::string toSetupCode() const;

    bool isExpired(const Clock& clock = SystemClock::instance()) const;
    void validateForDeviceJoin(const Clock& clock = SystemClock::instance()) const;
    // Refuses a pack whose map form has a key naming a private field (PIN, password, token, ...).
    void validateNoSecrets() const;
    OnboardingJoinPayload toJoinPayload() const;

    // FNV-1a (32-bit, over UTF-16 code units) of the entries sorted by key as "key=value" joined by "|".
    static std::string checksumFor(const JsonMap& mapWithoutChecksum);
    // "setup-" + branch slug + "-" + issue time in base-36 microseconds.
    static std::string buildSetupPackId(std::string_view localBranchId, const DateTime& issuedAt);
};

}  // namespace pos
