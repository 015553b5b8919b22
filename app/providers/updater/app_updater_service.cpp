#include "providers/updater/app_updater_service.h"

namespace pos {

AppUpdaterService::AppUpdaterService(const AppConfig&, QObject* parent) : QObject(parent) {}

QCoro::Task<void> AppUpdaterService::checkForUpdate(bool) { co_return; }

}  // namespace pos
