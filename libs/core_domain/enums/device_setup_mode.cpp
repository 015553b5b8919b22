/*
 * Converts the device setup mode to its name and reads it back from tolerant text. Each mode but
 * createNewShop has its full folded name in the alias table, so name() output survives a round
 * trip; createNewShop returns through the fallback.
 */
#include "core_domain/enums/device_setup_mode.h"

#include "core_domain/enums/folded_alias.h"

namespace pos {

std::string_view name(DeviceSetupMode value) {
    switch (value) {
        case DeviceSetupMode::createNewShop:
            return "createNewShop";
        case DeviceSetupMode::joinExistingShop:
            return "joinExistingShop";
        case DeviceSetupMode::recoverExistingShop:
            return "recoverExistingShop";
        case DeviceSetupMode::restoreBackup:
            return "restoreBackup";
        case DeviceSetupMode::importSetupPack:
            return "importSetupPack";
    }
    // Covers a number outside the enum and agrees with the parser's fallback.
    return "createNewShop";
}

std::string toString(DeviceSetupMode value) { return "DeviceSetupMode." + std::string(name(value)); }

DeviceSetupMode deviceSetupModeFromName(const std::optional<std::string>& text) {
    using M = DeviceSetupMode;
    // Whole words are compared, not prefixes: "Join shop" folds to "joinshop" and gives
    // joinExistingShop, but "joining" matches nothing and gives createNewShop. A new mode needs
    // its lower-cased name here, or its own stored name would read back as createNewShop.
    return fromFoldedAlias<M>(text,
                              {{"joinexistingshop", M::joinExistingShop},
                               {"join", M::joinExistingShop},
                               {"joinshop", M::joinExistingShop},
                               {"recoverexistingshop", M::recoverExistingShop},
                               {"recover", M::recoverExistingShop},
                               {"cloudrecovery", M::recoverExistingShop},
                               {"restorebackup", M::restoreBackup},
                               {"restore", M::restoreBackup},
                               {"importsetuppack", M::importSetupPack},
                               {"setuppack", M::importSetupPack},
                               {"importpack", M::importSetupPack}},
                              M::createNewShop);
}

}  // namespace pos
