#include "store/codec/page_codec.h"

#include "platform/ascii_text.h"
#include "store/codec/page_codec_cipher.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvex {

namespace {

constexpr char kCipherVersion[] = "4.0.0 tolvex-codec";
constexpr sqlite3_int64 kWALHeaderSize = 32;
constexpr sqlite3_int64 kWALFrameHeaderSize = 24;
// The log header's magic number (its lowest bit gives the checksums' byte order) and version.
constexpr std::uint32_t kWALMagic = 0x377f0682;
constexpr std::uint32_t kWALVersion = 3007000;
constexpr sqlite3_int64 kMinSectorSize = 512;
constexpr int kOpenHeaderSize = 100;
// The WAL index in shared memory (native byte order), in regions of 32 KiB. Region 0 starts with two
// copies of the index header and the checkpoint record (the frames copied so far, and the last frame the
// running checkpoint copies), 136 bytes in all; then each region holds the page numbers of its frames.
constexpr std::size_t kWALIndexBackfilledWord = 96 / 4;
constexpr std::size_t kWALIndexBackfillAttemptedWord = 128 / 4;
constexpr std::uint32_t kWALIndexHeaderWords = 136 / 4;
constexpr std::uint32_t kWALIndexFramesPerRegion = 4096;
constexpr std::uint32_t kWALIndexFramesInFirstRegion = kWALIndexFramesPerRegion - kWALIndexHeaderWords;
// Frames read at a time when the codec itself walks the log.
constexpr std::uint32_t kFramesPerRead = 32;

// State of one database shared by its main file, WAL and journal objects.
struct CodecDatabase {
    PageCodecCipher cipher;
    sqlite3_file* mainFile = nullptr; // the underlying main file
    bool readWithoutKey = false;      // pages were read before any key was given

    // A checkpoint copies each WAL page into the database right after reading it: it gets the stored
    // image, its tag checked, which goes to the file as it is (the tag covers the page number, not the
    // place in the file), with no decryption and no new encryption.
    bool checkpointing = false;
    std::uint32_t checkpointPgno = 0;
    std::vector<std::uint8_t> checkpointImage; // the stored image handed to the checkpoint
    // Before the first page of a checkpoint is copied, the tag of every frame it may copy is checked:
    // one damaged frame and the checkpoint copies nothing (SQLite copies in page order, across commits,
    // so stopping at the damaged frame would leave the file a mix of commits). `checkedFrames[i]`: frame
    // `checkedAfter + 1 + i` was checked so.
    bool checkpointScanned = false;
    bool checkpointRefused = false;
    std::uint32_t checkedAfter = 0;
    std::vector<bool> checkedFrames;

    // The regions of the WAL index mapped through this main file.
    std::vector<volatile void*> walIndex;
    // Set when recovery met a damaged log: the error to open with.
    std::optional<std::string> damagedLog;
};

enum class FileKind { database, wal, journal, passthrough };

// Our sqlite3_file; the underlying VFS's file object follows it in the same allocation.
struct CodecFile {
    sqlite3_file base; // must stay first: SQLite sees this
    sqlite3_file* real = nullptr;
    FileKind kind = FileKind::passthrough;
    std::shared_ptr<CodecDatabase> database;
    std::vector<std::uint8_t> scratch; // one frame (page + WAL frame header), allocated once

