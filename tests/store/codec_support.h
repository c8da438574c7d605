// Shared pieces of the page codec tests: temporary folders, keys, the store's opening sequence, file bytes.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::codec_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// 32 bytes as 64 lower-case hex digits; `seed` makes distinct keys.
std::string keyHex(std::uint8_t seed);
std::string keyPragma(const std::string& hex);

struct OpenOptions {
    std::string keyHex = codec_test::keyHex(1);
    int compatibility = 4;
    bool wal = true;
    bool tempStoreMemory = true;
    int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
};

// Opens `path` the way the store does: codec VFS, busy timeout 5 s, no double-quoted strings, foreign keys,
// temp_store = MEMORY, cipher_version, (cipher_compatibility), key, configureConnection, first schema read,
// WAL.
std::unique_ptr<SQLite::Database> openEncrypted(const std::filesystem::path& path,
                                                const OpenOptions& options = {});

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string sha256Hex(const std::filesystem::path& path);
bool containsText(const std::filesystem::path& path, const std::string& text);

// Runs Debian's sqlcipher on `database` with `sql` on its standard input; returns standard output.
// Throws when the command cannot be run or exits non-zero.
std::string runSqlcipher(const std::filesystem::path& database, const std::string& sql);
bool sqlcipherAvailable();

} // namespace tolvex::codec_test
