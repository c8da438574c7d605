/*
 * Starts xdg-open for one target and returns, leaving a detached thread to wait for the child.
 */
#include "platform/xdg_open.h"

#include "platform/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tolvex {

bool XdgOpen::open(const std::string& target) {
    if (target.empty() || target.front() == '-') {
        return false;
    }
    std::string program = "xdg-open";
    std::string argument = target;
    // posix_spawnp wants writable character pointers, hence the two local strings; the list must
    // end with nullptr.
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    if (failed != 0) {
        Log::warning(std::string("xdg-open could not be started: ") + std::strerror(failed));
        return false;
    }
    // Reaped in the background: xdg-open may wait for the program it starts.
    std::thread([child] {
        // Without waitpid the ended child would stay a zombie; EINTR only means that the wait was
        // interrupted.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace tolvex