    // Journal: the last 4-byte read and write (a record's page number precedes its image).
    std::int64_t lastWordReadOffset = -1;
    std::uint32_t lastWordRead = 0;
    std::int64_t lastWordWriteOffset = -1;
    std::uint32_t lastWordWritten = 0;
    // WAL: the last frame header written (its page image follows in the next call).
    std::int64_t lastFrameHeaderOffset = -1;
    std::uint32_t lastFramePgno = 0;
    // WAL: its path. Recovery reads the log header alone, then frame after frame whole, and nothing else
    // reads the header: while reads follow that pattern they are recovery's, here with the header and
    // the last frame read and its checksum.
    std::string path;
    bool recovering = false;
    std::array<std::uint8_t, kWALHeaderSize> recoveryHeader{};
    std::uint32_t recoveryFrame = 0;
    std::array<std::uint32_t, 2> recoveryChecksum{};
};

constexpr std::size_t kCodecFileSize = (sizeof(CodecFile) + 15) / 16 * 16;

sqlite3_vfs* baseVFS(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}
CodecFile* codecFile(sqlite3_file* file) {
    return reinterpret_cast<CodecFile*>(file);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool allZero(const std::uint8_t* bytes, std::size_t size) {
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

int realRead(CodecFile* file, void* buffer, int amount, sqlite3_int64 offset) {
    return file->real->pMethods->xRead(file->real, buffer, amount, offset);
}

int realWrite(CodecFile* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return file->real->pMethods->xWrite(file->real, buffer, amount, offset);
}

std::uint8_t* scratchOf(CodecFile* file) {
    const std::size_t size = file->database->cipher.pageSize() + kWALFrameHeaderSize;
    if (file->scratch.size() < size)
        file->scratch.resize(size);
    return file->scratch.data();
}

// Derives the keys at the first page I/O, with the salt of the file's first 16 bytes when it has them.
bool prepareCipher(CodecFile* file) {
    CodecDatabase& database = *file->database;
    if (database.cipher.isPrepared())
        return true;
    std::optional<PageCodecCipher::Salt> fileSalt;
    PageCodecCipher::Salt salt;
    const int rc = database.mainFile->pMethods->xRead(database.mainFile, salt.data(), salt.size(), 0);
    if (rc == SQLITE_OK)
        fileSalt = salt;
    else if (rc != SQLITE_IOERR_SHORT_READ)
        return false;
    return database.cipher.prepare(fileSalt);
}

// Before an image that fails its HMAC may be read as zeros (a torn WAL frame or journal record), the key
// must be known to fit: else a wrong key would make recovery index an empty WAL or end a journal's playback.
bool keyConfirmed(CodecFile* file) {
    CodecDatabase& database = *file->database;
    if (database.cipher.keyConfirmed())
        return true;
    const auto pageSize = static_cast<int>(database.cipher.pageSize());
    std::vector<std::uint8_t> page(pageSize);
    if (database.mainFile->pMethods->xRead(database.mainFile, page.data(), pageSize, 0) == SQLITE_OK)
        database.cipher.decryptPage(page.data(), page.data(), 1);
    return database.cipher.keyConfirmed();
}

// --- the main database file ---

// Reads one stored page and decrypts it into `out`. SQLITE_IOERR_SHORT_READ (zeros) past the end of the
// file; a page 1 that fails reads as zeros, so that SQLite reports "file is not a database".
int readDatabasePage(CodecFile* file, std::uint8_t* out, std::uint32_t pgno, sqlite3_int64 offset) {
    PageCodecCipher& cipher = file->database->cipher;
    const auto pageSize = static_cast<int>(cipher.pageSize());
    int rc = realRead(file, out, pageSize, offset);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        sqlite3_int64 size = 0;
        if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK)
            return SQLITE_IOERR_READ;
        std::memset(out, 0, pageSize);
        if (size <= offset)
            return SQLITE_IOERR_SHORT_READ;
        return pgno == 1 ? SQLITE_OK : SQLITE_IOERR_DATA; // a torn last page
    }
    if (rc != SQLITE_OK)
        return rc;
    if (!allZero(out, pageSize) && cipher.decryptPage(out, out, pgno))
        return SQLITE_OK;
    if (pgno == 1) {
        std::memset(out, 0, pageSize);
        return SQLITE_OK;
    }
    return SQLITE_IOERR_DATA;
}

int databaseRead(CodecFile* file, void* buffer, int amount, sqlite3_int64 offset) {
    CodecDatabase& database = *file->database;
    if (!database.cipher.hasKey()) {
        if (!(offset == 0 && amount == kOpenHeaderSize))
            database.readWithoutKey = true;
        return realRead(file, buffer, amount, offset);
    }
    if (!prepareCipher(file))
        return SQLITE_IOERR_READ;
    const sqlite3_int64 pageSize = database.cipher.pageSize();
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (amount == pageSize && offset % pageSize == 0)
        return readDatabasePage(file, out, static_cast<std::uint32_t>(offset / pageSize + 1), offset);

    // Any other range (the header, the change counter, a read at another page size): page by page.
    std::uint8_t* page = scratchOf(file);
    bool shortRead = false;
    sqlite3_int64 position = offset;
    const sqlite3_int64 end = offset + amount;
    while (position < end) {
        const sqlite3_int64 pageStart = position / pageSize * pageSize;
        const auto pgno = static_cast<std::uint32_t>(pageStart / pageSize + 1);
        const int rc = readDatabasePage(file, page, pgno, pageStart);
        if (rc == SQLITE_IOERR_SHORT_READ)
            shortRead = true;
        else if (rc != SQLITE_OK)
            return rc;
        const sqlite3_int64 sliceEnd = std::min(end, pageStart + pageSize);
        std::memcpy(out + (position - offset), page + (position - pageStart), sliceEnd - position);
        position = sliceEnd;
    }
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int databaseWrite(CodecFile* file, const void* buffer, int amount, sqlite3_int64 offset) {
    CodecDatabase& database = *file->database;
    if (!database.cipher.hasKey()) {
        sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing to write a database that has no key");
        return SQLITE_IOERR_WRITE;
    }
    if (!prepareCipher(file))
        return SQLITE_IOERR_WRITE;
    const sqlite3_int64 pageSize = database.cipher.pageSize();
    if (amount != pageSize || offset % pageSize != 0) {
        sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing a write that is not one whole page");
        return SQLITE_IOERR_WRITE;
    }
    const auto* page = static_cast<const std::uint8_t*>(buffer);
    const auto pgno = static_cast<std::uint32_t>(offset / pageSize + 1);
    if (database.checkpointing && database.checkpointPgno != 0 &&
        std::memcmp(database.checkpointImage.data(), page, pageSize) == 0) {
        const bool samePage = database.checkpointPgno == pgno;
        database.checkpointPgno = 0;
        if (!samePage) {
            // The frame's header names another page than the WAL index: the image would not verify here.
            sqlite3_log(SQLITE_IOERR_WRITE,
                        "page codec: a WAL frame does not belong to the page it is copied to");
            return SQLITE_IOERR_WRITE;
        }
        return realWrite(file, page, amount, offset);
    }
    if (pgno == 1) {
        std::uint32_t size = (std::uint32_t{page[16]} << 8) | page[17];
        if (size == 1)
            size = 65536;
        if (size != pageSize || page[20] < database.cipher.reserve()) {
            // The IV and tag would overwrite b-tree bytes.
            sqlite3_log(SQLITE_IOERR_WRITE,
                        "page codec: page 1 lacks the codec's page size or reserve bytes");
            return SQLITE_IOERR_WRITE;
        }
    }
    std::uint8_t* encrypted = scratchOf(file);
    if (!database.cipher.encryptPage(page, encrypted, pgno))
        return SQLITE_IOERR_WRITE;
    return realWrite(file, encrypted, amount, offset);
}

// --- the write-ahead log: plaintext headers, encrypted page images ---

sqlite3_int64 frameOffset(const PageCodecCipher& cipher, std::uint32_t index) {
    return kWALHeaderSize + sqlite3_int64{index - 1} * (cipher.pageSize() + kWALFrameHeaderSize);
}

// Frames `first` to `first + count - 1`, headers and stored images; false unless all are in the file.
bool readFrames(CodecFile* file, std::uint32_t first, std::uint32_t count,
                std::vector<std::uint8_t>& frames) {
    const PageCodecCipher& cipher = file->database->cipher;
    const std::size_t size = count * (cipher.pageSize() + kWALFrameHeaderSize);
    frames.resize(size);
    return realRead(file, frames.data(), static_cast<int>(size), frameOffset(cipher, first)) == SQLITE_OK;
}

std::array<std::uint32_t, 2> checksumAt(const std::uint8_t* bytes) {
    return {bigEndian32(bytes), bigEndian32(bytes + 4)};
}

// SQLite's running checksum of the log: pairs of 32-bit words, in the byte order the magic number of the
// log header names.
void addToChecksum(const std::uint8_t* data, std::size_t size, bool bigEndian,
                   std::array<std::uint32_t, 2>& sums) {
    const auto wordAt = [bigEndian](const std::uint8_t* bytes) {
        return bigEndian ? bigEndian32(bytes)
                         : (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) |
                               (std::uint32_t{bytes[1]} << 8) | bytes[0];
    };
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        sums[0] += wordAt(data + i) + sums[1];
        sums[1] += wordAt(data + i + 4) + sums[0];
    }
}

// Whether SQLite's recovery takes a frame: the salts of the log header, a page number, and the checksum
// of the header's first 8 bytes and the plaintext page, continuing the frame before it (`sums`).
bool recoveryTakes(const std::uint8_t* logHeader, const std::uint8_t* frameHeader, const std::uint8_t* page,
                   std::size_t pageSize, std::array<std::uint32_t, 2> sums) {
    if (std::memcmp(frameHeader + 8, logHeader + 16, 8) != 0 || bigEndian32(frameHeader) == 0)
        return false;
    const bool bigEndian = (bigEndian32(logHeader) & 1) != 0;
    addToChecksum(frameHeader, 8, bigEndian, sums);
    addToChecksum(page, pageSize, bigEndian, sums);
    return sums == checksumAt(frameHeader + 16);
}

// The first frame after `index` that recovery would take as the commit of a transaction, were the chain
// not broken before it: a commit frame of this log's generation whose tag and checksum (continuing from
// the frame before it) hold. Frames a rolled-back transaction left behind are never commits.
std::optional<std::uint32_t> intactCommitAfter(CodecFile* file, std::uint32_t index,
                                               const std::uint8_t* logHeader,
                                               const std::uint8_t* frameHeader) {
    PageCodecCipher& cipher = file->database->cipher;
    const std::size_t pageSize = cipher.pageSize();
    const std::size_t frameSize = pageSize + kWALFrameHeaderSize;
    sqlite3_int64 size = 0;
    if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK || size < kWALHeaderSize)
        return std::nullopt;
    const auto last =
        static_cast<std::uint32_t>((size - kWALHeaderSize) / static_cast<sqlite3_int64>(frameSize));
    std::array<std::uint32_t, 2> previous = checksumAt(frameHeader + 16);
    std::vector<std::uint8_t> frames;
    std::vector<std::uint8_t> page(pageSize);
    for (std::uint32_t first = index + 1; first <= last; first += kFramesPerRead) {
        const std::uint32_t count = std::min(kFramesPerRead, last - first + 1);
        if (!readFrames(file, first, count, frames))
            return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* header = frames.data() + i * frameSize;
            const std::uint32_t pgno = bigEndian32(header);
            const bool commit = bigEndian32(header + 4) != 0;
            if (commit && pgno != 0 && std::memcmp(header + 8, logHeader + 16, 8) == 0 &&
                cipher.decryptPage(header + kWALFrameHeaderSize, page.data(), pgno) &&
                recoveryTakes(logHeader, header, page.data(), pageSize, previous))
                return first + i;
            previous = checksumAt(header + 16);
        }
    }
    return std::nullopt;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Whether the file at `path` holds exactly the log's `size` bytes.
