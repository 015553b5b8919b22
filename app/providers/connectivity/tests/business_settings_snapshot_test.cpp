/*
 * Feeds business settings snapshots to Connectivity through one helper that turns a refusal into
 * its message. Each test starts from the same valid snapshot, made for the fixture's own scope,
 * and changes what it is about. Together they pin down three things: a broken rule changes
 * nothing, a revision is applied once and not replaced by an older one, and the fingerprint that
 * tells equal content from different content depends on the order of members.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// Active by default, which matters to the total: the rates of inactive components are not added to
// the effective tax rate.
JsonMap component(const std::string& code, double rate, bool active = true) {
    return JsonMap{{"code", code}, {"label", "Levy " + code}, {"ratePercent", rate}, {"isActive", active}};
}

// A valid snapshot for the fixture's scope.
JsonMap snapshotFor(const SyncContext& scope, std::int64_t revision = 5) {
    // The ids come from the given scope so that the boundary check passes. The active rates add up
    // to 17.5, well under the limit of 100, and members are inserted in the order the fingerprint
    // test relies on.
    JsonMap snapshot = JsonMap::object();
    snapshot["schemaVersion"] = 1;
    snapshot["tenantId"] = scope.tenantId;
    snapshot["storeId"] = scope.storeId;
    snapshot["branchId"] = scope.branchId;
    snapshot["revision"] = revision;
    snapshot["business"] = JsonMap{{"storeName", "Nkrumah Circle Mart"},
                                   {"branchName", "Circle"},
                                   {"phone", "+233 30 222 0000"},
                                   {"address", "4 Ring Road\nAccra"},
                                   {"currencyCode", "GHS"}};
    snapshot["receipt"] = JsonMap{{"footer", "Medaase!"}, {"showTaxOnReceipts", false}};
    snapshot["tax"] = JsonMap{{"mode", "ghana"},
                              {"priceMode", "exclusive"},
                              {"defaultRatePercent", 15},
                              {"components", JsonMap::array({component("VAT", 15), component("NHIL", 2.5)})}};
    return snapshot;
}

// Gives the refusal's message, or an empty text when nothing was thrown. An ignored older revision
// also gives an empty text, so a caller that needs to know whether the snapshot was applied has to
// look at the stored values. An exception of another type is not caught and fails the test.
std::string refusal(Connectivity& connectivity, const JsonMap& snapshot) {
    try {
        connectivity.applyRemoteBusinessSettingsSnapshot(snapshot);
        return "";
    } catch (const StateError& error) {
        return error.message();
    } catch (const FormatException& error) {
        return error.message();
    }
}

TEST(BusinessSettingsSnapshot, RefusesWhatBreaksARuleAndChangesNothing) {
    ControllerFixture fixture;
    Connectivity& connectivity = fixture.controller().connectivity();
    const SyncContext scope = fixture.controller().syncContext();
    // A copy, not a reference, so that it still holds the old values when it is compared at the
    // end.
    const StoreProfile before = fixture.controller().storeProfile();
    // Thirteen components at 1 percent come to 13 in total, so it is their number and not their
    // rate that is refused.
    const auto components = [](int count) {
        JsonMap list = JsonMap::array();
        for (int i = 0; i < count; ++i) list.push_back(component("L" + std::to_string(i), 1));
        return list;
    };
    struct Case {
        std::string name;
        std::function<void(JsonMap&)> change;
        std::string message;
    };
    // Each case breaks a single rule, and the exact message shows which check stopped it. Some are
    // near misses: 5.0 is a whole number but not an integer in JSON, "vat" and "VAT" count as the
    // same code, "Generic" fails on its capital letter, and active rates of 100 and 0.5 pass one
    // by one but not as a sum.
    const std::vector<Case> cases = {
        {"another branch", [](JsonMap& s) { s["branchId"] = "branch_tema"; },
         "Business settings response crossed the active tenant/store/branch boundary."},
        {"schema 2", [](JsonMap& s) { s["schemaVersion"] = 2; }, "Business settings schema is unsupported."},
        {"revision 5.0", [](JsonMap& s) { s["revision"] = 5.0; }, "Business settings revision is invalid."},
        {"13 components", [&](JsonMap& s) { s["tax"]["components"] = components(13); },
         "Business tax components are invalid."},
        {"vat and VAT", [](JsonMap& s) { s["tax"]["components"] = JsonMap::array({component("vat", 1), component("VAT", 1)}); },
         "Business tax component code is invalid."},
        {"code with a leading hyphen", [](JsonMap& s) { s["tax"]["components"] = JsonMap::array({component("-VAT", 1)}); },
         "Business tax component code is invalid."},
        {"mode Generic", [](JsonMap& s) { s["tax"]["mode"] = "Generic"; }, "Business tax mode is invalid."},
        {"active rates of 100.5",
         [](JsonMap& s) { s["tax"]["components"] = JsonMap::array({component("VAT", 100), component("NHIL", 0.5)}); },
         "Effective business tax rate is invalid."},
        {"store name with a trailing space", [](JsonMap& s) { s["business"]["storeName"] = "Circle Mart "; },
         "Business settings storeName contains unsafe text."},
        {"no store name", [](JsonMap& s) { s["business"].erase("storeName"); },
         "Business settings storeName is missing."},
        {"bad e-mail", [](JsonMap& s) { s["business"]["email"] = "owner@circle"; }, "Business settings email is invalid."},
        {"no receipt object", [](JsonMap& s) { s.erase("receipt"); }, "Business settings receipt object is missing."},
        {"tax visibility as text", [](JsonMap& s) { s["receipt"]["showTaxOnReceipts"] = "no"; },
         "Receipt tax visibility is invalid."},
        {"rate above 100", [](JsonMap& s) { s["tax"]["defaultRatePercent"] = 101; },
         "Business settings default tax rate is invalid."},
        {"custom without components", [](JsonMap& s) {
             // The mode has to change too, because the base snapshot uses ghana and the message is
             // about a selected mode that lacks its components.
             s["tax"]["mode"] = "custom";
             s["tax"]["components"] = JsonMap::array();
         }, "Selected business tax mode needs components."},
        {"unreadable time", [](JsonMap& s) { s["updatedAt"] = "yesterday"; }, "Business settings timestamp is invalid."},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for each case, so that an earlier change cannot cause a later refusal.
        JsonMap snapshot = snapshotFor(scope);
        c.change(snapshot);
        EXPECT_EQ(refusal(connectivity, snapshot), c.message) << c.name;
    }
    // Checked once after all the refusals: a case that wrote part of its snapshot into the profile
    // before failing would show up here. The revision stays at -1 as long as no snapshot has been
    // applied.
    EXPECT_EQ(fixture.controller().storeProfile().toMap(), before.toMap());
    EXPECT_EQ(connectivity.businessSettingsRevision(), -1);
}

TEST(BusinessSettingsSnapshot, AppliesNewerRevisionsOnlyWithoutATaskOrAudit) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    Connectivity& connectivity = controller.connectivity();
    const SyncContext scope = controller.syncContext();
    // Values from before the snapshot. The fixture may already hold audit events and tasks, so the
    // test compares with these counts and not with zero.
    const std::string currency = controller.storeProfile().currencyCode;
    const std::size_t audits = controller.auditEvents().size();
    const std::int64_t tasks = connectivity.liveSyncTaskCounts().all;

    JsonMap snapshot = snapshotFor(scope);
    JsonMap twelve = JsonMap::array();
    // Both limits are met exactly. Twelve components are allowed where thirteen are not, and the
    // two active ones at 50 make 100. The ten inactive ones would bring the total to 110 if they
    // were counted.
    for (int i = 0; i < 12; ++i) twelve.push_back(component("L" + std::to_string(i), i < 2 ? 50 : 1, i < 2));
    snapshot["tax"]["components"] = twelve;
    // Two optional members are left out and treated differently: a missing currency keeps the
    // register's current one, while a missing phone leaves the profile without a phone.
    snapshot["business"].erase("currencyCode");
    snapshot["business"].erase("phone");
    EXPECT_EQ(refusal(connectivity, snapshot), "");
    EXPECT_EQ(controller.storeProfile().name, "Nkrumah Circle Mart");
    EXPECT_EQ(controller.storeProfile().address, "4 Ring Road\nAccra");
    EXPECT_EQ(controller.storeProfile().phone, std::nullopt);
    EXPECT_EQ(controller.storeProfile().currencyCode, currency);
    const SystemSettings& settings = controller.backOffice().systemSettings();
    EXPECT_EQ(settings.taxMode, TaxMode::ghana);
    EXPECT_EQ(settings.taxComponents.size(), 12u);
    EXPECT_FALSE(settings.showTaxOnReceipts);
    EXPECT_EQ(connectivity.businessSettingsRevision(), 5);
    // Settings that came from outside are not a local action, so they add no audit event and queue
    // nothing to be sent out again.
    EXPECT_EQ(controller.auditEvents().size(), audits);
    EXPECT_EQ(connectivity.liveSyncTaskCounts().all, tasks);
    // Stored, not only held.
    fixture.restart();
    EXPECT_EQ(fixture.controller().storeProfile().name, "Nkrumah Circle Mart");
    Connectivity& restarted = fixture.controller().connectivity();

    // After a restart any valid revision applies; then 5 again with the same content is nothing, with another
    // footer a refusal, and 4 is ignored.
    JsonMap again = snapshotFor(scope, 5);
    // This content has two tax components where the stored revision 5 had twelve, yet it is
    // accepted: the comparison with earlier content does not reach back over the restart. The
    // second call is the repeat that changes nothing.
    EXPECT_EQ(refusal(restarted, again), "");
    EXPECT_EQ(refusal(restarted, again), "");
    JsonMap otherFooter = again;
    otherFooter["receipt"]["footer"] = "Come again";
    EXPECT_EQ(refusal(restarted, otherFooter), "Business settings revision was reused with different content.");
    JsonMap older = snapshotFor(scope, 4);
    older["business"]["storeName"] = "Old Name";
    // An older revision is ignored without an error, so the name and footer below are what prove
    // that it was not applied.
    EXPECT_EQ(refusal(restarted, older), "");
    EXPECT_EQ(fixture.controller().storeProfile().name, "Nkrumah Circle Mart");
    EXPECT_EQ(fixture.controller().storeProfile().receiptFooter, "Medaase!");
}

TEST(BusinessSettingsSnapshot, TheFingerprintKeepsTheReceivedMemberOrder) {
    ControllerFixture fixture;
    Connectivity& connectivity = fixture.controller().connectivity();
    const JsonMap snapshot = snapshotFor(fixture.controller().syncContext());
    ASSERT_EQ(refusal(connectivity, snapshot), "");
    // The fingerprint is an optional that is read without a check, which is why the snapshot must
    // have been accepted first.
    const std::string& print = *connectivity.businessSettingsFingerprint();
    EXPECT_TRUE(print.starts_with("{\"tenantId\":")) << print;
    // Sorted keys would put branchName before storeName and address before phone, so these two
    // comparisons fail if the members are ever reordered.
    EXPECT_LT(print.find("\"storeName\""), print.find("\"branchName\""));
    EXPECT_LT(print.find("\"phone\""), print.find("\"address\""));
    // The same members in another order are other content under the same revision.
    JsonMap reordered = snapshot;
    reordered["business"] = JsonMap{{"branchName", "Circle"},
                                    {"storeName", "Nkrumah Circle Mart"},
                                    {"phone", "+233 30 222 0000"},
                                    {"address", "4 Ring Road\nAccra"},
                                    {"currencyCode", "GHS"}};
    EXPECT_EQ(refusal(connectivity, reordered), "Business settings revision was reused with different content.");
}

}  // namespace
}  // namespace pos
