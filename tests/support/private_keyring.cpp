/*
 * Brings up a private D-Bus session bus with an unlocked gnome-keyring-daemon on it, and ends both
 * again. The constructor makes the folders, starts the bus, starts the keyring with that bus
 * address and then waits until the secrets name has an owner; each step needs the one before. The
 * destructor and the constructor's later failure paths share stop(), which copes with a keyring
 * that was never started.
 */
#include "support/private_keyring.h"

#include "support/peer_process.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvex::test {

namespace {

bool onPath(const std::string& program) {
    return runCommand("command -v " + shellQuote(program) + " >/dev/null").exitCode == 0;
}

// waitpid with WNOHANG gives 0 while the child still runs; any other result means it was reaped or
// cannot be waited for. The child gets 200 polls of 10 ms, about 2 seconds, before SIGKILL, and
// the last waitpid leaves no zombie.
void stopProcess(pid_t pid) noexcept {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

bool PrivateKeyring::available() {
    return onPath("dbus-daemon") && onPath("gnome-keyring-daemon") && onPath("dbus-send");
}

PrivateKeyring::PrivateKeyring() {
    const auto run = runtimeFolder();
    const auto data = folder_ / "data";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(data);
    chmod(run.c_str(), 0700);

    const std::string socket = (run / "bus").string();
    const CommandResult bus = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                                         "--address=unix:path=" +
                                         shellQuote(socket));
    // The address is printed before the pid, so "unix:path=/tmp/a/run/bus\n4321\n" splits at the
    // first newline into the address and 4321.
    const auto newline = bus.output.find('\n');
    if (bus.exitCode != 0 || newline == std::string::npos) {
        throw std::runtime_error("dbus-daemon did not start: " + bus.output);
    }
    busAddress_ = bus.output.substr(0, newline);
    busPid_ = static_cast<pid_t>(std::atoi(bus.output.c_str() + newline + 1));

    int input[2];
    if (pipe(input) != 0) {
        // A constructor that throws gets no destructor call, so the bus has to be stopped by hand.
        stop();
        throw std::runtime_error("no pipe for gnome-keyring-daemon");
    }
    // Everything the child needs is made before fork: only async-signal-safe calls follow it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_DATA_HOME" && name != "XDG_RUNTIME_DIR" &&
            name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
            environment.push_back(variable);
        }
    }
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    environment.push_back("XDG_DATA_HOME=" + data.string());
    environment.push_back("XDG_RUNTIME_DIR=" + run.string());
    // Pointers are taken only once the vector is complete, since a further push_back could move
    // the strings.
    std::vector<char*> environmentPointers;
    for (auto& variable : environment) {
        environmentPointers.push_back(variable.data());
    }
    environmentPointers.push_back(nullptr);
    std::string program = "gnome-keyring-daemon";
    std::string foreground = "--foreground";
    std::string unlock = "--unlock";
    std::string components = "--components=secrets";
    char* arguments[] = {program.data(), foreground.data(), unlock.data(), components.data(), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        // If the child kept this write end, its standard input would never reach end of file after
        // the password.
        close(input[1]);
        execvpe(program.c_str(), arguments, environmentPointers.data());
        _exit(127);
    }
    close(input[0]);
    const std::string password = "tolvex-test";
    const bool written =
        write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(input[1]);
    keyringPid_ = child;
    // After a failed fork the pid is -1, which stopProcess ignores, so stop() then ends only the
    // bus.
    if (child < 0 || !written) {
        stop();
        throw std::runtime_error("gnome-keyring-daemon did not start");
    }

    const std::string ownerQuery = "dbus-send --bus=" + shellQuote(busAddress_) +
                                   " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                   "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (runCommand(ownerQuery).output.find("boolean true") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("gnome-keyring-daemon did not take its bus name");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Set last, so a failed start leaves this process's environment as it was.
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

PrivateKeyring::~PrivateKeyring() {
    stop();
}

void PrivateKeyring::stop() noexcept {
    stopProcess(keyringPid_);
    keyringPid_ = -1;
    // With --fork the bus is no child of this process, so it is signalled but not waited for.
    if (busPid_ > 0) {
        kill(busPid_, SIGTERM);
        busPid_ = -1;
    }
}

} // namespace tolvex::test
