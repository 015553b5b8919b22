#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/runtime_environment.h"
#include "platform/data_protection.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "shop_history.h"
#include "tests/controller_internals.h"

namespace pos::bench {

// The configuration of one register (tenant t1, store s1, branch b1, device d1) whose data, settings and
// documents all live under `folder`; `extra` adds variables (a backend, say).
inline AppConfig registerConfig(const std::filesystem::path& folder,
                                std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> variables{{"TOLSA_POS_DATA_DIR", (folder / "data").string()},
                                                               {"TOLSA_POS_TENANT_ID", "t1"},
                                                               {"TOLSA_POS_STORE_ID", "s1"},
                                                               {"TOLSA_POS_BRANCH_ID", "b1"},
                                                               {"TOLSA_POS_DEVICE_ID", "d1"}};
    for (auto& variable : extra) variables.push_back(std::move(variable));
    return AppConfig::fromEnvironment(RuntimeEnvironment(std::move(variables), (folder / "cwd").string(),
                                                         {.localAppData = (folder / "local").string(),
                                                          .appData = (folder / "roaming").string(),
                                                          .userProfile = (folder / "home").string(),
                                                          .documents = (folder / "documents").string()}));
}

// A controller over a copy of the cached shop of `products` products and `receipts` receipts, with the store
// profile onboarding leaves and, when given, an operator signed in. `prepare` changes the copy before the
// controller opens it. The copy is removed at the end.
struct ShopRegisterOptions {
    std::string folderName;
    int products = 200'000;
    std::int64_t receipts = 0;
    std::optional<UserAccount> signedIn{};
    std::vector<std::pair<std::string, std::string>> environment{};
    std::function<void(SqliteLocalStore&)> prepare{};
};

class ShopRegister {
public:
    explicit ShopRegister(ShopRegisterOptions options) : folder(options.folderName) {
        config = std::make_unique<AppConfig>(registerConfig(folder.path(), std::move(options.environment)));
        database = std::filesystem::path(config->resolvedDataDirectory()) / SqliteLocalStore::kDatabaseFileName;
        std::filesystem::create_directories(database.parent_path());
        std::filesystem::copy_file(cachedShop(options.products, options.receipts), database);
        if (options.prepare) {
            SqliteLocalStore store(database);
            options.prepare(store);
            store.checkpoint();
        }
        auto protector =
            std::make_shared<platform::UserKeyDataProtector>(folder.path() / "keys" / "data-protection.key");
        controller =
            std::make_unique<DemoPosController>(ControllerOptions{.config = config.get(), .dataProtector = protector});
        ControllerContext& ctx = context();
        if (options.signedIn) ControllerInternals::seatOperator(ctx, std::move(options.signedIn));
        saveBenchStoreProfile(*ctx.store, ctx.syncContext);
    }
    ~ShopRegister() { controller.reset(); }
    ShopRegister(const ShopRegister&) = delete;
    ShopRegister& operator=(const ShopRegister&) = delete;

    ControllerContext& context() const { return ControllerInternals::context(*controller); }

    BenchFolder folder;
    std::filesystem::path database;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<DemoPosController> controller;
};

}  // namespace pos::bench