bool holdsTheLog(CodecFile* file, sqlite3_int64 size, const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    bool same = fstat(fd, &info) == 0 && info.st_size == size;
    std::vector<std::uint8_t> log(1 << 20);
    std::vector<std::uint8_t> copy(log.size());
    for (sqlite3_int64 at = 0; same && at < size;) {
        const auto amount = static_cast<std::size_t>(std::min<sqlite3_int64>(log.size(), size - at));
        same = realRead(file, log.data(), static_cast<int>(amount), at) == SQLITE_OK &&
               pread(fd, copy.data(), amount, at) == static_cast<ssize_t>(amount) &&
               std::memcmp(log.data(), copy.data(), amount) == 0;
        at += static_cast<sqlite3_int64>(amount);
    }
    close(fd);
    return same;
}

// Copies the log to "<log>.damaged" (or "-2", "-3"... when such a copy holds other bytes), owner-only; a
// copy of the same bytes is kept as it is. Gives the copy's path.
std::optional<std::string> keepCopyOfLog(CodecFile* file) {
    sqlite3_int64 size = 0;
    if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK)
        return std::nullopt;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string path = file->path + ".damaged" + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno != EEXIST)
                return std::nullopt;
            if (holdsTheLog(file, size, path))
                return path;
            continue;
        }
        std::vector<std::uint8_t> chunk(1 << 20);
        bool copied = true;
        for (sqlite3_int64 at = 0; copied && at < size;) {
            const auto amount = static_cast<std::size_t>(std::min<sqlite3_int64>(chunk.size(), size - at));
            copied = realRead(file, chunk.data(), static_cast<int>(amount), at) == SQLITE_OK &&
                     writeAll(fd, chunk.data(), amount);
            at += static_cast<sqlite3_int64>(amount);
        }
        copied = copied && fsync(fd) == 0;
        close(fd);
        if (copied)
            return path;
        unlink(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

// Recovery rebuilds the WAL index frame by frame and stops at the first frame it does not take: the end
// of the log, or a torn last transaction. When an intact commit follows that frame, the frame is damaged,
// and stopping there would silently drop every commit from it on (and the next checkpoint would end the
// log). Then recovery fails instead: the log and the database stay as they are, a copy of the log is
// kept, and the open fails with an error that names the log. False in that case.
bool recoveryMayGoOn(CodecFile* file, const std::uint8_t* frame, std::uint32_t index, bool intact) {
    CodecDatabase& database = *file->database;
    const std::size_t pageSize = database.cipher.pageSize();
    const std::array<std::uint32_t, 2> previous =
        index == 1 ? checksumAt(file->recoveryHeader.data() + 24) : file->recoveryChecksum;
    file->recoveryFrame = index;
    file->recoveryChecksum = checksumAt(frame + 16);
    const std::uint8_t* header = file->recoveryHeader.data();
    if (intact && recoveryTakes(header, frame, frame + kWALFrameHeaderSize, pageSize, previous))
        return true;
    const std::optional<std::uint32_t> commit = intactCommitAfter(file, index, header, frame);
    if (!commit)
        return true;
    const std::optional<std::string> copy = keepCopyOfLog(file);
    database.damagedLog = "The database's write-ahead log " + file->path + " is damaged: frame " +
                          std::to_string(index) + " fails its check, yet the commit in frame " +
                          std::to_string(*commit) +
                          " after it is intact. The database was not opened, so that nothing in the log is "
                          "lost; the log and the database are left as they are" +
                          (copy ? ", and a copy of the log is at " + *copy : std::string()) + ".";
    sqlite3_log(SQLITE_IOERR_DATA, "page codec: %s", database.damagedLog->c_str());
    return false;
}

// Whether recovery takes the log's own header: its magic number, version, the codec's page size, and the
// checksum of its first 24 bytes.
bool logHeaderHolds(const std::uint8_t* header, std::size_t pageSize) {
    const std::uint32_t magic = bigEndian32(header);
    if ((magic & 0xfffffffe) != kWALMagic || bigEndian32(header + 4) != kWALVersion ||
        bigEndian32(header + 8) != pageSize)
        return false;
    std::array<std::uint32_t, 2> sums{};
    addToChecksum(header, 24, (magic & 1) != 0, sums);
    return sums == checksumAt(header + 24);
}

// The first frame of the log whose page image carries a valid tag for the page its header names.
std::optional<std::uint32_t> firstIntactFrame(CodecFile* file) {
    PageCodecCipher& cipher = file->database->cipher;
    const std::size_t frameSize = cipher.pageSize() + kWALFrameHeaderSize;
    sqlite3_int64 size = 0;
    if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK || size < kWALHeaderSize)
        return std::nullopt;
    const auto last =
        static_cast<std::uint32_t>((size - kWALHeaderSize) / static_cast<sqlite3_int64>(frameSize));
    std::vector<std::uint8_t> frames;
    for (std::uint32_t first = 1; first <= last; first += kFramesPerRead) {
        const std::uint32_t count = std::min(kFramesPerRead, last - first + 1);
        if (!readFrames(file, first, count, frames))
            return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* frame = frames.data() + i * frameSize;
            const std::uint32_t pgno = bigEndian32(frame);
            if (pgno != 0 && cipher.verifyPage(frame + kWALFrameHeaderSize, pgno))
                return first + i;
        }
    }
    return std::nullopt;
}

