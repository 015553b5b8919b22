/*
 * Builds what the updater tests stand on: an isolated configuration, options aimed at the loopback
 * feed, signed releases, zip archives, installed release folders and a hold on Qt's thread pool.
 * The updaters are asynchronous, so start, check and download drive the work until it ends and
 * tests can read the result on the next line. Options point into the rig, so an updater must not
 * outlive the rig it came from.
 */
#include "providers/updater/tests/updater_rig.h"

#include <sys/stat.h>
#include <zip.h>

#include <QFile>
#include <QThreadPool>
#include <fstream>
#include <random>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"

#include "test_support/run_task.h"

namespace pos::test {

// The folder is declared before the configuration and so exists when its path is used here.
UpdaterRig::UpdaterRig(const std::string& environment, const std::string& deviceId, const std::string& dataFolderName)
    : _config(AppConfig::fromEnvironment(isolatedEnvironment(_dir.path(), {{"TOLSA_POS_ENV", environment},
                                                                           {"TOLSA_POS_DEVICE_ID", deviceId},
                                                                           {"TOLSA_POS_DATA_DIR",
                                                                            (_dir / dataFolderName).string()}}))) {
    _config.ensureLocalDirectories();
}

std::filesystem::path UpdaterRig::supportFolder() const { return _config.supportDirectory(); }

AppUpdaterOptions UpdaterRig::options() const {
    // The clock is passed by address and the port is that of this rig's own feed. The endpoint
    // sends connections for the release host to 127.0.0.1.
    return AppUpdaterOptions{.clock = &_clock,
                             .releaseHost = FakeReleaseFeed::kHost,
                             .trustKeyring = _feed.keyringText(),
                             .sslConfiguration = _feed.clientSslConfiguration(),
                             .releaseEndpoint = std::pair{QStringLiteral("127.0.0.1"), _feed.port()},
                             .firstCheckDelay = std::chrono::hours(1),
                             .checkPeriod = std::chrono::hours(4),
                             .healthAcknowledgementDelay = std::chrono::hours(1)};
}

std::unique_ptr<AppUpdaterService> UpdaterRig::start(AppUpdaterOptions options) {
    auto updater = std::make_unique<AppUpdaterService>(_config, std::move(options));
    // The answer of the hash arrives through the event loop, so blocking without processing events
    // would never see it.
    processEventsUntil([&] { return !updater->isCheckingStagedUpdate(); });
    return updater;
}

JsonMap UpdaterRig::publish(const std::string& version, const QByteArray& bundle,
                            const std::function<void(JsonMap&)>& change) {
    JsonMap document = FakeReleaseFeed::manifestDocument(version, bundle);
    // The change comes before signing, so an altered document still carries a valid signature. The
    // bundle is not touched, which lets a test publish a document that disagrees with its bytes.
    if (change) change(document);
    const JsonMap signedDocument = _feed.sign(document);
    _feed.publish(signedDocument, bundle);
    return signedDocument;
}

void UpdaterRig::check(AppUpdaterService& updater, bool manual) { runTask(updater.checkForUpdate(manual)); }

void UpdaterRig::download(AppUpdaterService& updater) { runTask(updater.downloadAndStage()); }

QByteArray UpdaterRig::zipOf(const std::vector<ZipEntry>& entries) {
    const TempDir folder;
    const std::string path = (folder / "bundle.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create test zip");
    for (const ZipEntry& entry : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.constData(),
                                                 static_cast<zip_uint64_t>(entry.bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("cannot add " + entry.name);
        // Storing keeps the archive's size in step with the payload, byte for byte, which tests
        // that need an exact size rely on.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        const zip_uint32_t mode = S_IFREG | (entry.executable ? 0755 : 0644);
        // Unix modes occupy the upper 16 bits of the attributes: an executable file has mode
        // 0100755, or 0x81ED, and is recorded as 0x81ED0000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    // Nothing is written until the close, so the file can be read back only after it.
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write test zip");
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

UpdaterRig::ZipEntry UpdaterRig::bundleManifestOf(const std::string& version, const std::vector<ZipEntry>& entries) {
    JsonMap files = JsonMap::array();
    for (const ZipEntry& entry : entries) {
        JsonMap file = JsonMap::object();
        file["path"] = entry.name;
        file["size"] = entry.bytes.size();
        // Size and hash come from the same bytes that are installed or zipped, so the manifest
        // matches unless a test alters something afterwards.
        file["sha256"] = crypto::sha256Hex(std::string_view(entry.bytes.constData(), entry.bytes.size()));
        files.push_back(file);
    }
    JsonMap bundle = JsonMap::object();
    bundle["schemaVersion"] = 1;
    bundle["version"] = version;
    bundle["files"] = files;
    return {.name = "nelbar_release_bundle.json", .bytes = QByteArray::fromStdString(json::indented(bundle))};
}

void UpdaterRig::installRelease(const std::filesystem::path& root, const std::string& version,
                                const std::vector<ZipEntry>& entries) {
    const std::filesystem::path folder = root / "releases" / version;
    std::vector<ZipEntry> all = entries;
    // The manifest is built from the caller's entries and so does not declare itself.
    all.push_back(bundleManifestOf(version, entries));
    for (const ZipEntry& entry : all) {
        const std::filesystem::path file = folder / entry.name;
        // Names may contain folders, as lib/a.so does, and a stream does not create them.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(entry.bytes.constData(), entry.bytes.size());
        if (entry.executable) {
            std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        }
    }
}

void UpdaterRig::pointCurrentAt(const std::filesystem::path& root, const std::string& version) {
    std::error_code ignored;
    // Removes the link and not the release it names. It has to go first, because creating a link
    // over an existing one throws.
    std::filesystem::remove(root / "current", ignored);
    // The target is relative and resolves from the folder that holds the link: <root>/current
    // leads to <root>/releases/0.0.23.
    std::filesystem::create_directory_symlink(std::filesystem::path("releases") / version, root / "current");
}

QByteArray UpdaterRig::noise(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every machine.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

PoolHold::PoolHold() {
    QThreadPool& pool = *QThreadPool::globalInstance();
    _held = pool.maxThreadCount();
    // One blocking task per thread fills the pool. Each captures its own pointer to the semaphore,
    // which therefore outlasts this object.
    for (int i = 0; i < _held; ++i) pool.start([gate = _free] { gate->acquire(); });
}

void PoolHold::release() {
    // With four threads held, four permits wake all four tasks. The count then drops to zero, so
    // the destructor's call after an explicit release adds none.
    _free->release(_held);
    _held = 0;
}

}  // namespace pos::test
