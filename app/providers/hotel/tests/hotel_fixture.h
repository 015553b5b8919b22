#pragma once

#include <memory>
#include <string>

#include "data_remote/hotel/hotel_records.h"
#include "providers/hotel/hotel_workspace.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"
#include "tests/sell_fixture.h"

namespace pos::test {

// A till whose cloud is a FakeCloud serving the hotel API for this register's boundary, with one open folio for
// room 101. The register's token lives in its terminal profile, so a test takes the register offline by taking
// the token away (a lost connection to the controller) and back online by giving it back.
class HotelFixture {
public:
    HotelFixture();

    SellFixture& till() { return *_till; }
    FakeCloud& cloud() { return *_cloud; }
    DemoPosController& controller() { return _till->controller(); }
    HotelWorkspace& hotel() { return controller().hotel(); }
    HotelDesktopBoundary boundary() { return hotel().activeHotelBoundary(); }
    // The cloud stops answering: its port is closed.
    void stopCloud() { _cloud.reset(); }
    void goOffline();
    void goOnline();

    HotelDesktopContext refresh(bool publish = true);
    JsonMap request(const JsonMap& body, const std::string& path, const std::string& permission,
                    bool includeBoundary = true);

private:
    QCoreApplication& _app = qtApplication();
    std::unique_ptr<FakeCloud> _cloud;
    std::unique_ptr<SellFixture> _till;
};

}  // namespace pos::test
