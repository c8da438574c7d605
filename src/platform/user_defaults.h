#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvex {

// The user defaults: one JSON object in a settings file that all four modes share, keyed by the names the
// program gives its settings ("undoWindowSeconds", "aiConfig", ...).
//
// Every read looks at the file again (cheaply: it is parsed only when it was replaced), so a value another
// process wrote is seen at the next read. Every write takes a lock on a file beside it, re-reads, changes
// the one key and replaces the file atomically (temporary file, fsync, rename), so concurrent writers of
// different keys lose nothing and a reader never sees half a file. A file that does not parse as a JSON
// object reads as empty; the next write moves it aside to "<name>.damaged-<time>" (never silently
// replaced) before it writes the new file, and a read leaves it where it is.
//
// The typed readers coerce like the platform's defaults: an absent or unfitting value gives false, 0,
// 0.0 or nullopt. Thread-safe.
class UserDefaults {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/TolvexMail/settings.json, else ~/.config/TolvexMail/settings.json.
    static std::filesystem::path standardLocation();
    // The process's defaults at standardLocation().
    static UserDefaults& standard();

    const std::filesystem::path& file() const noexcept { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
    // The whole object.
    nlohmann::json dictionary() const;

    // Throw Failure with the reason when the file cannot be written.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

private:
    struct Version {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Version& other) const;
    };

    nlohmann::json current() const;
    void change(const std::string& key, const std::optional<nlohmann::json>& value);
    // Reads the file as it is now; nullopt when it exists but is damaged.
    std::optional<nlohmann::json> readFile(std::optional<Version>& version) const;
    void moveDamagedAside() const;
    void writeFile(const nlohmann::json& object) const;
    int lockFile() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable std::optional<Version> cachedVersion_;
    mutable nlohmann::json cached_ = nlohmann::json::object();
};

} // namespace tolvex
