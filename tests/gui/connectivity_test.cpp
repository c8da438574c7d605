// The connectivity watcher: its path rules, a real network namespace, and the login manager's wake.
#include "gui/process_group.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/system/connectivity_watcher.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// One report from the watcher: why to catch up, and how long to wait first. Equality is defined so
// that whole lists can be compared, which makes an extra report fail a test just as a missing one
// does.
struct Change {
    std::string reason;
    RunLoop::Duration delay;
    bool operator==(const Change&) const = default;
};

// GoogleTest prints a failed comparison with this operator. A delay of 2s reads "network back
// after 2000 ms".
std::ostream& operator<<(std::ostream& out, const Change& change) {
    return out << change.reason << " after "
               << std::chrono::duration_cast<std::chrono::milliseconds>(change.delay).count() << " ms";
}

// The rules are tested by calling handlePath() directly, so this test needs neither a run loop nor
// a network.
TEST(Connectivity, ReportsTheReturnAndChangesOfAUsableNetworkOnly) {
    // One path as the system would report it. An empty expected means that the step must stay
    // silent.
    struct Step {
        bool satisfied;
        std::vector<std::string> names;
        std::optional<Change> expected;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const Change back{"network back", 2s};
    const Change changed{"network changed", 2s};
    // Each case is a history, because a report depends on the path before. It takes a usable path
    // now and an earlier one to compare with: after {en0}, the path {en0, en1} gives "network
    // changed", and the same pair again gives nothing. Unusable paths are silent whatever names
    // they carry.
    const std::vector<Case> cases = {
        {"the first path, usable or not, is only recorded", {{true, {"eth0"}, {}}}},
        {"the first path, unusable", {{false, {}, {}}}},
        {"lost and back with the same interfaces",
         {{true, {"en0"}, {}}, {false, {}, {}}, {true, {"en0"}, back}}},
        {"another interface joins, then the same names again",
         {{true, {"en0"}, {}}, {true, {"en0", "en1"}, changed}, {true, {"en0", "en1"}, {}}}},
        {"one interface replaced by another", {{true, {"en0"}, {}}, {true, {"wl0"}, changed}}},
        {"two unusable paths in a row", {{false, {"en0"}, {}}, {false, {}, {}}}},
        {"back after a first unusable path", {{false, {}, {}}, {true, {"en0"}, back}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Change> heard;
        // Every case gets a new watcher, as the remembered path would otherwise leak into the next
        // history.
        ConnectivityWatcher watcher([&](const std::string& reason, RunLoop::Duration delay) {
            heard.push_back({reason, delay});
        });
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            const Step& step = c.steps[index];
            // Emptied before each step, so that a report counts for the step that caused it. The
            // handler has to run inside handlePath(), since the list is checked straight after.
            heard.clear();
            watcher.handlePath(step.satisfied, step.names);
            EXPECT_EQ(heard, step.expected ? std::vector<Change>{*step.expected} : std::vector<Change>{})
                << "at step " << index;
        }
    }
}

// Handles Qt events in short turns until the condition holds or the limit has passed. The
// condition is tested before the clock, so one that already holds gives true at once. With a
// condition that is always false it is a pause during which events still arrive.
template <class Condition> bool serveUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A failure is recorded together with the command's output and also returned, so that callers can
// stop with ASSERT_TRUE instead of going on without their link or route.
bool run(const std::string& command) {
    const test::CommandResult result = test::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
    return result.exitCode == 0;
}

// A link that is up with a carrier: a dummy where the kernel has the driver, else one end of a veth pair.
bool addLink(const std::string& name) {
    // Goes through runCommand() and not run(), because a kernel without the dummy driver is no
    // failure here, just the sign to try the pair.
    if (test::runCommand("ip link add " + name + " type dummy").exitCode == 0) {
        return run("ip link set " + name + " up");
    }
    // One end of a veth pair has a carrier only while the other end is up, so both are raised. For
    // "tv0" the other end is "tv0p".
    return run("ip link add " + name + " type veth peer name " + name + "p") &&
           run("ip link set " + name + "p up") && run("ip link set " + name + " up");
}

// Runs itself again in a network namespace of its own (dummy links, nothing of the machine's), where it
// makes the links and watches the watcher.
TEST(Connectivity, AnAddressAndADefaultRouteInANamespaceGiveNetworkBack) {
    // The variable tells the two runs apart. Without it, this is the outer run, which starts the
    // inner one, judges its result and returns. With it, the test goes on below inside the
    // namespace.
    if (std::getenv("TOLVEX_PRIVATE_NETWORK") == nullptr) {
        // Making a namespace takes rights that a machine may not grant, so it is tried with a
        // command that does nothing.
        if (test::runCommand("unshare -n true").exitCode != 0) {
            TOLVEX_PEER_MISSING("cannot make a network namespace (unshare -n)");
        }
        // Resolved in this process, since inside the command the same link would name another
        // program.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const test::CommandResult result = test::runCommand(
            "TOLVEX_PRIVATE_NETWORK=1 unshare -n " + test::shellQuote(self) +
            " --gtest_filter=Connectivity.AnAddressAndADefaultRouteInANamespaceGiveNetworkBack");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // An exit code of 0 is not enough: GoogleTest also gives it when the filter matches
        // nothing or the test is skipped. The summary has to say that one test passed.
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
        return;
    }
    QtRunLoop loop;
    std::vector<Change> heard;
    ConnectivityWatcher watcher(loop, [&](const std::string& reason, RunLoop::Duration delay) {
        heard.push_back({reason, delay});
    });
    // The first path (nothing usable yet) is only recorded.
    serveUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard, std::vector<Change>{});

    ASSERT_TRUE(addLink("tv0"));
    ASSERT_TRUE(run("ip addr add 10.77.0.2/24 dev tv0"));
    serveUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard, std::vector<Change>{}) << "an address without a default route is no usable network";
    // The gateway only has to lie in the link's subnet; nothing needs to answer there. The path
    // before this was unusable, so the report is "network back" and not "network changed".
    ASSERT_TRUE(run("ip route add default via 10.77.0.1"));
    EXPECT_TRUE(serveUntil([&] { return !heard.empty(); }, 30s));
    EXPECT_EQ(heard, (std::vector<Change>{{"network back", 2s}}));

    // The network stays usable while a second interface with an address joins the first, so the
    // same watcher now reports a change. The list is emptied to keep the earlier report out of the
    // comparison.
    heard.clear();
    ASSERT_TRUE(addLink("tv1"));
    ASSERT_TRUE(run("ip addr add 10.78.0.2/24 dev tv1"));
    EXPECT_TRUE(serveUntil([&] { return !heard.empty(); }, 30s));
    EXPECT_EQ(heard, (std::vector<Change>{{"network changed", 2s}}));
}

