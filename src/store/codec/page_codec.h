// The encrypting page codec: a SQLite VFS that stores every page of a database, its WAL and its journals
// in SQLCipher's file format. Written by the codec; only the store includes it.
#pragma once

#include <optional>
#include <string>

struct sqlite3;

namespace tolvex {

// A connection through the VFS answers `PRAGMA cipher_version`, `cipher_compatibility` (4, or 3 for
// SQLCipher 3 files; before the key) and takes `PRAGMA key = "x'<64 hex>'"` (or 96 digits with the salt)
// before its first read. It must run with `PRAGMA temp_store = MEMORY`: the VFS refuses temporary files,
// and it never writes a database that has no key. A wrong key fails the first read with SQLITE_NOTADB.
// Hand a file to another engine only checkpointed (`wal_checkpoint(TRUNCATE)`, then close): a live WAL or
// hot journal is readable only by this codec, as SQLite checksums its frames over plaintext.
struct PageCodec {
    // Name of the VFS to open encrypted databases with.
    static constexpr const char* kVFSName = "tolvex-codec";

    // Registers the VFS (not as the default one). Idempotent and thread-safe.
    static void registerVFS();

    // Called right after a successful `PRAGMA key` on a connection opened through the VFS and before any
    // write: gives a new, empty file the codec's reserve bytes and page size; does nothing for an existing
    // file. Throws std::runtime_error on failure.
    static void configureConnection(sqlite3* db);

    // After a failed first read: the error that names a damaged write-ahead log (a frame that fails its
    // check with an intact commit after it), which the codec refused to recover past. None otherwise.
    static std::optional<std::string> damagedLog(sqlite3* db);
};

} // namespace tolvex
