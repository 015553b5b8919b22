/*
 * Tests the path from a feed answer to the updater's phase, label and banner. Each test publishes
 * or scripts an answer on a local fake feed, starts an updater on the rig's fixed clock and runs a
 * check. It then looks at the phase, and often at the requests the feed received, which show that
 * nothing was fetched twice or without need. Publishing comes before the check, since the answer
 * is read only then. No bundle is downloaded here; its bytes only serve to fill in the manifest.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core_domain/json_text.h"
#include "platform/atomic_file.h"
#include "providers/updater/tests/updater_rig.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeReleaseFeed;
using test::UpdaterRig;

const QByteArray kSmallBundle("bundle of release 0.0.24");

QString stableFeed() { return FakeReleaseFeed::feedPath(DesktopReleaseChannel::stable); }

TEST(UpdaterCheck, TheFirstCheckWaits15SecondsAndIdentifiesTheProgram) {
    test::qtApplication();
    UpdaterRig rig;
    rig.publish("0.0.24", kSmallBundle);
    AppUpdaterOptions options = rig.options();
    // Puts back the program's own delays in place of the rig's, so the interval below is the real
    // 15'000 ms; the check itself is then run without waiting for it.
    options.firstCheckDelay = AppUpdaterOptions{}.firstCheckDelay;
    options.checkPeriod = AppUpdaterOptions{}.checkPeriod;
    auto updater = rig.start(options);
    EXPECT_TRUE(updater->firstCheckTimer().isActive());
    EXPECT_EQ(updater->firstCheckTimer().interval(), 15'000);
    EXPECT_EQ(updater->updateStatusLabel(), "No update pending");
    UpdaterRig::check(*updater);
    const auto requests = rig.feed().server().requestsTo(stableFeed());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("user-agent"), "NelbarPOS-Desktop/0.0.23 updater/2");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(updater->phase(), UpdaterPhase::updateAvailable);
    EXPECT_EQ(updater->updateStatusLabel(), "Update 0.0.24 available");
    EXPECT_TRUE(updater->showBanner());
}

// Whatever goes wrong between request and verified manifest must end in the same phase and
// sentence. The single request shows that a failed answer leads neither to a retry nor to a bundle
// download.
TEST(UpdaterCheck, AnAnswerThatIsNotAVerifiedCurrentManifestEndsInTheVerificationError) {
    test::qtApplication();
    struct Case {
        const char* what;
        std::function<void(UpdaterRig&)> serve;
    };
    const std::vector<Case> cases = {
        {"redirect",
         [](UpdaterRig& rig) {
             // The redirect itself has to count as a failure; its target is never to be asked.
             rig.feed().server().scriptNext(
                 stableFeed(), FakeAnswer{.status = 302, .headers = {{"location", "https://elsewhere.test/latest.json"}}});
         }},
        {"refused", [](UpdaterRig& rig) { rig.feed().server().scriptNext(stableFeed(), FakeAnswer::text(503, "busy")); }},
        {"tampered",
         [](UpdaterRig& rig) {
             // The notes are changed after signing, so the document is still well formed and only
             // the signature can give it away.
             JsonMap tampered = rig.feed().sign(FakeReleaseFeed::manifestDocument("0.0.24", kSmallBundle));
             tampered["notes"] = "Something else entirely.";
             rig.feed().publishManifestText(DesktopReleaseChannel::stable,
                                            QByteArray::fromStdString(json::compact(tampered)));
         }},
        {"published 601 s ahead",
         [](UpdaterRig& rig) {
             // The rig's clock stands at 09:00:00, so 09:10:01 is 601 s ahead, one second more
             // than the ten minutes that the next test finds accepted.
             rig.publish("0.0.24", kSmallBundle, [](JsonMap& d) { d["publishedAt"] = "2024-03-01T09:10:01.000Z"; });
         }},
        {"35,000-digit version",
         [](UpdaterRig& rig) {
             // Served without a signature: a version number far beyond any integer type must end
             // in the ordinary error and not upset the check.
             JsonMap document = FakeReleaseFeed::manifestDocument("0.0.24", kSmallBundle);
             document["version"] = std::string(35'000, '7') + ".0.0";
             rig.feed().publishManifestText(DesktopReleaseChannel::stable,
                                            QByteArray::fromStdString(json::compact(document)));
         }},
        {"too large",
         [](UpdaterRig& rig) {
             // 262,145 bytes is 256 KiB (262,144) plus one.
             rig.feed().publishManifestText(DesktopReleaseChannel::stable, QByteArray(262'145, ' '));
         }},
        {"dropped", [](UpdaterRig& rig) {
             // A good manifest stands behind the dropped connection, so a silent second attempt
             // would find the update and fail the case.
             rig.publish("0.0.24", kSmallBundle);
             rig.feed().server().faultNext(stableFeed(), {.fault = test::Fault::drop});
         }},
    };
    for (const Case& c : cases) {
        UpdaterRig rig;
        c.serve(rig);
        auto updater = rig.start();
        UpdaterRig::check(*updater);
        EXPECT_EQ(updater->phase(), UpdaterPhase::error) << c.what;
        EXPECT_EQ(updater->errorText(), AppUpdaterService::kVerificationFailed) << c.what;
        EXPECT_EQ(rig.feed().server().requests().size(), 1u) << c.what << ": nothing else is fetched";
    }
}

// The inclusive edge of the allowance: 09:10:00 is exactly 600 s after the rig's clock.
TEST(UpdaterCheck, PublishedTenMinutesAheadIsStillAccepted) {
    test::qtApplication();
    UpdaterRig rig;
    rig.publish("0.0.24", kSmallBundle, [](JsonMap& d) { d["publishedAt"] = "2024-03-01T09:10:00.000Z"; });
    auto updater = rig.start();
    UpdaterRig::check(*updater);
    EXPECT_EQ(updater->phase(), UpdaterPhase::updateAvailable);
}

TEST(UpdaterCheck, OnlyANewerReleaseOfTheRegistersChannelAndRolloutIsOffered) {
    test::qtApplication();
    struct Case {
        const char* what;
        std::string deviceId;
        std::string version;
        std::int64_t rollout;
        bool critical;
        UpdaterPhase expected;
    };
    // till-45298's device digest begins 0x01 0x2C (bucket 0), till-12156's 0x00 0x63 (bucket 99).
    const std::vector<Case> cases = {
        {"bucket 0 at 1 %", "till-45298", "0.0.24", 1, false, UpdaterPhase::updateAvailable},
        {"bucket 99 at 99 %", "till-12156", "0.0.24", 99, false, UpdaterPhase::idle},
        {"bucket 99 at 100 %", "till-12156", "0.0.24", 100, false, UpdaterPhase::updateAvailable},
        {"0 % not critical", "till-45298", "0.0.24", 0, false, UpdaterPhase::idle},
        {"0 % critical", "till-45298", "0.0.24", 0, true, UpdaterPhase::updateAvailable},
        {"same version", "till-45298", "0.0.23", 100, false, UpdaterPhase::idle},
    };
    for (const Case& c : cases) {
        UpdaterRig rig("production", c.deviceId);
        rig.publish(c.version, kSmallBundle, [&](JsonMap& d) {
            d["rolloutPercent"] = c.rollout;
            d["critical"] = c.critical;
        });
        auto updater = rig.start();
        UpdaterRig::check(*updater);
        EXPECT_EQ(updater->phase(), c.expected) << c.what;
        // A release that is not offered must not linger as the current manifest either.
        EXPECT_EQ(updater->manifest().has_value(), c.expected == UpdaterPhase::updateAvailable) << c.what;
    }
}

// The signature is good and only the channel is wrong, so this is no verification error: the
// updater goes back to idle and keeps no manifest.
TEST(UpdaterCheck, ATestingReleaseFetchedInProductionClearsTheState) {
    test::qtApplication();
    UpdaterRig rig;
    const JsonMap testing =
        rig.feed().sign(FakeReleaseFeed::manifestDocument("0.0.24", kSmallBundle, DesktopReleaseChannel::testing));
    rig.feed().publishManifestText(DesktopReleaseChannel::stable, QByteArray::fromStdString(json::compact(testing)));
    auto updater = rig.start();
    UpdaterRig::check(*updater);
    EXPECT_EQ(updater->phase(), UpdaterPhase::idle);
    EXPECT_FALSE(updater->manifest());
}

TEST(UpdaterCheck, ModesWithoutAFeedNeverAsk) {
    test::qtApplication();
    for (const auto& [environment, label] : std::vector<std::pair<std::string, std::string>>{
             {"local_development", "Manual updates for LOCAL DEV"}, {"demo", "Manual updates for DEMO PILOT"}}) {
        UpdaterRig rig(environment);
        rig.publish("0.0.24", kSmallBundle);
        auto updater = rig.start();
        EXPECT_FALSE(updater->hasUpdateFeed());
        EXPECT_FALSE(updater->firstCheckTimer().isActive());
        // Even a check asked for by hand must send nothing when there is no feed address.
        UpdaterRig::check(*updater, true);
        EXPECT_EQ(updater->updateStatusLabel(), label);
        EXPECT_TRUE(rig.feed().server().requests().empty()) << environment;
    }
}

TEST(UpdaterCheck, ARetryAfterTheBelowRangeRefusalChecksAgainInsteadOfOfferingTheRelease) {
    test::qtApplication();
    UpdaterRig rig;
    // The running 0.0.23 is below the minimum of 0.0.25, so the newer release is refused although
    // its manifest verifies.
    rig.publish("0.0.30", kSmallBundle, [](JsonMap& d) { d["minimumVersion"] = "0.0.25"; });
    auto updater = rig.start();
    UpdaterRig::check(*updater);
    ASSERT_EQ(updater->phase(), UpdaterPhase::error);
    EXPECT_EQ(updater->errorText(), AppUpdaterService::kBelowMinimumVersion);
    updater->retryAfterError();
    // Waits for both: the second request proves that the retry went back to the feed, and leaving
    // the checking phase that its answer was dealt with. Looking at the phase alone could stop too
    // early, on the old error.
    test::processEventsUntil([&] { return rig.feed().server().requests().size() == 2 && updater->phase() != UpdaterPhase::checking; });
    EXPECT_EQ(updater->phase(), UpdaterPhase::error);
    EXPECT_EQ(updater->errorText(), AppUpdaterService::kBelowMinimumVersion);
}

// The postponement is stored with the id of the release and an end time, so it must outlive the
// updater object yet not cover a different release.
TEST(UpdaterCheck, RemindMeTomorrowHidesThatReleaseAcrossARestartButNotAnother) {
    test::qtApplication();
    UpdaterRig rig;
    rig.publish("0.0.24", kSmallBundle);
    {
        auto updater = rig.start();
        UpdaterRig::check(*updater);
        updater->postponeUpdate();
        EXPECT_FALSE(updater->showBanner());
    }
    // The preferences file is damaged; its .bak copy is taken instead.
    const auto preferences = rig.supportFolder() / "desktop_update_preferences.json";
    std::filesystem::copy_file(preferences, preferences.string() + ".bak");
    std::ofstream(preferences, std::ios::trunc) << "{not json";
    // One hour of the default 24 has passed at the restart, so the postponement still holds.
    rig.clock().advanceSeconds(3600);
    auto restarted = rig.start();
    UpdaterRig::check(*restarted);
    // Postponing hides only the banner; the release itself is still found and offered.
    EXPECT_EQ(restarted->phase(), UpdaterPhase::updateAvailable);
    EXPECT_FALSE(restarted->showBanner());
    EXPECT_TRUE(json::parse(platform::readWholeFile(preferences).value()).is_object()) << "the .bak was restored";

    // A new release shows the banner at once, although the clock is still within the 24 hours
    // given to 0.0.24.
    rig.publish("0.0.25", QByteArray("another bundle"));
    UpdaterRig::check(*restarted, true);
    EXPECT_TRUE(restarted->showBanner());
}

TEST(UpdaterCheck, ACriticalReleaseCannotBeDismissedOrPostponed) {
    test::qtApplication();
    UpdaterRig rig;
    rig.publish("0.0.24", kSmallBundle, [](JsonMap& d) { d["critical"] = true; });
    auto updater = rig.start();
    UpdaterRig::check(*updater);
    EXPECT_FALSE(updater->canDismissUpdate());
    EXPECT_FALSE(updater->canPostponeUpdate());
    // Both are called in spite of the answers above, as the methods themselves have to refuse and
    // not rely on the caller to ask first. The missing preferences file shows that no postponement
    // was stored.
    updater->dismissBanner();
    updater->postponeUpdate();
    EXPECT_TRUE(updater->showBanner());
    EXPECT_FALSE(std::filesystem::exists(rig.supportFolder() / "desktop_update_preferences.json"));
}

}  // namespace
}  // namespace pos
