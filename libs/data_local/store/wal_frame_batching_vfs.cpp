#include "data_local/store/wal_frame_batching_vfs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include <sqlite3.h>

namespace pos {

namespace {

constexpr const char* kVfsName = "pos-wal-frame-batching";

// The platform layer masks the size of one write to 17 bits, so a batch goes down in pieces below that.
constexpr std::size_t kWritePiece = 64 * 1024;
// Frames beyond this are handed over at once; a transaction larger than the page cache spills that way anyway.
constexpr std::size_t kMaxPending = 256 * 1024;
// A frame header: page number, database size after a commit (zero on other frames), salts and checksums.
constexpr int kFrameHeaderSize = 24;

// One open file: the platform's file follows this header in the memory SQLite gives the layer.
struct BatchingFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool isWal;
    bool shmMapped;              // database file: its shared-memory index is in use
    BatchingFile* database;      // log: its database file, while both are open
    BatchingFile* wal;           // database file: its log, while both are open
    std::vector<char>* pending;  // log: frames not yet handed over, starting at pendingOffset
    sqlite3_int64 pendingOffset;
    bool handOverAfterNextWrite;  // log: the commit frame's header went by; its page comes next
};

constexpr std::size_t realFileOffset() {
    constexpr std::size_t align = alignof(std::max_align_t);
    return (sizeof(BatchingFile) + align - 1) / align * align;
}

sqlite3_vfs* platformVfs = nullptr;
sqlite3_vfs batchingVfs;
sqlite3_io_methods methodsOfVersion[3];

BatchingFile* fileOf(sqlite3_file* file) { return reinterpret_cast<BatchingFile*>(file); }
const sqlite3_io_methods* realMethods(const BatchingFile* file) { return file->real->pMethods; }

bool isBatchingFile(const sqlite3_file* file) {
    return file && file->pMethods &&
           std::any_of(std::begin(methodsOfVersion), std::end(methodsOfVersion),
                       [&](const sqlite3_io_methods& methods) { return file->pMethods == &methods; });
}

// Hands the pending frames to the platform layer. They are dropped on failure either way: SQLite treats a failed
// write as an unwritten frame and writes that region again in a later transaction.
int handOver(BatchingFile* file) {
    if (!file || !file->pending || file->pending->empty()) return SQLITE_OK;
    int rc = SQLITE_OK;
    const std::size_t total = file->pending->size();
    for (std::size_t done = 0; rc == SQLITE_OK && done < total;) {
        const std::size_t piece = std::min(total - done, kWritePiece);
        rc = realMethods(file)->xWrite(file->real, file->pending->data() + done, static_cast<int>(piece),
                                       file->pendingOffset + static_cast<sqlite3_int64>(done));
        done += piece;
    }
    file->pending->clear();
    file->handOverAfterNextWrite = false;
    return rc;
}

bool batches(const BatchingFile* file) { return file->isWal && file->database && file->database->shmMapped; }

bool isCommitFrameHeader(const void* data, int size) {
    if (size != kFrameHeaderSize) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// --- Log and database file methods -----------------------------------------------------------------------------

int closeFile(sqlite3_file* handle) {
    BatchingFile* file = fileOf(handle);
    int rc = handOver(file);
    if (file->isWal && file->database) file->database->wal = nullptr;
    if (!file->isWal && file->wal) {
        const int walRc = handOver(file->wal);
        if (rc == SQLITE_OK) rc = walRc;
        file->wal->database = nullptr;
    }
    delete file->pending;
    file->pending = nullptr;
    const int closeRc = realMethods(file)->xClose(file->real);
    return rc != SQLITE_OK ? rc : closeRc;
}

int readFile(sqlite3_file* handle, void* buffer, int size, sqlite3_int64 offset) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file)) return rc;
    return realMethods(file)->xRead(file->real, buffer, size, offset);
}

