/*
 * Runs a Python web server as a child process for the lifetime of the object. The constructor
 * makes a self-signed certificate, picks two ports, starts the script with them and returns only
 * when both ports answer; the destructor ends the child and reaps it. The log file links the two
 * processes: its path is passed to the script, and requests() reads it.
 */
#include "net/https_stub.h"

#include "net/request_log.h"
#include "support/peer_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

HTTPSStub::HTTPSStub() {
    certificate_ = root_ / "cert.pem";
    log_ = root_ / "requests.log";
    const std::filesystem::path key = root_ / "key.pem";
    const CommandResult made =
        runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                   " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                   shellQuote(key.string()) + " -out " + shellQuote(certificate_.string()));
    if (made.exitCode != 0) {
        throw std::runtime_error("openssl could not make a certificate: " + made.output);
    }
    // Creates the empty log, so that it exists before the first request.
    std::ofstream(log_).close();
    httpPort_ = freeLoopbackPort();
    // The two listeners need different ports, and the second pick could repeat the first.
    do {
        httpsPort_ = freeLoopbackPort();
    } while (httpsPort_ == httpPort_);

    const std::string script = std::string(TOLVEX_SOURCE_DIR) + "/tests/net/https_stub.py";
    const std::string httpPort = std::to_string(httpPort_);
    const std::string httpsPort = std::to_string(httpsPort_);
    process_ = fork();
    if (process_ < 0) {
        throw std::runtime_error("could not start the web stub");
    }
    if (process_ == 0) {
        execlp("python3", "python3", script.c_str(), "--http-port", httpPort.c_str(), "--https-port",
               httpsPort.c_str(), "--cert", certificate_.c_str(), "--key", key.c_str(), "--log", log_.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    if (!waitForPort(httpPort_, std::chrono::seconds(60)) ||
        !waitForPort(httpsPort_, std::chrono::seconds(60))) {
        // No destructor runs for a constructor that throws, so the child is ended and reaped here.
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        throw std::runtime_error("the web stub did not come up");
    }
}

HTTPSStub::~HTTPSStub() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

std::vector<std::string> HTTPSStub::requests() const {
    return loggedRequests(log_);
}

} // namespace tolvex::test
