// User defaults in a real settings file, and the data folder's location.
#include "platform/data_folder.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// A fresh directory for each test, deleted with its contents at the end of the scope.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "tolvex-settings-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the string must be writable and
        // afterwards holds the name of the directory created.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // An absent value unsets the variable. Scopes may nest: destructors run in reverse order, so
    // each one puts back what it found.
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because a later setenv may invalidate the pointer that getenv
            // returned.
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// A missing file gives an empty string, the same as an empty file.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at the folder's direct entries only, in no particular order.
std::vector<fs::path> damagedCopies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(UserDefaults, TypedReadersCoerceLikePlatformDefaults) {
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "TolvexMail" / "settings.json");
    // Nothing has been written yet, so these are the answers for an absent key: false, 0 and no
    // string.
    EXPECT_FALSE(defaults.boolForKey("loadVerifiedImages"));
    EXPECT_EQ(defaults.integerForKey("followUpDays"), 0);
    EXPECT_EQ(defaults.stringForKey("notificationSound"), std::nullopt);

    defaults.set("loadVerifiedImages", true);
    defaults.set("undoWindowSeconds", 30);
    defaults.set("listTextSize", 13.5);
    defaults.set("notificationSound", "none");
    defaults.set("agentsHiddenAccounts", nlohmann::json::array({"a@example.org", "b@example.org"}));
    defaults.set("followUpDays", "5");

    // Each value is read back as its own type and as others: 30 is also true and "30", 13.5 as an
    // integer drops its fraction to 13, and the text "5" reads as 5. "none" is no number, so it
    // gives 0 and false, and a single string is not turned into an array of one.
    EXPECT_TRUE(defaults.boolForKey("loadVerifiedImages"));
    EXPECT_EQ(defaults.integerForKey("undoWindowSeconds"), 30);
    EXPECT_TRUE(defaults.boolForKey("undoWindowSeconds"));
    EXPECT_EQ(defaults.integerForKey("listTextSize"), 13);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("listTextSize"), 13.5);
    EXPECT_EQ(defaults.stringForKey("notificationSound"), "none");
    EXPECT_EQ(defaults.stringForKey("undoWindowSeconds"), "30");
    EXPECT_EQ(defaults.integerForKey("followUpDays"), 5);
    EXPECT_EQ(defaults.integerForKey("notificationSound"), 0);
    EXPECT_FALSE(defaults.boolForKey("notificationSound"));
    EXPECT_EQ(defaults.stringArrayForKey("agentsHiddenAccounts"),
              (std::vector<std::string>{"a@example.org", "b@example.org"}));
    EXPECT_EQ(defaults.stringArrayForKey("notificationSound"), std::nullopt);

    defaults.remove("loadVerifiedImages");
    // A removed key is absent again, which value() tells apart from a stored false.
    EXPECT_FALSE(defaults.value("loadVerifiedImages").has_value());

    struct stat info {};
    ASSERT_EQ(stat((folder.path() / "TolvexMail").c_str(), &info), 0);
    // The mask drops the file-type bits. The first write created this folder, and only its owner
    // has access.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

// Two objects on one file stand for two programs. The app has already read the file once, so it
// must notice the agent's later write. Its own write must then add to what is on disk and not
// replace it, or the agent's key would be lost.
TEST(UserDefaults, AReadSeesWhatAnotherWriterStoredSinceTheLastRead) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    UserDefaults app(file);
    UserDefaults agent(file);
    EXPECT_FALSE(app.boolForKey("agentsAllowChanges"));
    agent.set("agentsAllowChanges", true);
    EXPECT_TRUE(app.boolForKey("agentsAllowChanges"));
    app.set("agentsAllowRead", true);
    EXPECT_TRUE(agent.boolForKey("agentsAllowChanges"));
    EXPECT_TRUE(agent.boolForKey("agentsAllowRead"));
}

TEST(UserDefaults, ADamagedFileReadsAsDefaultsAndIsMovedAsideByTheNextWrite) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    // An object cut short, valid JSON that is not an object, and an empty file all count as
    // damage.
    const std::vector<std::string> damages = {"{\"undoWindowSeconds\": 3", "[1, 2]", ""};
    for (const auto& damage : damages) {
        {
            // Opening truncates the file, which replaces the good one left by the round before.
            // The inner scope closes the stream, so the text is on disk before it is read.
            std::ofstream out(file);
            out << damage;
        }
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.integerForKey("undoWindowSeconds"), 0) << damage;
        // A process that only reads leaves the file as it found it.
        EXPECT_EQ(defaults.dictionary(), nlohmann::json::object());
        EXPECT_TRUE(damagedCopies(folder.path()).empty()) << damage;
        EXPECT_EQ(contentsOf(file), damage);
        // The first write moves the damaged file aside with its bytes unchanged and starts a new
        // one.
        defaults.set("followUpDays", 7);
        EXPECT_EQ(defaults.integerForKey("followUpDays"), 7);
        const auto copies = damagedCopies(folder.path());
        ASSERT_EQ(copies.size(), 1U) << damage;
        EXPECT_EQ(contentsOf(copies.front()), damage);
        // Removed so that the next round again expects no copy before its write and exactly one
        // after it.
        fs::remove(copies.front());
    }
}

