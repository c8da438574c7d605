/*
 * Runs the Python provider as a child process for the lifetime of the object. The constructor
 * creates an empty log, picks a port, forks and waits for the port to answer; the destructor stops
 * and reaps the child. Both processes share the log file, which requests() parses line by line.
 */
#include "app/oauth_server_stub.h"

#include "net/request_log.h"
#include "support/peer_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

OAuthServerStub::OAuthServerStub() {
    log_ = root_ / "requests.log";
    std::ofstream(log_).close();
    port_ = freeLoopbackPort();
    const std::string script = std::string(TOLVEX_SOURCE_DIR) + "/tests/app/oauth_server_stub.py";
    const std::string port = std::to_string(port_);
    process_ = fork();
    if (process_ < 0) {
        throw std::runtime_error("could not start the OAuth provider stub");
    }
    if (process_ == 0) {
        execl("/usr/bin/python3", "python3", script.c_str(), "--port", port.c_str(), "--log", log_.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers copied from the test program.
        _exit(127);
    }
    if (!waitForPort(port_, std::chrono::seconds(60))) {
        // A throwing constructor gets no destructor call, so the child is reaped here.
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        throw std::runtime_error("the OAuth provider stub did not come up");
    }
}

OAuthServerStub::~OAuthServerStub() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

std::vector<nlohmann::json> OAuthServerStub::requests() const {
    std::vector<nlohmann::json> parsed;
    for (const std::string& line : loggedRequests(log_)) {
        parsed.push_back(nlohmann::json::parse(line));
    }
    return parsed;
}

} // namespace tolvex::test
