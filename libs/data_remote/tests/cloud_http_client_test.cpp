/*
 * Checks the cloud HTTP client by building requests and settings and inspecting them; the requests
 * are not sent. The tests cover which base URLs the transport check lets through, what requestFor
 * puts on a request, and which time-out and configured state CloudServicePorts::build gives each
 * port's client.
 */
#include "data_remote/cloud_http_client.h"

#include <QNetworkRequest>

#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_remote/cloud_service_ports.h"
#include "data_remote/cloud_url.h"
#include "test_support/state_error.h"

namespace pos {
namespace {

TEST(CloudUrl, HttpsEverywhereAndPlainHttpOnlyForThisComputer) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://cloud.example.com/pos/api", true},
        {"HTTPS://cloud.example.com", true},
        {"http://127.0.0.1:8080/pos/api", true},
        {"http://127.3.2.1/", true},
        {"http://localhost/pos/api", true},
        {"http://[::1]:9000/", true},
        {"http://cloud.example.com/pos/api", false},
        {"http://192.168.1.20/pos/api", false},
        {"http://localhost.example.com/", false},
        {"ftp://cloud.example.com/", false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(requireSecureCloudUrl(QUrl(c.url), "TOLSA_POS_BACKEND")) << c.url;
        } else {
            EXPECT_THROW(requireSecureCloudUrl(QUrl(c.url), "TOLSA_POS_BACKEND"), FormatException) << c.url;
        }
    }
}

TEST(CloudHttpClient, RefusesEveryRequestWithoutAConfiguredUrl) {
    // Only a time-out is given, so the missing base URL alone must make the client unconfigured.
    CloudHttpClient client("Cloud shop recovery", {.timeout = std::chrono::seconds(12)});
    EXPECT_FALSE(client.isConfigured());
    EXPECT_EQ(test::stateErrorOf([&] { client.requestFor("/sync/push"); }), "Cloud shop recovery is not configured.");
}

TEST(CloudHttpClient, RequestCarriesTheTimeOutHeadersAndTheCurrentToken) {
    // The spaces around the token must be gone from the header, which reads exactly "Bearer
    // device-token".
    std::string token = " device-token ";
    CloudHttpClient client("Hotel desktop service",
                           {.baseUrl = QUrl("https://cloud.example.com/pos/api/"),
                            .timeout = std::chrono::seconds(12),
                            .headers = {{"accept", "application/json"}},
                            .accessToken = [&] { return token; }});
    // The base ends in a slash and the path has none in front; the two must join with a single
    // slash.
    const QNetworkRequest request = client.requestFor("hotel/desktop/context");
    EXPECT_EQ(request.url().toString().toStdString(), "https://cloud.example.com/pos/api/hotel/desktop/context");
    EXPECT_EQ(request.transferTimeout(), 12'000);
    EXPECT_EQ(request.rawHeader("accept"), "application/json");
    EXPECT_EQ(request.rawHeader("authorization"), "Bearer device-token");
    // The callback reads this variable by reference, so the next request sees the change. A token
    // of spaces trims to nothing, and then the header is left out entirely.
    token = "  ";
    EXPECT_FALSE(client.requestFor("/x").hasRawHeader("authorization")) << "asked again at each request";
}

TEST(CloudServicePorts, EachClientHasItsOwnTimeOut) {
    const CloudServicePorts ports = CloudServicePorts::build({.backendBaseUrl = QUrl("https://cloud.example.com/pos/api"),
                                                              .tenantProvisioningKey = "key"});
    // One URL and one key configure every client in this table except the backup one, which must
    // stay unconfigured.
    const struct {
        const CloudHttpClient* client;
        int seconds;
        bool configured;
    } cases[] = {
        {&ports.tenantProvisioning->client(), 12, true},      {&ports.shopRecovery->client(), 12, true},
        {&ports.cloudBackup->client(), 45, false},            {&ports.duplicateOnlineResolution->client(), 15, true},
        {ports.supportSessionRedeemer.get(), 15, true},  {ports.supportSessionStatus.get(), 10, true},
        {ports.hotelDesktop.get(), 12, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.client->settings().timeout, std::chrono::seconds(c.seconds)) << c.client->name();
        EXPECT_EQ(c.client->isConfigured(), c.configured) << c.client->name();
    }
    // 4 MiB, that is 4 x 1024 x 1024 bytes.
    EXPECT_EQ(ports.hotelDesktop->settings().responseByteLimit, 4'194'304);
}

}  // namespace
}  // namespace pos
