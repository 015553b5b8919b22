// Sets up the sample shop of the demo data folder for `make demo`, which runs it before the program with the same
// TOLSA_POS_* variables. Exits 0 when the shop is set up (now or before), 1 when the preparation failed and 2 while
// the program runs.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <cstdio>

#include "app/id_counter_floor.h"
#include "app/instance_lock.h"
#include "config/app_config.h"
#include "platform/path_join.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/demo_shop_preparation.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pos::InstanceLock lock;
    if (lock.acquire() == pos::InstanceLock::Result::heldElsewhere) {
        std::fprintf(stderr, "POS already running: close it before preparing the demo shop.\n");
        return 2;
    }
    try {
        const pos::AppConfig& config = pos::AppConfig::current();
        config.validate();
        // Not even opened without sample data: a production folder is never touched.
        if (!config.allowsSampleData()) {
            std::fprintf(stderr, "Demo shop preparation needs TOLSA_POS_ENABLE_SAMPLE_DATA=1 outside production.\n");
            return 1;
        }
        config.ensureLocalDirectories();
        pos::persistIdCounterFloor(pos::platform::joinPath(config.supportDirectory(), pos::kIdCounterFloorFileName));
        pos::DemoPosController controller(pos::ControllerOptions{.config = &config});
        const pos::DemoShopPreparation result = QCoro::waitFor(pos::prepareDemoShop(controller));
        controller.dispose();
        const std::string folder = config.resolvedDataDirectory();
        using Outcome = pos::DemoShopPreparation::Outcome;
        switch (result.outcome) {
            case Outcome::prepared:
                std::printf("Demo shop set up in %s.\n", folder.c_str());
                break;
            case Outcome::alreadyPrepared:
                std::printf("Demo shop in %s is set up already.\n", folder.c_str());
                break;
            case Outcome::setUpOtherwise:
                std::printf(
                    "The shop in %s was set up another way, so some sample PINs may not sign in; remove the "
                    "folder for a fresh demo shop.\n",
                    folder.c_str());
                break;
            case Outcome::refused:
                std::fprintf(stderr, "Demo shop preparation failed: %s\n", result.reason.c_str());
                return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Demo shop preparation failed: %s\n", error.what());
        return 1;
    }
}
