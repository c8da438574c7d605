// Entry point: the first argument chooses one of the four modes, and the chosen mode ends the process.
// Nothing here opens files, takes locks or reads settings.
#include "platform/async/poll_run_loop.h"
#include "platform/async/post_queue.h"
#include "platform/async/thread_pool.h"
#include "platform/log.h"
#include "sync/tolvex_logging.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Mode entries that later parts of the program replace.

int runTerminalClient() {
    std::fputs("tolvex-mail: the terminal client is not available in this build yet.\n", stderr);
    return 1;
}

int runMCPServer() {
    std::fputs("tolvex-mail mcp: the agent server is not available in this build yet.\n", stderr);
    return 1;
}

int runCommandLine(const std::vector<std::string>& words) {
    std::string command;
    for (const auto& word : words) {
        command += (command.empty() ? "" : " ") + word;
    }
    const std::string asked = command.empty() ? "" : " (command: " + command + ")";
    std::fprintf(stderr, "tolvex-mail: the command line is not available in this build yet%s.\n",
                 asked.c_str());
    return 1;
}

int runWindowApp(int /*argc*/, char** /*argv*/) {
    std::fputs("tolvex-mail: the window app is not available in this build yet.\n", stderr);
    return 1;
}

// The agent server works on the shared pool while the main thread serves the loop. When the server is
// done it flushes standard output and asks the loop to quit; the process then ends by returning from main
// on the main thread, so no exit races the destructors of static objects.
int runAgentServerMode() {
    PollRunLoop loop;
    auto status = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<PostQueue> inbox = loop.postQueue();
    ThreadPool::shared().submit([status, inbox, &loop] {
        int result = 1;
        try {
            result = runMCPServer();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "tolvex-mail mcp: %s\n", failure.what());
        }
        std::fflush(stdout);
        status->store(result);
        // The loop is alive until this posted work has run: it runs on the loop, and only it quits.
        inbox->post([&loop] { loop.quit(); });
    });
    loop.run();
    return status->load();
}

int runMode(int argc, char** argv) {
    // Standard output belongs to the agent protocol and the command line's results: every mode logs to
    // standard error from its first line on. Only the window app sets the level from the environment.
    Log::install();
    const std::string word = argc >= 2 ? argv[1] : "";
    if (word == "--tui") {
        Log::debug("Starting the terminal client");
        return runTerminalClient();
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
    return runWindowApp(argc, argv);
}

} // namespace
} // namespace tolvex

int main(int argc, char** argv) {
    const int status = tolvex::runMode(argc, argv);
    std::fflush(stdout);
    return status;
}
