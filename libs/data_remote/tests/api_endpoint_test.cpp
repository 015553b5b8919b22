#include "data_remote/api_endpoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core_domain/errors.h"

namespace pos {
namespace {

std::string resolved(const char* base, const char* route, bool requestForm) {
    try {
        const QUrl url = requestForm ? resolveApiRequestUri(QUrl(base), route) : resolveApiEndpoint(QUrl(base), route);
        return url.toString(QUrl::FullyEncoded).toStdString();
    } catch (const FormatException& e) {
        return e.message();
    }
}

TEST(ApiEndpointTest, RoutesLandBelowTheLastApiSegmentOfTheBase) {
    const struct {
        const char* base;
        const char* route;
        bool requestForm;
        std::string expected;
    } cases[] = {
        {"https://h:8443/pos/api/version2", "/api/sync/push", true, "https://h:8443/pos/api/sync/push"},
        {"https://h", "/sync/push", false, "https://h/api/sync/push"},
        {"https://h/api", "/api//sync//push", false, "https://h/api/sync/push"},
        {"https://h/shop/api/version2/", "sync/push", false, "https://h/shop/api/sync/push"},
        {"https://h/shop", "/sync/push", false, "https://h/shop/api/sync/push"},
        {"https://user:secret@h/api", "/sync/push", false, "https://user:secret@h/api/sync/push"},
        {"https://h/api", "/sync/pull?tenantId=T%201&limit=200", true,
         "https://h/api/sync/pull?tenantId=T%201&limit=200"},
        {"https://h/api?v=1", "/sync/push", true, "https://h/api/sync/push?v=1"},
        {"https://h/api", "api", false, "API route must identify an endpoint below /api."},
        {"https://h/api", "  ", false, "API route must not be empty."},
        {"https://h/api", " ", true, "API request route must not be empty."},
        {"cloud.example.com", "/sync/push", false, "API base URI must be absolute."},
        {"https://h/api", "/sync/pull?limit=1", false, "API route must be a path without origin, query, or fragment."},
        {"https://h/api", "https://evil/x", false, "API route must be a path without origin, query, or fragment."},
        {"https://h/api", "/sync#top", false, "API route must be a path without origin, query, or fragment."},
        {"https://h/api", "//evil/x", true, "API request route must stay on the configured API origin."},
        {"https://h/api", "https://evil/x", true, "API request route must stay on the configured API origin."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolved(c.base, c.route, c.requestForm), c.expected) << c.base << " " << c.route;
    }
}

TEST(ApiEndpointTest, FailureTextsLeaveUserInfoOut) {
    EXPECT_EQ(uriForFailureText(QUrl("https://user:secret@api.example.com:8443/pos/api/sync/push?x=1")),
              "https://api.example.com:8443/pos/api/sync/push?x=1");
}

}  // namespace
}  // namespace pos
