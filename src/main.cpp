// Entry point: the first argument chooses one of the four modes, and the chosen mode ends the process.
// Nothing here opens files, takes locks or reads settings.
#include "gui/window_app.h"
#include "mcp/agent_server_host.h"
#include "mcp/command_line_host.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"
#include "platform/log.h"
#include "sync/tolvex_logging.h"
#include "tui/terminal_app.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tolvex {
namespace {

// The agent server is a task on the loop of the main thread; only its blocking reads of standard input
// run on the shared pool. When it is done the loop quits and the process ends by returning from main on
// the main thread, so no exit races the destructors of static objects.
Task<void> serveAgents(RunLoop* loop, std::shared_ptr<int> status) {
    try {
        const int result = co_await runMCPServer();
        *status = result;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tolvex-mail mcp: %s\n", failure.what());
        *status = 1;
    }
    loop->quit();
}

int runAgentServerMode() {
    PollRunLoop loop;
    auto status = std::make_shared<int>(1);
    spawn(loop, serveAgents(&loop, status));
    loop.run();
    return *status;
}

// A closed standard stream would lend its number to the next file opened, and the output, the logs or
// the input meant for it would go to that file instead: each closed one becomes /dev/null.
void keepStandardStreamsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            ::open("/dev/null", O_RDWR); // the lowest free number, which is fd
        }
    }
}

int runMode(int argc, char** argv) {
    keepStandardStreamsOpen();
    // Standard output belongs to the agent protocol and the command line's results: every mode logs to
    // standard error from its first line on. Only the window app sets the level from the environment.
    Log::install();
    const std::string word = argc >= 2 ? argv[1] : "";
    if (word == "--tui") {
        Log::debug("Starting the terminal client");
        TerminalApp::runTerminalClient();
    }
    if (word == "--mcp") {
        Log::debug("Starting the agent server");
        return runAgentServerMode();
    }
    if (word == "--cli") {
        Log::debug("Starting the command line");
        return runCommandLine(std::vector<std::string>(argv + 2, argv + argc));
    }
    TolvexLogging::bootstrap();
    Log::debug("Starting the window app");
    runWindowApp(argc, argv);
}

} // namespace
} // namespace tolvex

int main(int argc, char** argv) {
    const int status = tolvex::runMode(argc, argv);
    std::fflush(stdout);
    return status;
}