int writeFile(sqlite3_file* handle, const void* data, int size, sqlite3_int64 offset) {
    BatchingFile* file = fileOf(handle);
    if (!batches(file)) {
        if (const int rc = handOver(file)) return rc;
        return realMethods(file)->xWrite(file->real, data, size, offset);
    }
    std::vector<char>& pending = *file->pending;
    // Only appends join the batch; a write anywhere else (a frame rewritten in place) follows what came before.
    if (!pending.empty() && offset != file->pendingOffset + static_cast<sqlite3_int64>(pending.size())) {
        if (const int rc = handOver(file)) return rc;
    }
    if (pending.empty()) file->pendingOffset = offset;
    const auto* bytes = static_cast<const char*>(data);
    pending.insert(pending.end(), bytes, bytes + size);
    // The commit frame is the transaction's last: hand the batch over with its page, so that write reports a
    // failure while SQLite can still roll the commit back.
    if (file->handOverAfterNextWrite) return handOver(file);
    if (isCommitFrameHeader(data, size)) {
        file->handOverAfterNextWrite = true;
        return SQLITE_OK;
    }
    return pending.size() >= kMaxPending ? handOver(file) : SQLITE_OK;
}

int truncateFile(sqlite3_file* handle, sqlite3_int64 size) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file)) return rc;
    return realMethods(file)->xTruncate(file->real, size);
}

int syncFile(sqlite3_file* handle, int flags) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file)) return rc;
    if (const int rc = handOver(file->wal)) return rc;
    return realMethods(file)->xSync(file->real, flags);
}

int fileSize(sqlite3_file* handle, sqlite3_int64* size) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file)) return rc;
    return realMethods(file)->xFileSize(file->real, size);
}

int lockFile(sqlite3_file* handle, int level) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xLock(file->real, level);
}

int unlockFile(sqlite3_file* handle, int level) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file->wal)) return rc;
    return realMethods(file)->xUnlock(file->real, level);
}

int checkReservedLock(sqlite3_file* handle, int* reserved) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xCheckReservedLock(file->real, reserved);
}

int fileControl(sqlite3_file* handle, int op, void* argument) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file)) return rc;
    return realMethods(file)->xFileControl(file->real, op, argument);
}

int sectorSize(sqlite3_file* handle) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xSectorSize(file->real);
}

int deviceCharacteristics(sqlite3_file* handle) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xDeviceCharacteristics(file->real);
}

// --- Shared memory (database file only) ------------------------------------------------------------------------

int shmMap(sqlite3_file* handle, int region, int size, int extend, void volatile** memory) {
    BatchingFile* file = fileOf(handle);
    const int rc = realMethods(file)->xShmMap(file->real, region, size, extend, memory);
    if (rc == SQLITE_OK) file->shmMapped = true;
    return rc;
}

// Every lock change and the barrier before a new log header is published hand the log's frames over first.
int shmLock(sqlite3_file* handle, int offset, int count, int flags) {
    BatchingFile* file = fileOf(handle);
    if (const int rc = handOver(file->wal)) return rc;
    return realMethods(file)->xShmLock(file->real, offset, count, flags);
}

void shmBarrier(sqlite3_file* handle) {
    BatchingFile* file = fileOf(handle);
    handOver(file->wal);  // already empty on a commit: the commit frame's write handed it over and reported
    realMethods(file)->xShmBarrier(file->real);
}

int shmUnmap(sqlite3_file* handle, int deleteFlag) {
    BatchingFile* file = fileOf(handle);
    const int rc = handOver(file->wal);
    file->shmMapped = false;
    const int unmapRc = realMethods(file)->xShmUnmap(file->real, deleteFlag);
    return rc != SQLITE_OK ? rc : unmapRc;
}

int fetch(sqlite3_file* handle, sqlite3_int64 offset, int size, void** page) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xFetch(file->real, offset, size, page);
}

int unfetch(sqlite3_file* handle, sqlite3_int64 offset, void* page) {
    BatchingFile* file = fileOf(handle);
    return realMethods(file)->xUnfetch(file->real, offset, page);
}

// --- Opening ---------------------------------------------------------------------------------------------------

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* handle, int flags, int* outFlags) {
    auto* file = fileOf(handle);
    std::memset(file, 0, sizeof(BatchingFile));
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(handle) + realFileOffset());
    const int rc = platformVfs->xOpen(platformVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        // SQLite closes nothing on a failed open; the platform layer closed its own part already.
        return rc;
    }
    file->pending = new std::vector<char>();
    file->isWal = (flags & SQLITE_OPEN_WAL) != 0;
    const int version = std::clamp(file->real->pMethods->iVersion, 1, 3);
    file->base.pMethods = &methodsOfVersion[version - 1];
    if (file->isWal && name) {
        sqlite3_file* database = sqlite3_database_file_object(name);
        if (isBatchingFile(database)) {
            file->database = fileOf(database);
            file->database->wal = file;
        }
    }
    return SQLITE_OK;
}

