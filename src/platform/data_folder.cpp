/*
 * Finds the data folder from environment variables, falling back to the user's home, and creates
 * it on request. location() only works out the path, while create() passes that path to
 * createPrivateFolder(). Failures surface as DataFolder::Failure with a readable message.
 */
#include "platform/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvex {

namespace {

constexpr const char* folderName = "TolvexMail";

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::filesystem::path DataFolder::homeFolder() {
    const std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so `found` must be checked too. Its
    // strings point into `buffer`, and the returned path copies them.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    throw Failure("The home folder could not be found.");
}

std::filesystem::path DataFolder::location() {
    const std::string overridden = environment("TOLVEX_DATA_DIR");
    // The override is used exactly as given, without folderName appended.
    if (!overridden.empty()) {
        return overridden;
    }
    // Relative values are invalid by the XDG rules and are ignored.
    const std::string dataHome = environment("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome.front() == '/') {
        return std::filesystem::path(dataHome) / folderName;
    }
    return homeFolder() / ".local" / "share" / folderName;
}

std::filesystem::path DataFolder::create() {
    const std::filesystem::path folder = location();
    createPrivateFolder(folder);
    return folder;
}

void DataFolder::createPrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Tries each prefix in turn: for /a/b/c that is /, /a, /a/b and /a/b/c. EEXIST counts as
    // success, which also covers another process creating the same folder meanwhile.
    for (const auto& part : folder) {
        partial /= part;
        if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw Failure("The folder " + partial.string() + " could not be created: " + std::strerror(error) +
                      ".");
    }
    struct stat info {};
    // EEXIST is also reported for a plain file, so the final path is checked to be a folder; stat
    // follows a symbolic link to one.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw Failure("The path " + folder.string() + " is not a folder.");
    }
}

} // namespace tolvex