// Both children rewrite the same file 100 times, each with its own key. If their read and write
// steps could interleave, one would put back an old copy and undo the other's last value, so both
// keys must end at 100.
TEST(UserDefaults, TwoProcessesWritingDifferentKeysNeverLeaveADamagedFile) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    constexpr int rounds = 100;
    auto writer = [&](const std::string& key) {
        UserDefaults defaults(file);
        for (int round = 1; round <= rounds; ++round) {
            defaults.set(key, round);
        }
    };
    std::vector<pid_t> children;
    for (const std::string key : {"sidebarCollapsed", "listDensity"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child is a copy of the whole test runner, so no exception may escape into it. It
            // leaves through _exit, which skips destructors; otherwise its copy of the temporary
            // folder would delete the directory the others still use.
            try {
                writer(key);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    // Meanwhile every read sees a whole object.
    UserDefaults reader(file);
    int reads = 0;
    // An empty entry means the child has not been reaped yet. All start empty, so the loop below
    // reads at least once.
    std::vector<std::optional<int>> statuses(children.size());
    const auto running = [&] {
        return std::any_of(statuses.begin(), statuses.end(), [](const auto& status) { return !status; });
    };
    while (running()) {
        const nlohmann::json object = reader.dictionary();
        EXPECT_TRUE(object.is_object());
        ++reads;
        for (std::size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child still runs, so reading goes on. A
            // child already reaped is skipped, since waiting for it again would fail.
            const pid_t reaped = statuses[i] ? 0 : waitpid(children[i], &status, WNOHANG);
            if (reaped != 0) {
                // A failed wait is stored as -1, which WIFEXITED does not accept as a normal exit,
                // so it ends the loop and is reported below.
                statuses[i] = reaped == children[i] ? status : -1;
            }
        }
    }
    for (const std::optional<int>& status : statuses) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a writer failed: " << *status;
    }
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(damagedCopies(folder.path()).empty());
    UserDefaults after(file);
    EXPECT_EQ(after.integerForKey("sidebarCollapsed"), rounds);
    EXPECT_EQ(after.integerForKey("listDensity"), rounds);
    const nlohmann::json parsed = nlohmann::json::parse(contentsOf(file));
    // Exactly the two written keys, with nothing left over from the concurrent writes.
    EXPECT_EQ(parsed.size(), 2U);
}

TEST(UserDefaults, StandardLocationFollowsXdgConfigHome) {
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(UserDefaults::standardLocation(), fs::path("/srv/config/TolvexMail/settings.json"));
    }
    // A relative path in this variable is ignored, so the location falls back to .config under
    // HOME.
    const ScopedEnvironment config("XDG_CONFIG_HOME", "relative/ignored");
    const ScopedEnvironment home("HOME", "/home/ada");
    EXPECT_EQ(UserDefaults::standardLocation(), fs::path("/home/ada/.config/TolvexMail/settings.json"));
}

TEST(DataFolder, LocationAndCreation) {
    const ScopedEnvironment home("HOME", "/home/ada");
    {
        // Unset explicitly, so that a value from the surrounding environment cannot decide the
        // results in this block.
        const ScopedEnvironment override("TOLVEX_DATA_DIR", std::nullopt);
        {
            const ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
            EXPECT_EQ(DataFolder::location(), fs::path("/home/ada/.local/share/TolvexMail"));
        }
        {
            const ScopedEnvironment data("XDG_DATA_HOME", "/data");
            EXPECT_EQ(DataFolder::location(), fs::path("/data/TolvexMail"));
        }
        const ScopedEnvironment data("XDG_DATA_HOME", "not/absolute");
        EXPECT_EQ(DataFolder::location(), fs::path("/home/ada/.local/share/TolvexMail"));
    }
    TemporaryFolder folder;
    const fs::path wanted = folder.path() / "nested" / "TolvexMail";
    // The override is used as it stands: the program's folder name is not appended to it.
    const ScopedEnvironment override("TOLVEX_DATA_DIR", wanted.string());
    EXPECT_EQ(DataFolder::create(), wanted);
    struct stat info {};
    ASSERT_EQ(stat(wanted.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // The missing parent is created as well, with the same owner-only mode as the folder itself.
    ASSERT_EQ(stat((folder.path() / "nested").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_EQ(DataFolder::create(), wanted); // exists: fine

    { std::ofstream blocker(folder.path() / "file"); }
    // A regular file stands where a parent directory is needed, so creation cannot succeed and
    // must throw.
    const ScopedEnvironment blocked("TOLVEX_DATA_DIR", (folder.path() / "file" / "TolvexMail").string());
    EXPECT_THROW(DataFolder::create(), DataFolder::Failure);
}

} // namespace
} // namespace tolvex
