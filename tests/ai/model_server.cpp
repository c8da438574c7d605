/*
 * Runs a Python model server as a child process and talks to it through files in one folder. The
 * constructor writes an empty queue, starts the child and waits until it is ready; the destructor
 * stops it. reset replaces the queued answers and empties the log, and requests reads back what
 * the server logged. Calling reset between scenarios thus separates their requests.
 */
#include "ai/model_server.h"

#include "net/request_log.h"
#include "support/peer_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvex::test {

ModelServer::ModelServer(Options options) {
    queue_ = root_ / "queue.json";
    log_ = root_ / "requests.log";
    const std::filesystem::path ready = root_ / "ready.json";
    const std::filesystem::path key = root_ / "key.pem";
    if (!options.tlsHostNames.empty()) {
        certificate_ = root_ / "cert.pem";
        std::string names;
        for (const std::string& name : options.tlsHostNames) {
            // Two names a and b give "DNS:a,DNS:b".
            names += (names.empty() ? "DNS:" : ",DNS:") + name;
        }
        // The certificate signs itself, and -nodes leaves the key without a passphrase, so no
        // prompt can block the start. The names go into subjectAltName because that is where TLS
        // clients look for them.
        const CommandResult made = runCommand(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
            shellQuote(options.tlsHostNames.front()) + " -addext " + shellQuote("subjectAltName=" + names) +
            " -keyout " + shellQuote(key.string()) + " -out " + shellQuote(certificate_.string()));
        if (made.exitCode != 0) {
            throw std::runtime_error("openssl could not make a certificate: " + made.output);
        }
    }
    // Creates the queue and log files before the child starts.
    reset({});
    port_ = freeLoopbackPort();

    std::vector<std::string> arguments = {
        "python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/ai/model_server.py",
        "--port",  std::to_string(port_),
        "--queue", queue_.string(),
        "--log",   log_.string(),
        "--ready", ready.string()};
    if (!certificate_.empty()) {
        arguments.insert(arguments.end(), {"--cert", certificate_.string(), "--key", key.string()});
    }
    if (options.ipv6) {
        arguments.emplace_back("--ipv6");
    }
    // argv points into the strings of arguments, so that vector must not change from here until
    // execv. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    process_ = fork();
    if (process_ < 0) {
        throw std::runtime_error("could not start the model server");
    }
    if (process_ == 0) {
        execv("/usr/bin/python3", argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child copied from the parent.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!std::filesystem::exists(ready) || !waitForPort(port_, std::chrono::seconds(60))) {
        // The destructor doesn't run when a constructor throws, so the child is stopped and reaped
        // here.
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        throw std::runtime_error("the model server did not come up");
    }
    const nlohmann::json state = nlohmann::json::parse(std::ifstream(ready));
    if (const int port = state.value("ipv6Port", 0); port > 0) {
        ipv6Port_ = port;
    }
}

ModelServer::~ModelServer() {
    // The check matters: kill with 0 or -1 would signal the process group or every process it may
    // reach.
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

std::string ModelServer::connectTo(const std::string& host, int port) const {
    return host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port_);
}

void ModelServer::reset(const std::vector<Answer>& answers) const {
    nlohmann::json queue = nlohmann::json::array();
    for (const Answer& answer : answers) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : answer.headers) {
            // Pairs in an array keep the order of headers and allow a repeated name, which an
            // object would not.
            headers.push_back({name, value});
        }
        queue.push_back({{"status", answer.status},
                         {"body", answer.body},
                         {"headers", headers},
                         {"chunks", answer.chunks},
                         {"seconds", answer.seconds}});
    }
    // The queue is written aside and renamed into place, so a reader finds the old file or the new
    // one, never half of it. The temporary stream closes at the end of its statement, before the
    // rename.
    const std::filesystem::path written = queue_.string() + ".new";
    std::ofstream(written) << queue.dump();
    std::filesystem::rename(written, queue_);
    std::ofstream(log_, std::ios::trunc).close();
}

std::vector<nlohmann::json> ModelServer::requests() const {
    std::vector<nlohmann::json> requests;
    for (const std::string& line : loggedRequests(log_)) {
        requests.push_back(nlohmann::json::parse(line));
    }
    return requests;
}

// Header names are compared without regard to case, and the first match wins. A missing header
// gives nullopt, an empty one an empty string.
std::optional<std::string> headerField(const nlohmann::json& request, const std::string& name) {
    for (const nlohmann::json& field : request.at("headers")) {
        if (strcasecmp(field.at(0).get<std::string>().c_str(), name.c_str()) == 0) {
            return field.at(1).get<std::string>();
        }
    }
    return std::nullopt;
}

} // namespace tolvex::test
