// The encrypting page codec: a SQLite VFS that stores every page of a database, its WAL and its journals
// in SQLCipher's file format. Written by the codec; only the store includes it.
#pragma once

struct sqlite3;

namespace tolvex {

struct PageCodec {
    // Name of the VFS to open encrypted databases with.
    static constexpr const char* kVFSName = "tolvex-codec";

    // Registers the VFS (not as the default one). Idempotent and thread-safe.
    static void registerVFS();

    // Called right after a successful `PRAGMA key` on a connection opened through the VFS and before any
    // write: gives a new, empty file the codec's reserve bytes and page size; does nothing for an existing
    // file. Throws std::runtime_error on failure.
    static void configureConnection(sqlite3* db);
};

} // namespace tolvex