// --- The file layer's other calls go to the platform's, as that one expects to be called --------------------------

int deleteFile(sqlite3_vfs*, const char* name, int syncDirectory) {
    return platformVfs->xDelete(platformVfs, name, syncDirectory);
}
int access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return platformVfs->xAccess(platformVfs, name, flags, result);
}
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return platformVfs->xFullPathname(platformVfs, name, size, out);
}
void* dlOpen(sqlite3_vfs*, const char* name) { return platformVfs->xDlOpen(platformVfs, name); }
void dlError(sqlite3_vfs*, int size, char* message) { platformVfs->xDlError(platformVfs, size, message); }
void (*dlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
    return platformVfs->xDlSym(platformVfs, library, symbol);
}
void dlClose(sqlite3_vfs*, void* library) { platformVfs->xDlClose(platformVfs, library); }
int randomness(sqlite3_vfs*, int size, char* out) { return platformVfs->xRandomness(platformVfs, size, out); }
int sleepFor(sqlite3_vfs*, int microseconds) { return platformVfs->xSleep(platformVfs, microseconds); }
int currentTime(sqlite3_vfs*, double* julianDay) { return platformVfs->xCurrentTime(platformVfs, julianDay); }
int lastError(sqlite3_vfs*, int size, char* message) { return platformVfs->xGetLastError(platformVfs, size, message); }
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* milliseconds) {
    if (platformVfs->iVersion >= 2 && platformVfs->xCurrentTimeInt64) {
        return platformVfs->xCurrentTimeInt64(platformVfs, milliseconds);
    }
    double julianDay = 0;
    const int rc = platformVfs->xCurrentTime(platformVfs, &julianDay);
    *milliseconds = static_cast<sqlite3_int64>(julianDay * 86'400'000.0);
    return rc;
}

void registerVfs() {
    platformVfs = sqlite3_vfs_find(nullptr);
    for (int version = 1; version <= 3; ++version) {
        methodsOfVersion[version - 1] = {version,
                                         closeFile,
                                         readFile,
                                         writeFile,
                                         truncateFile,
                                         syncFile,
                                         fileSize,
                                         lockFile,
                                         unlockFile,
                                         checkReservedLock,
                                         fileControl,
                                         sectorSize,
                                         deviceCharacteristics,
                                         version >= 2 ? shmMap : nullptr,
                                         version >= 2 ? shmLock : nullptr,
                                         version >= 2 ? shmBarrier : nullptr,
                                         version >= 2 ? shmUnmap : nullptr,
                                         version >= 3 ? fetch : nullptr,
                                         version >= 3 ? unfetch : nullptr};
    }
    batchingVfs = sqlite3_vfs{};
    batchingVfs.iVersion = 2;
    batchingVfs.szOsFile = static_cast<int>(realFileOffset()) + platformVfs->szOsFile;
    batchingVfs.mxPathname = platformVfs->mxPathname;
    batchingVfs.zName = kVfsName;
    batchingVfs.xOpen = openFile;
    batchingVfs.xDelete = deleteFile;
    batchingVfs.xAccess = access;
    batchingVfs.xFullPathname = fullPathname;
    batchingVfs.xDlOpen = dlOpen;
    batchingVfs.xDlError = dlError;
    batchingVfs.xDlSym = dlSym;
    batchingVfs.xDlClose = dlClose;
    batchingVfs.xRandomness = randomness;
    batchingVfs.xSleep = sleepFor;
    batchingVfs.xCurrentTime = currentTime;
    batchingVfs.xGetLastError = lastError;
    batchingVfs.xCurrentTimeInt64 = currentTimeInt64;
    sqlite3_vfs_register(&batchingVfs, 0);
}

}  // namespace

const char* walFrameBatchingVfsName() {
    static std::once_flag once;
    std::call_once(once, registerVfs);
    return kVfsName;
}

}  // namespace pos
