// A register process that replays its hotel queue once and exits, for the tests that kill a register in the
// middle of a replay. Arguments: database path, data-protection key path, cloud API base URL, tenant, store,
// branch and device ids. Exits 0 after the run, 1 when it failed, 2 when it ran past its bound.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/http_hotel_desktop_port.h"
#include "platform/data_protection.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"

namespace {

QCoro::Task<int> replay(pos::HotelOfflineWorkspaceService& service, pos::HotelDesktopBoundary boundary,
                        std::shared_ptr<pos::HotelDesktopPort> port) {
    try {
        co_await service.flush(boundary, port);
        co_return 0;
    } catch (const std::exception&) {
        co_return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 8) return 64;
    pos::SqliteLocalStore store(argv[1]);
    store.setDataProtector(std::make_shared<pos::platform::UserKeyDataProtector>(argv[2]));
    pos::PosRepository repository(store);
    pos::HotelOfflineWorkspaceService service(repository, pos::SystemClock::instance());
    pos::CloudHttpClient client("Hotel desktop service",
                                pos::CloudClientSettings{.baseUrl = QUrl(QString::fromUtf8(argv[3])),
                                                         .timeout = std::chrono::seconds(5),
                                                         .accessToken = [] { return std::string("device-token"); }});
    auto port = std::make_shared<pos::HttpHotelDesktopPort>(client);
    const pos::HotelDesktopBoundary boundary{
        .tenantId = argv[4], .storeId = argv[5], .branchId = argv[6], .deviceId = argv[7]};
    QTimer::singleShot(std::chrono::seconds(10), &app, [] { QCoreApplication::exit(2); });
    int code = -1;
    QCoro::connect(replay(service, boundary, port), &app, [&code](int result) {
        code = result;
        QCoreApplication::exit(result);
    });
    const int exitCode = code >= 0 ? code : app.exec();
    store.dispose();
    return exitCode;
}
