/*
 * Starts a till against a fake hotel cloud and moves it on and off line by giving or removing its
 * sync token; the wrappers run the hotel coroutines to completion, so tests can call them
 * synchronously.
 */
#include "hotel_fixture.h"

#include <nlohmann/json.hpp>

#include "providers/controller_context.h"
#include "test_support/run_task.h"

namespace pos::test {

// Members are built in declaration order: the cloud must exist first, because the till's settings
// take its address.
HotelFixture::HotelFixture()
    : _cloud(std::make_unique<FakeCloud>()),
      _till(std::make_unique<SellFixture>(Variables{{"TOLSA_POS_BACKEND", _cloud->baseUrl().toString().toStdString()}})) {
    goOnline();
    _cloud->hotel().desktopHotel = FakeCloud::hotelPolicyFor(boundary().toMap());
    _cloud->hotel().targets = JsonMap::array({FakeCloud::hotelTarget("folio-101", "101", "stay-101")});
}

void HotelFixture::goOffline() { _till->internals().terminalProfile.deviceSyncToken.reset(); }

void HotelFixture::goOnline() { _till->internals().terminalProfile.deviceSyncToken = "device-token"; }

HotelDesktopContext HotelFixture::refresh(bool publish) { return runTask(hotel().refreshHotelDesktopContext(publish)); }

JsonMap HotelFixture::request(const JsonMap& body, const std::string& path, const std::string& permission,
                              bool includeBoundary) {
    return runTask(hotel().requestHotelWorkspace(body, includeBoundary, path, permission, true));
}

}  // namespace pos::test
