/*
 * Gives the codec tests scratch folders, repeatable keys, encrypted connections, raw file access
 * and a way to run the sqlcipher program. A test typically makes a TempDir, opens a database
 * inside it with openEncrypted, closes it, then examines the bytes on disk through readFile or the
 * helpers built on it. Those helpers load the whole file and keep no state between calls.
 * runSqlcipher depends on an installed program, so sqlcipherAvailable is to be asked first.
 */
#include "codec_support.h"

#include "store/codec/page_codec.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tolvex::codec_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvex-codec-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and pattern holds the
    // real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor. Declare
// connections after the TempDir, so that they close before the folder goes.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string keyHex(std::uint8_t seed) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        // The cast wraps modulo 256. Seed 1 gives 31, 38, 45 and so on, hence "1f262d...";
        // different seeds differ in every byte because 31 is odd.
        const auto byte = static_cast<std::uint8_t>(seed * 31 + i * 7);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string keyPragma(const std::string& hex) {
    return "PRAGMA key = \"x'" + hex + "'\"";
}

std::unique_ptr<SQLite::Database> openEncrypted(const std::filesystem::path& path,
                                                const OpenOptions& options) {
    PageCodec::registerVFS();
    auto db = std::make_unique<SQLite::Database>(path.string(), options.flags, 5000, PageCodec::kVFSName);
    // The store turns double-quoted strings off; the key's double-quoted value must still parse.
    sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    db->exec("PRAGMA foreign_keys = ON");
    if (options.tempStoreMemory)
        db->exec("PRAGMA temp_store = MEMORY");
    SQLite::Statement version(*db, "PRAGMA cipher_version");
    if (!version.executeStep() || version.getColumn(0).getType() != SQLITE_TEXT)
        throw std::runtime_error("cipher_version gave no text");
    if (options.compatibility != 4)
        db->exec("PRAGMA cipher_compatibility = " + std::to_string(options.compatibility));
    db->exec(keyPragma(options.keyHex));
    // Needs the key already set, and must come before the first page is written, which has to
    // carry the reserve.
    PageCodec::configureConnection(db->getHandle());
    // Reads the schema, so a wrong key fails here at the latest and not in the test's own
    // statements.
    db->exec("SELECT * FROM sqlite_master LIMIT 1");
    if (options.wal)
        db->exec("PRAGMA journal_mode = WAL");
    return db;
}

// A file that cannot be opened gives the same empty result as an empty one, so check the size
// before slicing.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string sha256Hex(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

bool containsText(const std::filesystem::path& path, const std::string& text) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return haystack.find(text) != std::string_view::npos;
}

bool sqlcipherAvailable() {
    return access("/usr/bin/sqlcipher", X_OK) == 0;
}

std::string runSqlcipher(const std::filesystem::path& database, const std::string& sql) {
    const std::filesystem::path script = database.string() + ".sql";
    writeFile(script, std::vector<std::uint8_t>(sql.begin(), sql.end()));
    int output[2];
    if (pipe(output) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    // Errors share the pipe with normal output, so their text ends up in the exception thrown
    // below.
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string path = database.string();
    char* argv[] = {const_cast<char*>("sqlcipher"), const_cast<char*>("-bail"), const_cast<char*>("-batch"),
                    const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/usr/bin/sqlcipher", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading, or read would never report end of
    // file.
    close(output[1]);
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // Drained before waitpid, since a child with more output than the pipe holds would block and
    // never exit.
    while (spawned == 0 && (got = read(output[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    close(output[0]);
    std::filesystem::remove(script);
    if (spawned != 0)
        throw std::runtime_error("cannot run sqlcipher");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sqlcipher failed: " + text);
    return text;
}

} // namespace tolvex::codec_test