// Recovery read a log header that fails its check, and would take the whole log as empty: its commits
// dropped without a word, and the log deleted at the close. When a frame after the header carries a
// valid tag, the log is damaged, not empty: recovery fails as for a damaged frame (SQLITE_IOERR_DATA). With
// no such frame, the log is empty, unless the key may be wrong (SQLITE_NOTADB then).
int judgeFailedLogHeader(CodecFile* file) {
    CodecDatabase& database = *file->database;
    if (!prepareCipher(file))
        return SQLITE_IOERR_READ;
    const std::optional<std::uint32_t> intact = firstIntactFrame(file);
    if (!intact) {
        sqlite3_int64 size = 0;
        if (database.mainFile->pMethods->xFileSize(database.mainFile, &size) != SQLITE_OK)
            return SQLITE_IOERR_READ;
        return size > 0 && !keyConfirmed(file) ? SQLITE_NOTADB : SQLITE_OK;
    }
    const std::optional<std::string> copy = keepCopyOfLog(file);
    database.damagedLog = "The database's write-ahead log " + file->path +
                          " is damaged: its header fails its check, yet frame " + std::to_string(*intact) +
                          " after it is intact. The database was not opened, so that nothing in the log is "
                          "lost; the log and the database are left as they are" +
                          (copy ? ", and a copy of the log is at " + *copy : std::string()) + ".";
    sqlite3_log(SQLITE_IOERR_DATA, "page codec: %s", database.damagedLog->c_str());
    return SQLITE_IOERR_DATA;
}

// The page number the WAL index holds for a frame; 0 when its region is not mapped here.
std::uint32_t indexedPage(const CodecDatabase& database, std::uint32_t frame) {
    std::size_t region = 0;
    std::size_t slot = kWALIndexHeaderWords + frame - 1;
    if (frame > kWALIndexFramesInFirstRegion) {
        region = (frame - kWALIndexFramesInFirstRegion - 1) / kWALIndexFramesPerRegion + 1;
        slot = (frame - kWALIndexFramesInFirstRegion - 1) % kWALIndexFramesPerRegion;
    }
    if (region >= database.walIndex.size() || database.walIndex[region] == nullptr)
        return 0;
    return static_cast<const volatile std::uint32_t*>(database.walIndex[region])[slot];
}

// A checkpoint met a frame that fails its check: the log can never be copied into the database. Kept as
// the database's damage, for the store to report and to refuse further writes with.
void noteDamageMetByACheckpoint(CodecFile* file, std::uint32_t index) {
    CodecDatabase& database = *file->database;
    sqlite3_log(
        SQLITE_IOERR_DATA,
        "page codec: frame %u of %s fails its check: the checkpoint copies nothing and the log is kept",
        index, file->path.c_str());
    if (database.damagedLog)
        return;
    database.damagedLog = "The mail database is damaged: frame " + std::to_string(index) +
                          " of its write-ahead log " + file->path +
                          " fails its check, so the log cannot be copied into the database. Changes are no "
                          "longer saved; the log and the database are left as they are.";
}

// Checks the tags of the frames a checkpoint copies: of the frames (nBackfill, nBackfillAttempted] of the
// WAL index's checkpoint record, which SQLite sets before it copies the first page, the last one of each
// page. False when one fails. When the index cannot be read here, checks none (each frame is then checked
// as it is copied).
bool checkpointFramesIntact(CodecFile* file) {
    CodecDatabase& database = *file->database;
    database.checkedAfter = 0;
    database.checkedFrames.clear();
    if (database.walIndex.empty() || database.walIndex[0] == nullptr)
        return true;
    const auto* record = static_cast<const volatile std::uint32_t*>(database.walIndex[0]);
    const std::uint32_t backfilled = record[kWALIndexBackfilledWord];
    const std::uint32_t attempted = record[kWALIndexBackfillAttemptedWord];
    std::unordered_map<std::uint32_t, std::uint32_t> lastFrameOf;
    for (std::uint32_t frame = backfilled + 1; frame <= attempted; ++frame) {
        const std::uint32_t pgno = indexedPage(database, frame);
        if (pgno == 0)
            return true;
        lastFrameOf[pgno] = frame;
    }
    std::vector<std::uint32_t> copied;
    copied.reserve(lastFrameOf.size());
    for (const auto& [pgno, frame] : lastFrameOf)
        copied.push_back(frame);
    std::sort(copied.begin(), copied.end());
    std::vector<bool> checked(attempted - backfilled, false);
    const auto frameSize = static_cast<int>(database.cipher.pageSize() + kWALFrameHeaderSize);
    std::vector<std::uint8_t> frameBytes(static_cast<std::size_t>(frameSize));
    std::uint8_t* frame = frameBytes.data();
    for (const std::uint32_t index : copied) {
        const std::uint32_t pgno = indexedPage(database, index);
        if (realRead(file, frame, frameSize, frameOffset(database.cipher, index)) != SQLITE_OK)
            return false;
        if (bigEndian32(frame) != pgno || !database.cipher.verifyPage(frame + kWALFrameHeaderSize, pgno)) {
            noteDamageMetByACheckpoint(file, index);
            return false;
        }
        checked[index - backfilled - 1] = true;
    }
    database.checkedAfter = backfilled;
    database.checkedFrames = std::move(checked);
    return true;
}

