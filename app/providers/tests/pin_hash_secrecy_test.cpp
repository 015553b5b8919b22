#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <filesystem>

#include "auth/pin_hash.h"
#include "core_domain/crypto.h"
#include "data_local/repository/pos_repository.h"
#include "platform/atomic_file.h"
#include "providers/controller_context.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/protection/support_bundles.h"
#include "providers/sign_in/sign_in.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// The pieces of a stored PIN hash a reader could use: the whole text, and of the salted form its salt and digest.
std::vector<std::string> piecesOf(const std::string& hash) {
    std::vector<std::string> pieces = {hash};
    if (!hash.starts_with("$argon2id$")) return pieces;
    const std::size_t digest = hash.rfind('$');
    const std::size_t salt = hash.rfind('$', digest - 1);
    pieces.push_back(hash.substr(salt + 1, digest - salt - 1));
    pieces.push_back(hash.substr(digest + 1));
    return pieces;
}

// Every file below the folder, whole.
std::vector<std::pair<fs::path, std::string>> filesBelow(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::string>> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        files.emplace_back(entry.path(), platform::readWholeFile(entry.path()).value_or(""));
    }
    return files;
}

// Hashes of both forms (an upgraded one and one of older data) stay out of what the till writes for people to
// read or carry away: the support bundle, the device setup file, the logs and the audit trail.
TEST(PinHashSecrecy, NoHashReachesASupportBundleASetupFileALogOrTheAuditTrail) {
    test::RealShop shop;
    UserAccount older = shop.addStaffMember("Yaw Darko", UserRole::cashier, "8080");
    older.pinHash = crypto::sha256Hex("8080");
    shop.internals().repository->saveUser(older);
    shop.controller().signIn().refreshAuthService();
    shop.switchTo("8080");
    shop.controller().signIn().authenticateByPin("0000");
    shop.switchTo(test::RealShop::kOwnerPin);

    std::vector<std::string> secrets = {crypto::sha256Hex("8080")};
    for (const UserAccount& user : shop.controller().signIn().staffUsers()) {
        ASSERT_TRUE(user.pinHash) << user.id;
        for (std::string& piece : piecesOf(*user.pinHash)) secrets.push_back(std::move(piece));
    }
    ASSERT_GE(secrets.size(), 1u + 3 * 4);

    const fs::path out = fs::path(shop.config().resolvedDataDirectory()).parent_path() / "carried_away";
    QCoro::waitFor(shop.controller().supportBundles().exportSupportBundle((out / "bundle").string()));
    ASSERT_TRUE(shop.controller().supportBundles().lastSupportBundlePath()) << shop.controller().statusMessage();
    const std::optional<std::string> setupFile =
        QCoro::waitFor(shop.controller().shopJoining().exportDeviceSetupPackFile((out / "setup.json").string()));
    ASSERT_TRUE(setupFile) << shop.controller().statusMessage();
    std::string audit;
    for (const AuditEvent& event : shop.controller().auditEvents()) audit += event.detailJson.value_or("") + "\n";

    auto files = filesBelow(out);
    for (auto& file : filesBelow(shop.config().supportDirectory())) files.push_back(std::move(file));
    files.emplace_back("audit trail", audit);
    ASSERT_GE(files.size(), 3u);
    for (const auto& [path, bytes] : files) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << path << ": " << secret;
        }
    }
}

}  // namespace
}  // namespace pos