// Builds the command that makes the mock login manager send its sleep signal. The address and the
// flag go in as arguments, and the script turns the word "true" into the boolean the signal
// carries.
std::string emitPrepareForSleep(const std::string& address, bool sleeping) {
    return "/usr/bin/python3 -c " +
           test::shellQuote("import dbus, sys\n"
                            "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                            "login = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
                            "login.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', "
                            "[sys.argv[2] == 'true'], dbus_interface='org.freedesktop.DBus.Mock')\n") +
           " " + test::shellQuote(address) + " " + (sleeping ? "true" : "false");
}

TEST(Connectivity, AWakeFromTheLoginManagerAsksForACatchUpAfterFiveSeconds) {
    if (test::runCommand("/usr/bin/python3 -c 'import dbusmock' && command -v dbus-daemon").exitCode != 0) {
        TOLVEX_PEER_MISSING("python3-dbusmock or dbus-daemon is not installed");
    }
    test::TempDir folder;
    // The bus lives in a temporary folder of its own, so the signals stay off the machine's system
    // bus.
    const std::string address = "unix:path=" + (folder / "system_bus").string();
    const test::ProcessGroup bus("exec dbus-daemon --session --nofork --address=" +
                                 test::shellQuote(address));
    // The probe answers two questions. Its exit status tells whether the daemon replies at all,
    // and its output whether anyone owns the login manager's name.
    const std::string probe = "dbus-send --bus=" + test::shellQuote(address) +
                              " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1";
    // The mock connects once, so the daemon must answer first.
    const auto listening = std::chrono::steady_clock::now() + 60s;
    while (test::runCommand(probe).exitCode != 0 && std::chrono::steady_clock::now() < listening) {
        std::this_thread::sleep_for(20ms);
    }
    const test::ProcessGroup logind(
        "DBUS_SYSTEM_BUS_ADDRESS=" + test::shellQuote(address) +
        " exec /usr/bin/python3 -m dbusmock --template logind --system >/dev/null 2>&1");
    // The name gets its owner once the mock is running. A signal asked for earlier would find no
    // object to send it.
    bool owned = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        owned = test::runCommand(probe).output.find("boolean true") != std::string::npos;
        if (!owned) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(owned) << "the mock login manager did not come up";

    // Set before the watcher is made, so that a system bus connection it opens leads to the mock.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    QtRunLoop loop;
    std::vector<Change> heard;
    // Only wakes are kept. This watcher runs on the machine's real network, and a change there
    // during the test would otherwise spoil the comparison.
    ConnectivityWatcher watcher(loop, [&](const std::string& reason, RunLoop::Duration delay) {
        if (reason == "wake") {
            heard.push_back({reason, delay});
        }
    });
    // PrepareForSleep carries true before the machine sleeps and false after it wakes, so only the
    // second signal may lead to a report.
    ASSERT_TRUE(run(emitPrepareForSleep(address, true)));
    serveUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard, std::vector<Change>{}) << "going to sleep is no wake";
    ASSERT_TRUE(run(emitPrepareForSleep(address, false)));
    EXPECT_TRUE(serveUntil([&] { return !heard.empty(); }, 30s));
    EXPECT_EQ(heard, (std::vector<Change>{{"wake", 5s}}));
}

} // namespace
} // namespace tolvex
