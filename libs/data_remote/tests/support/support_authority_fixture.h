/*
 * Gives support-session tests a fake cloud, the ports built on its address and a fixed clock, set
 * up to agree with each other. A test derives from the fixture, and redeemed() issues a credential
 * on the cloud, then runs the HTTP redeemer against it to get the principal. boundary() and
 * session() name the same tenant, organization, store, branch and device, so a test that wants a
 * mismatch changes one copy.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/value_objects/offline_support_pass.h"
#include "data_remote/cloud_service_ports.h"
#include "data_remote/support/session_redeemer.h"
#include "data_remote/support/session_status_port.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/fixed_clock.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"

namespace pos::test {

inline const QString kRedeemPath = QStringLiteral("/api/platform/support-sessions/redeem");
inline const QString kStatusPath = QStringLiteral("/api/platform/support-sessions/status");
inline const QString kEndPath = QStringLiteral("/api/platform/support-sessions/end");

// The support authority on this computer's own address (the only plain-HTTP host it accepts), the register's
// two support clients as the controller builds them, and a clock inside the issued session's window.
class SupportAuthorityTest : public ::testing::Test {
protected:
    // The inner parentheses make this one argument with a comma operator: qtApplication() runs
    // first, and only the address reaches FakeCloud.
    SupportAuthorityTest() : cloud((qtApplication(), QHostAddress(QHostAddress::LocalHost))) {
        ports = CloudServicePorts::build({.backendBaseUrl = cloud.baseUrl()});
        // 09:00 is five minutes after session() is issued and 55 minutes before it expires.
        clock.set(DateTime::utc(2024, 6, 1, 9));
    }

    static OfflineSupportPassBoundary boundary() {
        return {.tenantId = "tenant_adom",
                .organizationId = "org_adom",
                .storeId = "store_madina",
                .branchId = "branch_main",
                .deviceId = "device_till_1"};
    }

    // An active session for this register, issued 08:55 and ending 09:55.
    static JsonMap session() {
        JsonMap s = JsonMap::object();
        s["id"] = "sess_42";
        s["productCode"] = "POS_HOTEL";
        s["tenantId"] = "tenant_adom";
        s["organizationId"] = "org_adom";
        s["storeId"] = "store_madina";
        s["branchId"] = "branch_main";
        s["deviceId"] = "device_till_1";
        s["actorPlatformUserId"] = "platform_user_9";
        s["actorSuperadminUserId"] = nullptr;
        s["targetSupportDelegateUserId"] = "delegate_3";
        s["supportCaseId"] = "case_1201";
        s["reason"] = "Stuck sync queue after a power cut";
        s["permissionProfile"] = "ASSISTED_OPERATIONS";
        s["issuedAt"] = "2024-06-01T08:55:00.000Z";
        s["expiresAt"] = "2024-06-01T09:55:00.000Z";
        s["status"] = "ACTIVE";
        s["tokenFingerprint"] = "fp_0123456789abcdef";
        return s;
    }

    static JsonMap actor() {
        JsonMap a = JsonMap::object();
        a["displayName"] = "Kojo Asante";
        a["email"] = "kojo.asante@support.example";
        return a;
    }

    // The principal of a session redeemed through the fake.
    NelbarSupportSessionPrincipal redeemed(JsonMap issued = session()) {
        // The session is registered before the redeem call, because the credential comes from the
        // cloud that will be asked to honour it.
        const std::string credential = cloud.issueSupportCredential(std::move(issued), actor());
        HttpNelbarSupportSessionRedeemer redeemer(*ports.supportSessionRedeemer, clock);
        return runTask(redeemer.redeem(boundary(), credential));
    }

    // Declaration order matters: the cloud must exist before the constructor body reads its base
    // URL for the ports.
    FakeCloud cloud;
    CloudServicePorts ports;
    FixedClock clock;
};

// The failure's message, or "no failure".
template <class Exception, class Task>
std::string failureOf(Task task) {
    // Only the named exception type becomes text; another type escapes and fails the test.
    try {
        runTask(std::move(task));
    } catch (const Exception& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace pos::test
