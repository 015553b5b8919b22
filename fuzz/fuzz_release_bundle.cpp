// The check of an installed release against its bundle manifest ("nelbar_release_bundle.json"), which the hand-off
// and the program run before trusting a release: the bytes are that manifest in a release folder holding the
// executable "pos" and "lib/libpos.so". The check never throws, and passes only when the manifest names version
// 0.0.24 and declares exactly the files on disk, each with its own size and SHA-256, the executable among them.
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "fuzz_check.h"
#include "platform/file_digest.h"
#include "self_update/release_bundle.h"
#include "self_update/update_state.h"

using namespace pos;

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kFiles = {{"pos", "\x7f" "ELF the program"}, {"lib/libpos.so", "a library"}};

const fs::path& release() {
    static const fs::path made = [] {
        const fs::path folder = fuzz::newTemporaryFolder("fuzz_release_bundle") / "0.0.24";
        for (const auto& [path, bytes] : kFiles) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path, std::ios::binary) << bytes;
        }
        return folder;
    }();
    return made;
}

// The declared set is exactly the files on disk, with their sizes and digests.
bool declaresExactlyTheFiles(const JsonMap& bundle) {
    std::map<std::string, std::string> remaining = kFiles;
    for (const JsonMap& entry : bundle.at("files")) {
        const auto found = remaining.find(entry.at("path").get<std::string>());
        if (found == remaining.end()) return false;
        if (entry.at("size").get<std::int64_t>() != static_cast<std::int64_t>(found->second.size())) return false;
        if (entry.at("sha256").get<std::string>() != platform::sha256FileHex(release() / found->first)) return false;
        remaining.erase(found);
    }
    return remaining.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    std::ofstream(release() / update_state::kReleaseBundleFileName, std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    const std::optional<std::string> problem = releaseBundleProblem(release(), "0.0.24", "pos");
    if (problem) {
        FUZZ_CHECK(!problem->empty());
        return 0;
    }
    std::string text(input);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const JsonMap bundle = json::parse(text);
    FUZZ_CHECK(bundle.at("version") == "0.0.24");
    FUZZ_CHECK(declaresExactlyTheFiles(bundle));
    return 0;
}
