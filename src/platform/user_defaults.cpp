/*
 * Keeps settings as one JSON object on disk and serves typed values from it. A read goes from a
 * typed getter through value and current to readFile, which hands back the cached object while the
 * file's identity is unchanged. A write goes through change, which holds the mutex and then the
 * file lock while it reads, edits one key and writes. cached_ and cachedVersion_ belong together
 * and are touched under mutex_ alone; readFile, moveDamagedAside and writeFile take no lock
 * themselves and count on their caller for it.
 */
#include "platform/user_defaults.h"

#include "platform/data_folder.h"
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked: of 10000 bytes, a call that takes 4096 leaves 5904 for
// the next turn. On false, errno still tells the reason and part of the bytes may already be
// written.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string lowerCased(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

bool UserDefaults::Version::operator==(const Version& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::standardLocation() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (configHome != nullptr && configHome[0] == '/') {
        return std::filesystem::path(configHome) / "TolvexMail" / "settings.json";
    }
    return DataFolder::homeFolder() / ".config" / "TolvexMail" / "settings.json";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(standardLocation());
    return defaults;
}

// version goes in as the identity of cached_ and comes out as that of the returned object. Passing
// nullopt rules out the cache and forces a parse. A missing file gives an empty object and no
// version; a damaged one gives nullopt and leaves version as it came.
std::optional<nlohmann::json> UserDefaults::readFile(std::optional<Version>& version) const {
    Descriptor fd(open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        version.reset();
        return nlohmann::json::object();
    }
    struct stat info {};
    // Asked of the open descriptor, not of the path, so the identity belongs to the very file read
    // below even if a writer renames a new one into place meanwhile.
    if (fstat(fd.get(), &info) != 0) {
        version.reset();
        return nlohmann::json::object();
    }
    Version now{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (version && *version == now) {
        return cached_;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    // With exceptions off, parse reports bad input as a discarded value. An empty file is no JSON
    // and a bare array is no object, so both count as damaged.
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    version = now;
    return parsed;
}

nlohmann::json UserDefaults::current() const {
    const std::lock_guard lock(mutex_);
    std::optional<Version> version = cachedVersion_;
    auto read = readFile(version);
    if (!read) {
        // Damaged: it reads as the defaults. Only a write moves it aside, so that a process that merely
        // reads (the agent server, the command line) never leaves the user without the file.
        read = nlohmann::json::object();
        // version still names the last good file, which the empty object does not match; keeping
        // it would pair the two wrongly.
        version.reset();
    }
    cached_ = std::move(*read);
    cachedVersion_ = version;
    return cached_;
}

// Waits until no other holder is left, then returns the locked descriptor, which the caller must
// close. The lock sits on a separate file because the settings file is replaced at each write: a
// lock on the old inode would not stop a writer that opens the new one.
int UserDefaults::lockFile() const {
    DataFolder::createPrivateFolder(file_.parent_path());
    const std::filesystem::path lockPath = file_.string() + ".lock";
    Descriptor fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throw Failure("The settings could not be locked: " + errorText(errno) + ".");
    }
    while (flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw Failure("The settings could not be locked: " + errorText(errno) + ".");
        }
    }
    // Closing the descriptor releases the lock.
    return fd.release();
}

void UserDefaults::moveDamagedAside() const {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string aside = file_.string() + ".damaged-" + stamp;
    // rename would replace an existing file of that name, so a second damaged file within the same
    // second gets the ending -2, the next one -3.
    for (int attempt = 2; std::filesystem::exists(aside); ++attempt) {
        aside = file_.string() + ".damaged-" + stamp + "-" + std::to_string(attempt);
    }
    if (std::rename(file_.c_str(), aside.c_str()) != 0) {
        throw Failure("The damaged settings file " + file_.string() +
                      " could not be moved aside: " + errorText(errno) + ".");
    }
    Log::warning("The settings file " + file_.string() + " could not be read and was moved to " + aside +
                 "; the settings start afresh.");
}

void UserDefaults::writeFile(const nlohmann::json& object) const {
    // Shared by all instances, whose mutexes do not exclude each other, hence atomic; together
    // with the process id it keeps temporary names apart.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temporary =
        file_.string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // Serialized before a file is created, so a throw from dump, as on a string that is not UTF-8,
    // leaves no temporary file behind.
    const std::string bytes = object.dump(2) + "\n";
    {
        Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            throw Failure("The settings could not be saved: " + errorText(errno) + ".");
        }
        // fsync comes before the rename: after a power loss the settings name could otherwise
        // point to a file whose bytes never reached the disk.
        if (!writeAll(fd.get(), bytes) || fsync(fd.get()) != 0) {
            // Saved first, since unlink may overwrite errno.
            const int error = errno;
            unlink(temporary.c_str());
            throw Failure("The settings could not be saved: " + errorText(error) + ".");
        }
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw Failure("The settings could not be saved: " + errorText(error) + ".");
    }
    // Syncing the folder makes the rename itself last. The new settings are already in place by
    // now, so a failure here is not reported.
    const Descriptor folder(open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        fsync(folder.get());
    }
}

// nullopt removes the key; a JSON null is a value and is stored.
void UserDefaults::change(const std::string& key, const std::optional<nlohmann::json>& value) {
    const std::lock_guard lock(mutex_);
    const Descriptor lockFd(lockFile());
    // Left empty so that readFile parses the file under the lock rather than handing back the
    // cache.
    std::optional<Version> version;
    auto object = readFile(version);
    if (!object) {
        moveDamagedAside();
        object = nlohmann::json::object();
    }
    if (value) {
        (*object)[key] = *value;
    } else {
        object->erase(key);
    }
    writeFile(*object);
    // The next read picks up the new file by its new identity.
    cachedVersion_.reset();
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    change(key, std::move(value));
}

void UserDefaults::remove(const std::string& key) {
    change(key, std::nullopt);
}

nlohmann::json UserDefaults::dictionary() const {
    return current();
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    const nlohmann::json object = current();
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    return *found;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return false;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_number()) {
        return stored->get<double>() != 0.0;
    }
    if (stored->is_string()) {
        const std::string text = lowerCased(stored->get<std::string>());
        // strtoll reads leading digits: "12abc" gives 12 and so true, while "no", "false" and "0"
        // give 0 and so false.
        return text == "true" || text == "yes" || std::strtoll(text.c_str(), nullptr, 10) != 0;
    }
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return 0;
    }
    if (stored->is_number_integer()) {
        return stored->get<long long>();
    }
    if (stored->is_number_float()) {
        const double number = stored->get<double>();
        return std::isfinite(number) ? static_cast<long long>(number) : 0;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>() ? 1 : 0;
    }
    if (stored->is_string()) {
        return std::strtoll(stored->get<std::string>().c_str(), nullptr, 10);
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return 0.0;
    }
    if (stored->is_number()) {
        return stored->get<double>();
    }
    if (stored->is_boolean()) {
        return stored->get<bool>() ? 1.0 : 0.0;
    }
    if (stored->is_string()) {
        return std::strtod(stored->get<std::string>().c_str(), nullptr);
    }
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->is_string()) {
        return stored->get<std::string>();
    }
    if (stored->is_number()) {
        // A stored 5 gives "5"; booleans, arrays and objects fall through to nullopt.
        return stored->dump();
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    for (const auto& element : *stored) {
        if (!element.is_string()) {
            // One element of another type voids the whole list; an empty array still gives an
            // empty list, not nullopt.
            return std::nullopt;
        }
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

} // namespace tolvex
