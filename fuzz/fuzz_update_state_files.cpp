// The updater's state files as the program reads them at every start (the download state, the update status): the
// bytes are the file, or with a first byte 'B' the file is damaged and the bytes are its ".bak" copy. Any bytes read
// as one JSON object or as none, the damaged file is then replaced by its copy, and a manifest the download state
// holds never verifies: no one holding the fuzzer's bytes holds the release key, so nothing staged from a state
// file is acted on.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "fuzz_check.h"
#include "self_update/manifest_verifier.h"
#include "self_update/release_manifest.h"
#include "self_update/update_state.h"

using namespace pos;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHost = "updates.nelbar-pos.test";

const fs::path& folder() {
    static const fs::path made = fuzz::newTemporaryFolder("fuzz_update_state");
    return made;
}

// A keyring of one key that nobody signs with here, under the key id a manifest names.
std::string keyringFor(const std::string& keyId) {
    JsonMap keys = JsonMap::object();
    keys[keyId] = crypto::base64Encode(std::string(32, '\x07'));
    return crypto::base64Encode(json::compact(keys));
}

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::textOf(data, size);
    const fs::path state = folder() / update_state::kDownloadStateFileName;
    const fs::path backup = fs::path(state.native() + ".bak");
    std::error_code ignored;
    fs::remove(backup, ignored);
    const bool damaged = input.starts_with('B');
    if (damaged) {
        input.remove_prefix(1);
        write(state, "{damaged");
        write(backup, input);
    } else {
        write(state, input);
    }

    const std::optional<JsonMap> object = update_state::readJsonObjectWithRecovery(state);
    if (!object) return 0;
    FUZZ_CHECK(object->is_object());
    // What was read is what the file now holds.
    FUZZ_CHECK(update_state::readJsonObjectWithRecovery(state) == object);
    FUZZ_CHECK(!fs::exists(backup) || !damaged);

    const auto manifest = object->find("manifest");
    if (manifest == object->end() || !manifest->is_object()) return 0;
    try {
        const DesktopReleaseManifest read = DesktopReleaseManifest::fromJson(*manifest, kHost);
        bool verified = true;
        try {
            DesktopUpdateManifestVerifier(keyringFor(read.signingKeyId)).verify(read);
        } catch (const FormatException&) {
            verified = false;
        }
        FUZZ_CHECK(!verified);
    } catch (const FormatException&) {
    }
    return 0;
}
