/*
 * Supplies what tests need to run outside programs as peers: ports to give them, a wait until they
 * listen, and shell commands with captured output. A port is reserved through a locked file whose
 * descriptor is kept open, so the reservation lasts as long as the process. Commands run
 * synchronously through the shell with their input taken from a scratch file.
 */
#include "support/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tolvex::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

namespace {

// Ports handed out by this process stay reserved until it exits: each holds an flock on a file named after
// it, so parallel test processes never pick the same port. The range lies below the kernel's ephemeral
// ports, so no client connection of another test can be using it either.
constexpr int kFirstPort = 20000;
// Covers ports 20000 to 31999.
constexpr int kPortCount = 12000;

std::mutex reservedMutex;
// Closing one of these descriptors would release its lock and so its port.
std::vector<int> reservationFiles;

// The file locks bind only processes that use them; this trial bind also detects a port that some
// other program occupies. The socket is closed again, leaving the port to the server it is meant
// for.
bool bindable(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address = loopback(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

} // namespace

int freeLoopbackPort() {
    const std::lock_guard lock(reservedMutex);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvex-test-ports";
    // Errors are ignored because another process, perhaps of another user, may own the folder
    // already. If it is unusable, every open below fails and the search ends in the exception.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::permissions(folder, std::filesystem::perms::all, ignored);
    std::mt19937 random(static_cast<unsigned>(getpid()) ^
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // A random start keeps parallel processes from all trying the same ports first. The search
    // wraps around: from start 11999 the next candidate is 20000.
    const int start = static_cast<int>(random() % kPortCount);
    for (int i = 0; i < kPortCount; ++i) {
        const int port = kFirstPort + (start + i) % kPortCount;
        const std::string path = (folder / std::to_string(port)).string();
        // Without O_CLOEXEC a daemon started later would inherit the descriptor and keep the lock
        // after this process has ended.
        const int file = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (file < 0) {
            continue;
        }
        // The lock also conflicts with one this process took earlier through another open of the
        // file, so two calls never return the same port.
        if (flock(file, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
            close(file);
            continue;
        }
        reservationFiles.push_back(file);
        return port;
    }
    throw std::runtime_error("no free loopback port");
}

// The deadline is checked before each attempt, so a timeout of zero returns false without trying.
bool waitForPort(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string shellQuote(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the string is closed, an
            // escaped quote added and the string reopened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

CommandResult runCommand(const std::string& commandLine, const std::string& standardInput) {
    TempDir scratch;
    const auto inputPath = scratch / "stdin";
    {
        // Writing all the input beforehand avoids the deadlock of two pipes where each side waits
        // for the other to read.
        std::ofstream input(inputPath, std::ios::binary);
        input << standardInput;
    }
    // The parentheses apply the redirections to the whole command line, even one made of several
    // commands; a redirection inside it still takes precedence.
    const std::string full = "(" + commandLine + ") < " + shellQuote(inputPath.string()) + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run: " + commandLine);
    }
    CommandResult result;
    char buffer[4096];
    size_t count = 0;
    // Reading ends only when every holder of the pipe has closed it, so a command that leaves a
    // daemon behind must send that daemon's output elsewhere, as DovecotServer::start() does.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    const int status = pclose(pipe);
    // A shell that did not exit normally gives -1, so comparing with 0 covers that case too.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tolvex::test