int walRead(CodecFile* file, void* buffer, int amount, sqlite3_int64 offset) {
    PageCodecCipher& cipher = file->database->cipher;
    const bool recovering = file->recovering;
    file->recovering = false;
    if (!cipher.hasKey() || offset + amount <= kWALHeaderSize) {
        const int rc = realRead(file, buffer, amount, offset);
        if (offset == 0 && amount == kWALHeaderSize && rc == SQLITE_OK) {
            if (cipher.hasKey() &&
                !logHeaderHolds(static_cast<const std::uint8_t*>(buffer), cipher.pageSize())) {
                const int verdict = judgeFailedLogHeader(file);
                if (verdict != SQLITE_OK)
                    return verdict;
            }
            file->recovering = true;
            std::memcpy(file->recoveryHeader.data(), buffer, kWALHeaderSize);
            file->recoveryFrame = 0;
        }
        return rc;
    }
    if (!prepareCipher(file))
        return SQLITE_IOERR_READ;
    const sqlite3_int64 pageSize = cipher.pageSize();
    const sqlite3_int64 frameSize = pageSize + kWALFrameHeaderSize;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const sqlite3_int64 inFrame = offset < kWALHeaderSize ? -1 : (offset - kWALHeaderSize) % frameSize;

    if (inFrame == 0 && amount == frameSize) {
        // A whole frame: recovery, or the checksum rewrite of an overwritten frame. A frame that fails
        // reads as a zero page, which its checksum then rejects as a torn write.
        const int rc = realRead(file, out, amount, offset);
        if (rc != SQLITE_OK)
            return rc;
        std::uint8_t* image = out + kWALFrameHeaderSize;
        const bool intact = cipher.decryptPage(image, image, bigEndian32(out));
        if (!intact) {
            if (!keyConfirmed(file))
                return SQLITE_NOTADB;
            std::memset(image, 0, pageSize);
        }
        const auto index = static_cast<std::uint32_t>((offset - kWALHeaderSize) / frameSize + 1);
        if (recovering && index == file->recoveryFrame + 1) {
            if (!recoveryMayGoOn(file, out, index, intact))
                return SQLITE_IOERR_DATA;
            file->recovering = true;
        }
        return SQLITE_OK;
    }
    if (inFrame >= 0 && inFrame + amount <= kWALFrameHeaderSize)
        return realRead(file, buffer, amount, offset); // frame header fields

    // Page images (normal reads and checkpoints read the page alone): read each frame whole, so that
    // its page number comes with it.
    std::uint8_t* frame = scratchOf(file);
    sqlite3_int64 position = offset;
    const sqlite3_int64 end = offset + amount;
    while (position < end) {
        if (position < kWALHeaderSize) {
            const sqlite3_int64 sliceEnd = std::min(end, kWALHeaderSize);
            const int rc = realRead(file, out, static_cast<int>(sliceEnd - position), position);
            if (rc != SQLITE_OK)
                return rc;
            position = sliceEnd;
            continue;
        }
        const sqlite3_int64 frameStart = kWALHeaderSize + (position - kWALHeaderSize) / frameSize * frameSize;
        const int rc = realRead(file, frame, static_cast<int>(frameSize), frameStart);
        if (rc == SQLITE_IOERR_SHORT_READ)
            return SQLITE_IOERR_DATA; // SQLite reads only frames that its index says are complete
        if (rc != SQLITE_OK)
            return rc;
        const std::uint32_t pgno = bigEndian32(frame);
        std::uint8_t* image = frame + kWALFrameHeaderSize;
        const sqlite3_int64 sliceEnd = std::min(end, frameStart + frameSize);
        const bool pageWanted = sliceEnd > frameStart + kWALFrameHeaderSize;
        CodecDatabase& database = *file->database;
        if (database.checkpointing && position == frameStart + kWALFrameHeaderSize && amount == pageSize) {
            if (!database.checkpointScanned) {
                database.checkpointScanned = true;
                database.checkpointRefused = !checkpointFramesIntact(file);
            }
            // Checked, not decrypted: a damaged frame must never reach the database file.
            const auto index = static_cast<std::uint32_t>((frameStart - kWALHeaderSize) / frameSize + 1);
            const bool checked = index > database.checkedAfter &&
                                 index - database.checkedAfter <= database.checkedFrames.size() &&
                                 database.checkedFrames[index - database.checkedAfter - 1];
            if (database.checkpointRefused)
                return SQLITE_IOERR_DATA;
            if (pgno == 0 || (!checked && !cipher.verifyPage(image, pgno))) {
                noteDamageMetByACheckpoint(file, index);
                return SQLITE_IOERR_DATA;
            }
            database.checkpointImage.assign(image, image + pageSize);
            database.checkpointPgno = pgno;
            std::memcpy(out, image, pageSize);
            return SQLITE_OK;
        }
        if (pageWanted && !cipher.decryptPage(image, image, pgno)) {
            if (pgno != 1)
                return SQLITE_IOERR_DATA;
            std::memset(image, 0, pageSize);
        }
        std::memcpy(out + (position - offset), frame + (position - frameStart), sliceEnd - position);
        position = sliceEnd;
    }
    return SQLITE_OK;
}

