#pragma once

#include <QByteArray>
#include <QSemaphore>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "providers/updater/app_updater_service.h"
#include "test_support/fixed_clock.h"
#include "test_support/release_feed/fake_release_feed.h"
#include "test_support/temp_dir.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// A register's folders, a clock and the signed release feed on loopback, for building updaters over them.
class UpdaterRig {
public:
    // With the data folder at <temp>/<dataFolderName>.
    explicit UpdaterRig(const std::string& environment = "production", const std::string& deviceId = "till-1",
                        const std::string& dataFolderName = "data");

    const AppConfig& config() const { return _config; }
    FakeReleaseFeed& feed() { return _feed; }
    FixedClock& clock() { return _clock; }
    const TempDir& dir() const { return _dir; }
    std::filesystem::path supportFolder() const;
    // Options that reach the fake feed and trust its certificate and key; long delays, so nothing runs by itself.
    AppUpdaterOptions options() const;
    // Returns once the staged release found at start, if any, is checked.
    std::unique_ptr<AppUpdaterService> start(AppUpdaterOptions options);
    std::unique_ptr<AppUpdaterService> start() { return start(options()); }
    // Publishes a signed release of this version with the bundle bytes; returns the signed document.
    JsonMap publish(const std::string& version, const QByteArray& bundle,
                    const std::function<void(JsonMap&)>& change = {});
    // Checks and waits for the answer.
    static void check(AppUpdaterService& updater, bool manual = false);
    // Downloads and waits for the end.
    static void download(AppUpdaterService& updater);

    struct ZipEntry {
        std::string name;
        QByteArray bytes;
        bool executable = false;
    };
    // A release folder <root>/releases/<version> holding the entries and its bundle manifest, which declares them.
    static void installRelease(const std::filesystem::path& root, const std::string& version,
                               const std::vector<ZipEntry>& entries);
    // The bundle manifest of these entries, for a release zip.
    static ZipEntry bundleManifestOf(const std::string& version, const std::vector<ZipEntry>& entries);
    // <root>/current names releases/<version>.
    static void pointCurrentAt(const std::filesystem::path& root, const std::string& version);
    // A zip archive of the entries, stored uncompressed, with their Unix modes.
    static QByteArray zipOf(const std::vector<ZipEntry>& entries);
    // Repeatable bytes that do not compress.
    static QByteArray noise(qsizetype size, unsigned seed = 7);

private:
    TempDir _dir;
    AppConfig _config;
    FixedClock _clock{DateTime::utc(2024, 3, 1, 9)};
    FakeReleaseFeed _feed;
};

// Every thread of Qt's pool held until release() (or the end of the hold): work queued meanwhile waits behind the
// holds whatever the machine's speed, while work queued before runs first.
class PoolHold {
public:
    PoolHold();
    ~PoolHold() { release(); }
    void release();

private:
    // Shared with the holds, which may still be waking when the hold ends.
    std::shared_ptr<QSemaphore> _free = std::make_shared<QSemaphore>();
    int _held = 0;
};

}  // namespace pos::test
