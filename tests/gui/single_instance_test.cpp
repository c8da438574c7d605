// One running window app per data folder: a later start hands its mail links over and ends at once.
#include "gui/process_group.h"
#include "gui/qt_application.h"
#include "gui/system/single_instance.h"
#include "support/held_file_lock.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// Starts the mail program as real processes in a private folder and watches it through exit codes,
// its error log, the socket file and the engine lock. WindowApp runs the instance that stays,
// startAgain runs a second one to its end with the same environment, and waitFor polls for what
// the first does in between. Two further tests use SingleInstance inside the test process, which
// then has to run Qt's event loop itself while another thread or a forked child calls handOff. The
// last test checks the packaged desktop entry.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The condition is tried before the clock is read, so one that already holds costs no sleep. The
// steady clock keeps changes of the system time from shortening or stretching the limit.
template <class Condition> bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The window app on the offscreen platform in a home, data folder and runtime folder of its own, with
// no reachable session bus; its standard error goes to a file.
class WindowApp {
public:
    // `exec` replaces the shell with the program, so a signal sent by stop() does not merely end a
    // shell wrapped around it.
    explicit WindowApp(const test::TempDir& folder, const std::string& name)
        : err_(folder / (name + ".err")),
          process_(environment(folder) + " exec " + test::shellQuote(TOLVEX_MAIL_PROGRAM) + " 2>" +
                   test::shellQuote(err_.string()) + " >/dev/null") {}

    // The first and the later start share this string: the common data folder is what makes them
    // meet at one socket and one lock. The tests never create "none", so both bus addresses lead
    // nowhere.
    static std::string environment(const test::TempDir& folder) {
        return "HOME=" + test::shellQuote(folder.path().string()) +
               " TOLVEX_DATA_DIR=" + test::shellQuote((folder / "data").string()) +
               " XDG_CONFIG_HOME=" + test::shellQuote((folder / "config").string()) +
               " XDG_RUNTIME_DIR=" + test::shellQuote((folder / "runtime").string()) +
               " DBUS_SESSION_BUS_ADDRESS=unix:path=" + test::shellQuote((folder / "none").string()) +
               " DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + test::shellQuote((folder / "none").string()) +
               " QT_QPA_PLATFORM=offscreen TOLVEX_LOG_LEVEL=debug";
    }

    void stop(int signal) { process_.stop(signal); }
    std::string err() const { return readFile(err_); }

private:
    // Must stay declared before process_: members are initialised in this order, and the command
    // line is built from err_.
    std::filesystem::path err_;
    test::ProcessGroup process_;
};

// With -n, flock gives up at once with a nonzero code when another process holds the lock;
// otherwise it runs `true` and gives 0. The data folder has to exist, because flock also ends
// nonzero when it cannot open the file.
bool lockIsHeld(const test::TempDir& folder) {
    return test::runCommand("flock -n " + test::shellQuote((folder / "data/engine.lock").string()) + " true")
               .exitCode != 0;
}

struct LaterStart {
    int status = -1;
    std::chrono::steady_clock::duration took{};
};

// The arguments enter the command unquoted, so one string can carry two links or none. `timeout`
// reports 124 when it has to end the program, so a status of 0 means that the program ended by
// itself.
LaterStart startAgain(const test::TempDir& folder, const std::string& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const int status =
        test::runCommand(WindowApp::environment(folder) + " timeout 120 " +
                         test::shellQuote(TOLVEX_MAIL_PROGRAM) + " " + arguments + " 2>/dev/null")
            .exitCode;
    return {status, std::chrono::steady_clock::now() - start};
}

TEST(SingleInstance, ALaterStartHandsItsLinkToTheFirstAndEndsAtOnce) {
    test::TempDir folder;
    std::filesystem::create_directories(folder / "runtime");
    // The XDG base directory specification wants the runtime folder open to its owner alone.
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    const auto socket = folder / "data/instance.sock";
    {
        WindowApp first(folder, "first");
        // The socket is checked first because it lies in the data folder: once it exists, the lock
        // probe can open its file.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(socket) && lockIsHeld(folder); }, 30s))
            << first.err();

        const LaterStart later = startAgain(folder, "mailto:a@example.org");
        EXPECT_EQ(later.status, 0);
        // Ended by itself, long before `timeout` would end it.
        EXPECT_LT(later.took, 60s);
        EXPECT_TRUE(waitFor(
            [&] {
                return first.err().find("Opening the mail link mailto:a@example.org") != std::string::npos;
            },
            30s))
            << first.err();
        EXPECT_TRUE(lockIsHeld(folder));
        // A start without any link also yields to the running instance and succeeds.
        EXPECT_EQ(startAgain(folder, "").status, 0);

        // Ended without a chance to clean up: its socket file stays behind.
        first.stop(SIGKILL);
    }
    // The kernel drops a killed process's lock but leaves its socket file. From here on the file's
    // presence proves nothing, so the wait for the next instance looks at the lock alone.
    ASSERT_TRUE(std::filesystem::exists(socket));
    WindowApp next(folder, "next");
    ASSERT_TRUE(waitFor([&] { return lockIsHeld(folder); }, 30s)) << next.err();
    // URI schemes ignore case, so "MAILTO:" counts as a mail link. The web address beside it is
    // passed over without making the start fail.
    EXPECT_EQ(startAgain(folder, "MAILTO:b@example.org https://example.org").status, 0);
    EXPECT_TRUE(waitFor(
        [&] { return next.err().find("Opening the mail link MAILTO:b@example.org") != std::string::npos; },
        30s))
        << next.err();
    EXPECT_EQ(next.err().find("https://example.org"), std::string::npos);
}