int walWrite(CodecFile* file, const void* buffer, int amount, sqlite3_int64 offset) {
    file->recovering = false;
    PageCodecCipher& cipher = file->database->cipher;
    if (!cipher.hasKey()) {
        sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing to write a database that has no key");
        return SQLITE_IOERR_WRITE;
    }
    if (!prepareCipher(file))
        return SQLITE_IOERR_WRITE;
    const sqlite3_int64 pageSize = cipher.pageSize();
    const sqlite3_int64 frameSize = pageSize + kWALFrameHeaderSize;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (offset + amount <= kWALHeaderSize)
        return realWrite(file, buffer, amount, offset);
    const sqlite3_int64 inFrame = offset < kWALHeaderSize ? -1 : (offset - kWALHeaderSize) % frameSize;
    if (inFrame >= 0 && inFrame + amount <= kWALFrameHeaderSize) {
        if (inFrame == 0 && amount == kWALFrameHeaderSize) {
            file->lastFrameHeaderOffset = offset;
            file->lastFramePgno = bigEndian32(in);
        }
        return realWrite(file, buffer, amount, offset);
    }
    if (inFrame == kWALFrameHeaderSize && amount == pageSize) {
        std::uint32_t pgno = file->lastFramePgno;
        if (file->lastFrameHeaderOffset != offset - kWALFrameHeaderSize) {
            // A frame overwritten in place within its transaction: its header is on disk.
            std::uint8_t number[4];
            const int rc = realRead(file, number, sizeof number, offset - kWALFrameHeaderSize);
            if (rc != SQLITE_OK)
                return SQLITE_IOERR_WRITE;
            pgno = bigEndian32(number);
        }
        if (pgno == 0)
            return SQLITE_IOERR_WRITE;
        // The frame's checksum covers the reserve, which reads back as zeros: a frame written with
        // anything else there would look torn to recovery, and its transaction would be lost.
        if (!allZero(in + pageSize - cipher.reserve(), cipher.reserve())) {
            sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing a WAL page whose reserve bytes are in use");
            return SQLITE_IOERR_WRITE;
        }
        std::uint8_t* encrypted = scratchOf(file);
        if (!cipher.encryptPage(in, encrypted, pgno))
            return SQLITE_IOERR_WRITE;
        return realWrite(file, encrypted, amount, offset);
    }
    // Split page writes happen only on devices without powersafe overwrite; never write a page image
    // in pieces we cannot encrypt.
    sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing a partial WAL page write");
    return SQLITE_IOERR_WRITE;
}

// --- the rollback journal: a record is the page number (4 bytes), the page image, a checksum ---

bool isJournalImage(CodecFile* file, int amount, sqlite3_int64 offset, sqlite3_int64 wordOffset) {
    // Headers start at sector boundaries, images never do.
    return amount == static_cast<int>(file->database->cipher.pageSize()) && wordOffset == offset - 4 &&
           offset % kMinSectorSize != 0;
}

int journalRead(CodecFile* file, void* buffer, int amount, sqlite3_int64 offset) {
    PageCodecCipher& cipher = file->database->cipher;
    if (!cipher.hasKey())
        return realRead(file, buffer, amount, offset);
    const int rc = realRead(file, buffer, amount, offset);
    if (rc != SQLITE_OK)
        return rc;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (amount == 4) {
        file->lastWordReadOffset = offset;
        file->lastWordRead = bigEndian32(out);
        return SQLITE_OK;
    }
    if (!isJournalImage(file, amount, offset, file->lastWordReadOffset))
        return SQLITE_OK;
    if (!prepareCipher(file))
        return SQLITE_IOERR_READ;
    if (cipher.decryptPage(out, out, file->lastWordRead))
        return SQLITE_OK;
    // A torn record: zeros fail its checksum and end the playback, but only once the key is known to fit.
    if (!keyConfirmed(file))
        return SQLITE_NOTADB;
    std::memset(out, 0, amount);
    return SQLITE_OK;
}

int journalWrite(CodecFile* file, const void* buffer, int amount, sqlite3_int64 offset) {
    PageCodecCipher& cipher = file->database->cipher;
    if (!cipher.hasKey()) {
        sqlite3_log(SQLITE_IOERR_WRITE, "page codec: refusing to write a database that has no key");
        return SQLITE_IOERR_WRITE;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (amount == 4) {
        file->lastWordWriteOffset = offset;
        file->lastWordWritten = bigEndian32(in);
    }
    if (!isJournalImage(file, amount, offset, file->lastWordWriteOffset))
        return realWrite(file, buffer, amount, offset);
    if (!prepareCipher(file))
        return SQLITE_IOERR_WRITE;
    std::uint8_t* encrypted = scratchOf(file);
    if (!cipher.encryptPage(in, encrypted, file->lastWordWritten))
        return SQLITE_IOERR_WRITE;
    return realWrite(file, encrypted, amount, offset);
}

// --- PRAGMAs answered by the codec ---

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// x'<64 hex>' (a raw key) or x'<96 hex>' (a raw key, then the salt).
bool parseRawKey(std::string_view text, PageCodecCipher::Key& key,
                 std::optional<PageCodecCipher::Salt>& salt) {
    if (text.size() < 3 || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' || text.back() != '\'')
        return false;
    const std::string_view hex = text.substr(2, text.size() - 3);
    if (hex.size() != 64 && hex.size() != 96)
        return false;
    std::uint8_t bytes[48];
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    std::memcpy(key.data(), bytes, key.size());
    if (hex.size() == 96) {
        salt.emplace();
        std::memcpy(salt->data(), bytes + key.size(), salt->size());
    }
    PageCodecCipher::wipe(bytes, sizeof bytes);
    return true;
}

int pragmaResult(char** args, int rc, const char* text) {
    args[0] = text ? sqlite3_mprintf("%s", text) : nullptr;
    return rc;
}

int answerPragma(CodecFile* file, char** args) {
    const std::string name = lowercasedASCII(args[1] ? args[1] : "");
    const char* value = args[2];
    CodecDatabase& database = *file->database;
    PageCodecCipher& cipher = database.cipher;

    if (name == "key") {
        PageCodecCipher::Key key;
        std::optional<PageCodecCipher::Salt> salt;
        const bool parsed = value != nullptr && parseRawKey(value, key, salt);
        // SQLite's own copy of the value: it is freed unread after this call.
        if (value != nullptr)
            PageCodecCipher::wipe(args[2], std::strlen(args[2]));
        if (!parsed)
            return pragmaResult(args, SQLITE_ERROR,
                                "the key must be given as x'<64 or 96 hexadecimal digits>'");
        int rc = SQLITE_OK;
        const char* message = "ok";
        if (cipher.hasKey()) {
            if (!cipher.isKey(key, salt)) {
                rc = SQLITE_ERROR;
                message = "the database already has a different key";
            }
        } else if (database.readWithoutKey) {
            rc = SQLITE_ERROR;
            message = "the key must be given before the database is first read";
        } else {
            cipher.setKey(key, salt);
        }
        PageCodecCipher::wipe(key.data(), key.size());
        return pragmaResult(args, rc, message);
    }
    if (name == "cipher_version")
        return pragmaResult(args, SQLITE_OK, kCipherVersion);
    if (name == "cipher_compatibility") {
        if (value == nullptr)
            return pragmaResult(args, SQLITE_OK, std::to_string(cipher.compatibility()).c_str());
        const std::string_view version(value);
        if (version != "3" && version != "4")
            return pragmaResult(args, SQLITE_ERROR, "cipher_compatibility must be 3 or 4");
        if (cipher.isPrepared() && std::stoi(value) != cipher.compatibility())
            return pragmaResult(args, SQLITE_ERROR, "cipher_compatibility must be set before the first read");
        if (!cipher.isPrepared())
            cipher.setCompatibility(std::stoi(value));
        return pragmaResult(args, SQLITE_OK, nullptr);
    }
    if (name == "cipher_page_size") {
        const std::string current = std::to_string(cipher.pageSize());
        if (value == nullptr)
            return pragmaResult(args, SQLITE_OK, current.c_str());
        if (current != value)
            return pragmaResult(args, SQLITE_ERROR,
                                "cipher_page_size follows cipher_compatibility (3: 1024, 4: 4096)");
        return pragmaResult(args, SQLITE_OK, nullptr);
    }
    // Everything else of SQLCipher's would be silently ignored by SQLite: refuse it loudly instead.
    if (name == "rekey" || name == "hexkey" || name == "hexrekey" || name == "textkey" ||
        name.rfind("cipher", 0) == 0) {
        char* message = sqlite3_mprintf("PRAGMA %s is not supported by the page codec", name.c_str());
        args[0] = message;
        return SQLITE_ERROR;
    }
    return SQLITE_NOTFOUND;
}

// --- io methods ---

int codecClose(sqlite3_file* file) {
    CodecFile* codec = codecFile(file);
    int rc = SQLITE_OK;
    if (codec->real->pMethods)
        rc = codec->real->pMethods->xClose(codec->real);
    codec->~CodecFile(); // the last file of a database wipes its keys
    return rc;
}

int codecRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    CodecFile* codec = codecFile(file);
    switch (codec->kind) {
    case FileKind::database:
        return databaseRead(codec, buffer, amount, offset);
    case FileKind::wal:
        return walRead(codec, buffer, amount, offset);
    case FileKind::journal:
        return journalRead(codec, buffer, amount, offset);
    case FileKind::passthrough:
        break;
    }
    return realRead(codec, buffer, amount, offset);
}

int codecWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    CodecFile* codec = codecFile(file);
    switch (codec->kind) {
    case FileKind::database:
        return databaseWrite(codec, buffer, amount, offset);
    case FileKind::wal:
        return walWrite(codec, buffer, amount, offset);
    case FileKind::journal:
        return journalWrite(codec, buffer, amount, offset);
    case FileKind::passthrough:
        break;
    }
    return realWrite(codec, buffer, amount, offset);
}

int codecTruncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xTruncate(real, size);
}

int codecSync(sqlite3_file* file, int flags) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xSync(real, flags);
}

int codecFileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xFileSize(real, size);
}

int codecLock(sqlite3_file* file, int level) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xLock(real, level);
}

int codecUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xUnlock(real, level);
}

int codecCheckReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xCheckReservedLock(real, reserved);
}

int codecFileControl(sqlite3_file* file, int op, void* arg) {
    CodecFile* codec = codecFile(file);
    if (codec->kind == FileKind::database) {
        if (op == SQLITE_FCNTL_PRAGMA)
            return answerPragma(codec, static_cast<char**>(arg));
        if (op == SQLITE_FCNTL_CKPT_START || op == SQLITE_FCNTL_CKPT_DONE) {
            codec->database->checkpointing = op == SQLITE_FCNTL_CKPT_START;
            codec->database->checkpointPgno = 0;
            codec->database->checkpointScanned = false;
            codec->database->checkpointRefused = false;
        }
        if (op == SQLITE_FCNTL_MMAP_SIZE) {
            // A mapping would hand SQLite ciphertext: memory mapping stays off.
            *static_cast<sqlite3_int64*>(arg) = 0;
            return SQLITE_OK;
        }
    }
    return codec->real->pMethods->xFileControl(codec->real, op, arg);
}

int codecSectorSize(sqlite3_file* file) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xSectorSize(real);
}

int codecDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}

int codecShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    CodecFile* codec = codecFile(file);
    const int rc = codec->real->pMethods->xShmMap(codec->real, region, size, extend, memory);
    if (codec->kind == FileKind::database && rc == SQLITE_OK && *memory != nullptr) {
        std::vector<volatile void*>& regions = codec->database->walIndex;
        if (regions.size() <= static_cast<std::size_t>(region))
            regions.resize(static_cast<std::size_t>(region) + 1, nullptr);
        regions[static_cast<std::size_t>(region)] = *memory;
    }
    return rc;
}

int codecShmLock(sqlite3_file* file, int offset, int count, int flags) {
    sqlite3_file* real = codecFile(file)->real;
    return real->pMethods->xShmLock(real, offset, count, flags);
}

void codecShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = codecFile(file)->real;
    real->pMethods->xShmBarrier(real);
}

int codecShmUnmap(sqlite3_file* file, int deleteFlag) {
    CodecFile* codec = codecFile(file);
    if (codec->kind == FileKind::database)
        codec->database->walIndex.clear();
    return codec->real->pMethods->xShmUnmap(codec->real, deleteFlag);
}

// Version 2: shared memory for the WAL index, but no xFetch, so SQLite never maps the file.
const sqlite3_io_methods kCodecMethods = {
    2,
    codecClose,
    codecRead,
    codecWrite,
    codecTruncate,
    codecSync,
    codecFileSize,
    codecLock,
    codecUnlock,
    codecCheckReservedLock,
    codecFileControl,
    codecSectorSize,
    codecDeviceCharacteristics,
    codecShmMap,
    codecShmLock,
    codecShmBarrier,
    codecShmUnmap,
    nullptr,
    nullptr,
};

// --- the VFS ---

constexpr int kTemporaryFiles =
    SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

