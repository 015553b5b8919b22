/*
 * Downloads releases of known size from the loopback feed and checks what the updater leaves
 * behind: a staged zip, a .part file or neither. ResumeRig sets up in a fixed order, because the
 * path of the partial comes from the manifest that only a finished check yields. The tests then
 * run the download and compare the phase, the files on disk and the requests the feed recorded.
 * The hash of a staged file at start is tested with the thread pool held, so that its pending
 * state can be observed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>
#include <fstream>

#include "core_domain/json_text.h"
#include "platform/atomic_file.h"
#include "providers/updater/tests/updater_rig.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::FakeReleaseFeed;
using test::UpdaterRig;
using RangeFault = FakeReleaseFeed::RangeFault;

constexpr qsizetype kMiB = 1024 * 1024;
// The extra byte is never written; whether the last bytes before it were depends on how the answer was split.
constexpr qsizetype kNoLonger = -1;

// A zip of exactly this size.
QByteArray bundleOfSize(qsizetype size) {
    // Every byte of a one-byte archive except its payload is container. Entries are stored
    // uncompressed under the same name, so that cost stays fixed and the payload can fill the rest
    // exactly; size must not be below it.
    const qsizetype overhead = UpdaterRig::zipOf({{"pos", QByteArray(1, 'x'), true}}).size() - 1;
    return UpdaterRig::zipOf({{"pos", UpdaterRig::noise(size - overhead), true}});
}

// A release of the given size on offer, with its first bytes already downloaded.
struct ResumeRig {
    UpdaterRig rig;
    QByteArray bundle;
    // Declared after the rig, so it is destroyed first, while the clock its options point to still
    // exists.
    std::unique_ptr<AppUpdaterService> updater;
    DesktopReleaseManifest manifest;

    explicit ResumeRig(qsizetype alreadyDownloaded = 10 * kMiB, qsizetype size = 30 * kMiB)
        : bundle(bundleOfSize(size)) {
        // The release must be on offer before the check, and the check must finish before the
        // manifest is dereferenced; both cache paths below are built from it.
        rig.publish("0.0.24", bundle);
        updater = rig.start();
        UpdaterRig::check(*updater);
        manifest = *updater->manifest();
        fs::create_directories(updater->releaseCacheDirectory(manifest));
        // Zero leaves no partial file at all rather than an empty one. The count must not exceed
        // the bundle, whose own bytes are copied.
        if (alreadyDownloaded > 0) {
            // The stream is a temporary, so the file is flushed and closed before any download
            // looks at it.
            std::ofstream(partial(), std::ios::binary).write(bundle.constData(), alreadyDownloaded);
        }
    }
    fs::path staged() const { return updater->releaseCacheDirectory(manifest) / manifest.artifactName; }
    fs::path partial() const { return staged().string() + ".part"; }
    std::vector<test::FakeRequest> downloads() {
        return rig.feed().server().requestsTo(FakeReleaseFeed::artifactPath(DesktopReleaseChannel::stable, "0.0.24"));
    }
};

TEST(UpdaterDownload, APartialDownloadResumesFromItsEndAndIsStagedOnlyWhenVerified) {
    test::qtApplication();
    ResumeRig r;
    ASSERT_EQ(r.bundle.size(), 31'457'280) << "the test bundle is exactly 30 MiB";
    UpdaterRig::download(*r.updater);
    ASSERT_EQ(r.updater->phase(), UpdaterPhase::readyToInstall);
    const auto requests = r.downloads();
    ASSERT_EQ(requests.size(), 1u);
    // Offsets count from zero, so with 10 * 1,048,576 bytes on disk the first missing one is
    // number 10,485,760.
    EXPECT_EQ(requests[0].header("range"), "bytes=10485760-");
    // A compressed answer would make the range count encoded bytes, which could not be appended to
    // the raw ones on disk.
    EXPECT_EQ(requests[0].header("accept-encoding"), "identity");
    EXPECT_EQ(r.updater->stagedPackagePath(), r.staged());
    EXPECT_FALSE(fs::exists(r.partial()));
    EXPECT_EQ(r.updater->updateStatusLabel(), "Ready to install after local backup");
    const JsonMap state = json::parse(platform::readWholeFile(r.updater->downloadStatePath()).value());
    EXPECT_EQ(state["status"], "verified");
    // The count covers the whole file, the 10 MiB found on disk included, not just the 20 MiB
    // fetched now.
    EXPECT_EQ(state["receivedBytes"], 31'457'280);
    EXPECT_EQ(state["manifest"], r.manifest.toJson());
    QProcess unzip;
    // With -t unzip checks the CRC of each entry, which shows that the old and new bytes join
    // without a gap or overlap. The tool must be on the PATH.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), QString::fromStdString(r.staged().string())});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();

    // A second press finds the verified file and asks for nothing.
    auto restarted = r.rig.start();
    EXPECT_EQ(restarted->phase(), UpdaterPhase::readyToInstall) << "restored at start-up";
    EXPECT_EQ(r.downloads().size(), 1u);
}

TEST(UpdaterDownload, TheStagedReleaseFoundAtStartIsHashedBesideTheUiThread) {
    test::qtApplication();
    ResumeRig r(0, kMiB);
    UpdaterRig::download(*r.updater);
    ASSERT_EQ(r.updater->phase(), UpdaterPhase::readyToInstall);

    // Every pool thread held, so the hash waits behind them whatever the machine's speed.
    QThreadPool& pool = *QThreadPool::globalInstance();

    // Built, the updater has only started the hash: ready to install once its answer came back.
    auto hold = std::make_unique<test::PoolHold>();
    // Built directly, since rig.start() waits for the very check that the held pool keeps from
    // finishing.
    auto started = std::make_unique<AppUpdaterService>(r.rig.config(), r.rig.options());
    EXPECT_TRUE(started->isCheckingStagedUpdate());
    EXPECT_EQ(started->phase(), UpdaterPhase::idle);
    hold->release();
    test::processEventsUntil([&] { return !started->isCheckingStagedUpdate(); });
    EXPECT_EQ(started->phase(), UpdaterPhase::readyToInstall);

    // An updater gone before the answer leaves it to nobody.
    hold = std::make_unique<test::PoolHold>();
    auto gone = std::make_unique<AppUpdaterService>(r.rig.config(), r.rig.options());
    EXPECT_TRUE(gone->isCheckingStagedUpdate());
    // The updater goes first and the hash runs afterwards; waiting for the pool and then
    // processing events gives a late answer its chance to arrive.
    gone.reset();
    hold->release();
    pool.waitForDone();
    QCoreApplication::processEvents();

    // A staged file changed since it was verified stays unstaged.
    std::ofstream(r.staged(), std::ios::app) << "x";
    auto changed = r.rig.start();
    EXPECT_FALSE(changed->isCheckingStagedUpdate());
    EXPECT_EQ(changed->phase(), UpdaterPhase::idle);
    EXPECT_FALSE(changed->stagedPackagePath());
}

TEST(UpdaterDownload, AFaultyAnswerPausesAndKeepsOrDropsThePartialAsItDeserves) {
    test::qtApplication();
    struct Case {
        const char* what;
        RangeFault fault;
        UpdaterPhase expected;
        std::optional<qsizetype> partialAfter;  // nullopt: no partial file; kNoLonger: at most the bundle
        // A 416 carries no bundle, so starting over costs a second request; a 200 already brings
        // the whole file and is used as it comes.
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"range one byte short", RangeFault::shortContentRange, UpdaterPhase::error, kMiB, 1},
        {"other total", RangeFault::otherTotal, UpdaterPhase::error, kMiB, 1},
        {"60,000-digit total", RangeFault::longTotal, UpdaterPhase::error, kMiB, 1},
        {"416 restarts once", RangeFault::refuseRange, UpdaterPhase::readyToInstall, std::nullopt, 2},
        {"200 to a range restarts", RangeFault::ignoreRange, UpdaterPhase::readyToInstall, std::nullopt, 1},
        {"one byte too many", RangeFault::extraByte, UpdaterPhase::error, kNoLonger, 1},
    };
    for (const Case& c : cases) {
        ResumeRig r(kMiB, 3 * kMiB);
        // Set after the rig has published and checked, so the fault meets the download. Each case
        // has its own rig, so its request count starts at zero.
        r.rig.feed().nextArtifactFault(c.fault);
        UpdaterRig::download(*r.updater);
        EXPECT_EQ(r.updater->phase(), c.expected) << c.what;
        EXPECT_EQ(r.downloads().size(), c.requests) << c.what;
        if (c.expected == UpdaterPhase::error) {
            EXPECT_EQ(r.updater->errorText(), AppUpdaterService::kDownloadFailed) << c.what;
            EXPECT_FALSE(fs::exists(r.staged())) << c.what;
        }
        // This comes first because kNoLonger is also a value: the next branch would compare the
        // file size with -1. Since file_size throws for a missing file, the partial must still
        // exist here.
        if (c.partialAfter == kNoLonger) {
            EXPECT_LE(static_cast<qsizetype>(fs::file_size(r.partial())), r.bundle.size()) << c.what;
        } else if (c.partialAfter) {
            EXPECT_EQ(static_cast<qsizetype>(fs::file_size(r.partial())), *c.partialAfter) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(r.partial())) << c.what;
        }
    }
}

TEST(UpdaterDownload, AFlippedByteLeavesNoPartialAndStagesNothing) {
    test::qtApplication();
    ResumeRig r(kMiB, 3 * kMiB);
    // The partial on disk differs from the signed bundle in one byte.
    {
        // Opening for both reading and writing keeps the existing content; writing alone would
        // truncate it.
        std::fstream file(r.partial(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        // Byte 4096 lies within the first MiB, which the resumed download does not fetch again.
        // The final size is still right, so only the hash can show the difference.
        file.put(static_cast<char>(r.bundle[4096] ^ 0x01));
    }
    UpdaterRig::download(*r.updater);
    EXPECT_EQ(r.updater->phase(), UpdaterPhase::error);
    EXPECT_FALSE(fs::exists(r.partial()));
    EXPECT_FALSE(fs::exists(r.staged()));
    EXPECT_FALSE(r.updater->stagedPackagePath());
}

TEST(UpdaterDownload, AStagedFileOutsideTheCacheOrThroughALinkIsNotApproved) {
    test::qtApplication();
    ResumeRig r(0, kMiB);
    UpdaterRig::download(*r.updater);
    ASSERT_TRUE(r.updater->isApprovedStagedPackagePath(r.staged()));
    const fs::path outside = r.rig.dir() / "elsewhere.zip";
    // The copy has the same bytes as the approved file, so only its location can make it fail.
    fs::copy_file(r.staged(), outside);
    EXPECT_FALSE(r.updater->isApprovedStagedPackagePath(outside));
    const fs::path link = r.updater->updateCacheDirectory() / "link.zip";
    // The link lies inside the cache and leads to the approved file, so it is refused for being a
    // link.
    fs::create_symlink(r.staged(), link);
    EXPECT_FALSE(r.updater->isApprovedStagedPackagePath(link));
}

}  // namespace
}  // namespace pos
