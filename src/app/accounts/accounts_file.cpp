/*
 * Turns the account list into JSON text and back, and reads and replaces the file that holds it. A
 * load runs readWhole and then decode, and folds a failure of either into one flag instead of
 * throwing. A save first does a full load to learn whether the old file may be replaced, then
 * hands the encoded bytes to replaceAtomically, whose failures come out as AccountsFile::Failure
 * with the system's error text. Nothing but the path is kept between calls, so each load reads the
 * disk again.
 */
#include "app/accounts/accounts_file.h"

#include "platform/data_folder.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Opened close-on-exec, like every descriptor of the program, so no child program inherits it.
std::optional<std::string> readWhole(const std::filesystem::path& file, bool& unreadable) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT is the one open error that leaves the flag false, so save() writes a first file
        // without moving anything aside.
        unreadable = errno != ENOENT;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives. Treating that as a failure
        // would make save() move a good file aside.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            unreadable = true;
            return std::nullopt;
        }
        // Zero bytes means end of file. An empty file therefore gives an empty string, not
        // nullopt; decode() then rejects it, because empty text is not JSON, and load() reports it
        // as unreadable.
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    // The stamp is 16 characters for a four-digit year, which fits the buffer. It counts whole
    // seconds, so two calls can give the same text; save() checks for a taken name.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

void writeAll(int fd, const std::string& bytes, const std::filesystem::path& file) {
    std::size_t written = 0;
    // write() may take fewer bytes than asked. Of 10000 bytes with 4096 taken, the next round
    // starts at offset 4096 with 5904 left.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw AccountsFile::Failure(errnoText("Could not write " + file.string(), errno));
        }
        written += static_cast<std::size_t>(count);
    }
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Makes the rename itself durable. Errors are ignored because the new file is already in place
    // by then.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void replaceAtomically(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has an empty parent path, hence ".". The temporary file must share the
    // folder because rename() cannot cross file systems.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::string pattern = (folder / (file.filename().string() + ".XXXXXX")).string();
    // mkostemp overwrites the six X in place, so `pattern` names the real file only after this
    // call.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        throw AccountsFile::Failure(errnoText("Could not create a file in " + folder.string(), errno));
    }
    const std::filesystem::path temporary = pattern;
    try {
        if (::fchmod(fd, 0600) != 0) {
            throw AccountsFile::Failure(errnoText("Could not protect " + temporary.string(), errno));
        }
        writeAll(fd, bytes, temporary);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(fd) != 0) {
            throw AccountsFile::Failure(errnoText("Could not write " + temporary.string(), errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        // Kept before unlink(), which may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw AccountsFile::Failure(errnoText("Could not replace " + file.string(), error));
    }
    syncFolder(folder);
}

} // namespace

AccountsFile AccountsFile::standard() {
    return AccountsFile(DataFolder::create() / fileName);
}

std::string AccountsFile::encode(const std::vector<AccountConfig>& accounts) {
    // nlohmann's objects keep their keys sorted.
    nlohmann::json list = nlohmann::json::array();
    for (const AccountConfig& account : accounts) {
        list.push_back(account);
    }
    return list.dump(2) + "\n";
}

std::vector<AccountConfig> AccountsFile::decode(const std::string& text) {
    const nlohmann::json list = nlohmann::json::parse(text);
    std::vector<AccountConfig> accounts;
    // get_ref throws unless the top level is an array; iterating the json value directly would
    // also accept an object and walk its values.
    for (const nlohmann::json& element : list.get_ref<const nlohmann::json::array_t&>()) {
        accounts.push_back(element.get<AccountConfig>());
    }
    return accounts;
}

AccountsFile::Loaded AccountsFile::load() const {
    Loaded loaded;
    const std::optional<std::string> text = readWhole(file_, loaded.unreadable);
    if (!text) {
        return loaded;
    }
    try {
        // Assigned only once every element has decoded, so a failure leaves the list empty rather
        // than half filled.
        loaded.accounts = decode(*text);
    } catch (const std::exception&) {
        loaded.unreadable = true;
    }
    return loaded;
}

AccountsFile::Saved AccountsFile::save(const std::vector<AccountConfig>& accounts) const {
    Saved saved;
    if (load().unreadable) {
        std::filesystem::path aside = file_;
        aside += ".unreadable-" + utcStamp();
        // rename() would silently replace an existing target, so a free name is searched first:
        // the plain stamp, then "-2", "-3" and so on.
        for (int suffix = 2; std::filesystem::exists(aside); ++suffix) {
            aside = file_;
            aside += ".unreadable-" + utcStamp() + "-" + std::to_string(suffix);
        }
        if (::rename(file_.c_str(), aside.c_str()) != 0) {
            throw Failure(errnoText("Could not move the unreadable " + file_.string() + " aside", errno));
        }
        saved.movedAside = aside;
    }
    replaceAtomically(file_, encode(accounts));
    return saved;
}

std::vector<AccountConfig> loadAccounts() {
    try {
        // The `unreadable` flag is dropped here; a caller that must tell a damaged file from an
        // empty list needs load().
        return AccountsFile::standard().load().accounts;
    } catch (const DataFolder::Failure&) {
        return {};
    }
}

} // namespace tolvex
