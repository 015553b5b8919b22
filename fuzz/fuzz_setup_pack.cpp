// A setup file or setup code a joining register reads: refused with the user's wording, or read and checked
// for joining; a pack that is read is written as a file and as a code and read back the same.
#include <optional>

#include <nlohmann/json.hpp>

#include "core_domain/entities/device_setup_pack.h"
#include "core_domain/errors.h"
#include "fuzz_check.h"
#include "test_support/fixed_clock.h"

using namespace pos;

namespace {

void checkReadPack(const DeviceSetupPack& pack) {
    const test::FixedClock clock(DateTime::utc(2024, 3, 1, 12));
    try {
        pack.validateForDeviceJoin(clock);
        pack.validateNoSecrets();
        pack.toJoinPayload();
    } catch (const StateError&) {
    }
    FUZZ_CHECK(DeviceSetupPack::fromJson(pack.toJson()).toMap() == pack.toMap());
    FUZZ_CHECK(DeviceSetupPack::fromSetupCode(pack.toSetupCode()).toMap() == pack.toMap());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    for (auto read : {&DeviceSetupPack::fromJoinSource, &DeviceSetupPack::fromJson, &DeviceSetupPack::fromSetupCode}) {
        std::optional<DeviceSetupPack> pack;
        try {
            pack = read(input);
        } catch (const StateError&) {
        } catch (const FormatException&) {
        }
        if (pack) checkReadPack(*pack);
    }
    return 0;
}