// Takes group and other access away from a file of the database that an earlier build made readable by
// others; a file of another owner stays as it is.
void keepToOwner(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 &&
        fchmod(fd, info.st_mode & 0700) != 0)
        sqlite3_log(SQLITE_OK, "page codec: cannot make %s its owner's alone", path.c_str());
    close(fd);
}

int codecOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    if (name == nullptr || (flags & kTemporaryFiles) != 0) {
        // Temporary files would hold plaintext: connections through the codec use temp_store = MEMORY.
        sqlite3_log(SQLITE_CANTOPEN,
                    "page codec: refusing a temporary file (use PRAGMA temp_store = MEMORY)");
        return SQLITE_CANTOPEN;
    }
    std::shared_ptr<CodecDatabase> database;
    FileKind kind = FileKind::passthrough;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        kind = FileKind::database;
        database = std::make_shared<CodecDatabase>();
        // A new database is its owner's alone; SQLite gives its WAL, journal and WAL index the same mode.
        if (flags & SQLITE_OPEN_CREATE) {
            const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0)
                close(fd);
        }
    } else if (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) {
        kind = (flags & SQLITE_OPEN_WAL) ? FileKind::wal : FileKind::journal;
        sqlite3_file* main = sqlite3_database_file_object(name);
        if (main == nullptr || main->pMethods != &kCodecMethods)
            return SQLITE_CANTOPEN;
        database = codecFile(main)->database;
    }

    auto* codec = new (file) CodecFile{};
    codec->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kCodecFileSize);
    codec->real->pMethods = nullptr;
    codec->kind = kind;
    codec->database = std::move(database);
    if (kind == FileKind::wal)
        codec->path = name;
    sqlite3_vfs* base = baseVFS(vfs);
    const int rc = base->xOpen(base, name, codec->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (codec->real->pMethods)
            codec->real->pMethods->xClose(codec->real);
        codec->~CodecFile();
        file->pMethods = nullptr;
        return rc;
    }
    if (kind != FileKind::passthrough)
        keepToOwner(name);
    if (kind == FileKind::database) {
        codec->database->mainFile = codec->real;
        // SQLite opens the WAL index itself, with the mode of the database file.
        keepToOwner(std::string(name) + "-shm");
    }
    file->pMethods = &kCodecMethods;
    return SQLITE_OK;
}

int codecDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return baseVFS(vfs)->xDelete(baseVFS(vfs), name, syncDir);
}
int codecAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    return baseVFS(vfs)->xAccess(baseVFS(vfs), name, flags, result);
}
int codecFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return baseVFS(vfs)->xFullPathname(baseVFS(vfs), name, size, out);
}
void* codecDlOpen(sqlite3_vfs* vfs, const char* name) {
    return baseVFS(vfs)->xDlOpen(baseVFS(vfs), name);
}
void codecDlError(sqlite3_vfs* vfs, int size, char* message) {
    baseVFS(vfs)->xDlError(baseVFS(vfs), size, message);
}
void (*codecDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return baseVFS(vfs)->xDlSym(baseVFS(vfs), handle, symbol);
}
void codecDlClose(sqlite3_vfs* vfs, void* handle) {
    baseVFS(vfs)->xDlClose(baseVFS(vfs), handle);
}
int codecRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return baseVFS(vfs)->xRandomness(baseVFS(vfs), size, out);
}
int codecSleep(sqlite3_vfs* vfs, int microseconds) {
    return baseVFS(vfs)->xSleep(baseVFS(vfs), microseconds);
}
int codecCurrentTime(sqlite3_vfs* vfs, double* now) {
    return baseVFS(vfs)->xCurrentTime(baseVFS(vfs), now);
}
int codecGetLastError(sqlite3_vfs* vfs, int size, char* message) {
    return baseVFS(vfs)->xGetLastError(baseVFS(vfs), size, message);
}
int codecCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return baseVFS(vfs)->xCurrentTimeInt64(baseVFS(vfs), now);
}

sqlite3_vfs* makeCodecVFS() {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr || base->iVersion < 2)
        throw std::runtime_error("the page codec needs SQLite's default file system");
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(kCodecFileSize) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = PageCodec::kVFSName;
    vfs.pAppData = base;
    vfs.xOpen = codecOpen;
    vfs.xDelete = codecDelete;
    vfs.xAccess = codecAccess;
    vfs.xFullPathname = codecFullPathname;
    vfs.xDlOpen = codecDlOpen;
    vfs.xDlError = codecDlError;
    vfs.xDlSym = codecDlSym;
    vfs.xDlClose = codecDlClose;
    vfs.xRandomness = codecRandomness;
    vfs.xSleep = codecSleep;
    vfs.xCurrentTime = codecCurrentTime;
    vfs.xGetLastError = codecGetLastError;
    vfs.xCurrentTimeInt64 = codecCurrentTimeInt64;
    return &vfs;
}

} // namespace

void PageCodec::registerVFS() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int rc = sqlite3_vfs_register(makeCodecVFS(), 0);
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("cannot register the page codec: ") + sqlite3_errstr(rc));
    });
}

std::optional<std::string> PageCodec::damagedLog(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods != &kCodecMethods)
        return std::nullopt;
    return codecFile(file)->database->damagedLog;
}

void PageCodec::configureConnection(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods != &kCodecMethods)
        throw std::runtime_error("the database was not opened through the page codec");
    CodecFile* codec = codecFile(file);
    const PageCodecCipher& cipher = codec->database->cipher;
    if (!cipher.hasKey())
        throw std::runtime_error("the database has no key");
    sqlite3_int64 size = 0;
    if (codec->real->pMethods->xFileSize(codec->real, &size) != SQLITE_OK)
        throw std::runtime_error("cannot read the size of the database file");
    if (size > 0)
        return;
    // A new file: the page size and the reserve for IV and tag are fixed by the first write of page 1.
    const std::string pageSize = "PRAGMA main.page_size = " + std::to_string(cipher.pageSize());
    char* error = nullptr;
    if (sqlite3_exec(db, pageSize.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "cannot set the page size";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
    int reserve = static_cast<int>(cipher.reserve());
    int requested = -1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &requested) != SQLITE_OK ||
        requested != static_cast<int>(cipher.reserve()))
        throw std::runtime_error("cannot reserve the codec's bytes in the new database");
}

} // namespace tolvex