TEST(SingleInstance, WhileTheLockAlertIsUpALaterStartEndsAndItsLinkGoesNowhere) {
    test::TempDir folder;
    std::filesystem::create_directories(folder / "runtime");
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    // No app has run yet, so the folder for the lock file has to be made here.
    std::filesystem::create_directories(folder / "data");
    // Held as the terminal client holds it.
    const test::HeldFileLock holder(folder / "data/engine.lock");
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(lockIsHeld(folder));

    WindowApp first(folder, "first");
    // Only the socket can show that the app is up: the test holds the lock itself, so the probe
    // would say yes in any case.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "data/instance.sock"); }, 30s))
        << first.err();
    EXPECT_EQ(startAgain(folder, "mailto:a@example.org").status, 0);
    // Requests are taken one after the other on the main thread: once a second one is acknowledged,
    // the first has been handled, and anything it started has been posted ahead of the second.
    EXPECT_EQ(startAgain(folder, "mailto:b@example.org").status, 0);
    EXPECT_EQ(first.err().find("Opening the mail link"), std::string::npos) << first.err();
}

TEST(SingleInstance, KeepsTheFirstHundredLinesAndSixtyFourKibibytesOfARequest) {
    test::TempDir folder;
    const auto socket = folder / "instance.sock";
    std::vector<std::vector<std::string>> heard;
    SingleInstance instance(socket,
                            [&](std::vector<std::string> lines) { heard.push_back(std::move(lines)); });
    ASSERT_TRUE(instance.listen());

    std::vector<std::string> many;
    for (int index = 0; index < 150; ++index) {
        many.push_back("mailto:n" + std::to_string(index) + "@example.org");
    }
    // Each long link is 7 + 40960 = 40967 bytes. One fits into 65536, two make 81934 and do not.
    // The second is then dropped whole instead of being cut, and the short "activate" behind it is
    // lost as well.
    const std::string big(40 * 1024, 'x');
    const std::vector<std::vector<std::string>> requests = {
        many, {"mailto:" + big, "mailto:" + big, "activate"}, {"activate", "bad\tline"}};
    for (const auto& request : requests) {
        bool handed = false;
        // handOff waits for an answer that this thread's event loop has to give, so it runs on a
        // thread of its own; called here, it would block the loop it waits for.
        std::thread caller([&] { handed = SingleInstance::handOff(socket, request); });
        // The list grows only inside processEvents on this thread, so reading its size after the
        // caller has started cannot miss a request.
        const auto before = heard.size();
        ASSERT_TRUE(waitFor(
            [&] {
                QCoreApplication::processEvents();
                return heard.size() > before;
            },
            30s));
        // Joining comes before `handed` is read, because the other thread writes it.
        caller.join();
        EXPECT_TRUE(handed);
    }
    ASSERT_EQ(heard.size(), 3U);
    // Of n0 to n149, the lines n0 to n99 remain.
    EXPECT_EQ(heard[0], std::vector<std::string>(many.begin(), many.begin() + 100));
    EXPECT_EQ(heard[1], std::vector<std::string>{"mailto:" + big});
    // The line with a tab in it is left out, while its neighbour is kept.
    EXPECT_EQ(heard[2], std::vector<std::string>{"activate"});
    // With nobody listening, the call returns false instead of throwing NoAnswer.
    EXPECT_FALSE(SingleInstance::handOff(folder / "nobody.sock", {"activate"}));
}

TEST(SingleInstance, AProcessOfAnotherUserIsNotHeard) {
    if (getuid() != 0) {
        TOLVEX_PEER_MISSING("only root can start a process as another user here");
    }
    test::TempDir folder;
    // Lets the other user into the folder, so that the folder's own permissions are not what stops
    // the request.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const auto socket = folder / "instance.sock";
    std::vector<std::string> heard;
    SingleInstance instance(socket, [&](std::vector<std::string> lines) { heard = std::move(lines); });
    ASSERT_TRUE(instance.listen());
    const pid_t child = fork();
    if (child == 0) {
        bool delivered = false;
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            try {
                delivered = SingleInstance::handOff(socket, {"mailto:intruder@example.org"}, 1s);
            } catch (const SingleInstance::NoAnswer&) {
            }
        }
        // _exit skips destructors and exit handlers, which belong to the parent's copies of the
        // socket and the temporary folder. The code is 0 only if the user really changed and
        // nothing was delivered.
        _exit(getuid() == 65534 && !delivered ? 0 : 1);
    }
    int status = -1;
    // Polls instead of blocking, because the instance can only answer or refuse while this loop
    // processes its events.
    while (waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One more round, so that a request still queued when the child ended would show up in
    // `heard`.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, std::vector<std::string>{});
}

TEST(SingleInstance, TheDesktopEntryIsValidAndTakesMailtoLinks) {
    if (test::runCommand("command -v desktop-file-validate").exitCode != 0) {
        TOLVEX_PEER_MISSING("desktop-file-validate is not installed (desktop-file-utils)");
    }
    const std::string entry = std::string(TOLVEX_SOURCE_DIR) + "/packaging/tolvex-mail.desktop";
    const test::CommandResult validated =
        test::runCommand("desktop-file-validate " + test::shellQuote(entry));
    EXPECT_EQ(validated.exitCode, 0) << validated.output;
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(validated.output, "");
    const std::string text = readFile(entry);
    // The newlines on both sides demand the whole line; %u is the field code for a single URL.
    EXPECT_NE(text.find("\nExec=tolvex-mail %u\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/mailto;\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(std::string(TOLVEX_SOURCE_DIR) + "/packaging/tolvex-mail.svg"));
}

} // namespace
} // namespace tolvex
