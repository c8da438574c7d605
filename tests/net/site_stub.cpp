/*
 * Runs a Python HTTPS server as a child process and steers it through files in a temporary folder.
 * The constructor makes a key and a self-signed certificate, writes an empty answer list and an
 * empty log, picks a port, and forks the server, returning once the port takes connections. After
 * that the two processes share only files: setAnswers() writes the JSON that maps paths to
 * answers, and requests() reads back the log. The destructor ends the child and reaps it.
 */
#include "net/site_stub.h"

#include "net/request_log.h"
#include "support/peer_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

SiteStub::SiteStub(std::vector<std::string> hostNames) {
    certificate_ = root_ / "cert.pem";
    answers_ = root_ / "answers.json";
    log_ = root_ / "requests.log";
    const std::filesystem::path key = root_ / "key.pem";
    std::string names;
    for (const std::string& name : hostNames) {
        // For a.test and b.test this gives "DNS:a.test,DNS:b.test", the list form that
        // subjectAltName takes.
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    }
    const CommandResult made = runCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
        shellQuote(hostNames.at(0)) + " -addext " + shellQuote("subjectAltName=" + names) + " -keyout " +
        shellQuote(key.string()) + " -out " + shellQuote(certificate_.string()));
    if (made.exitCode != 0) {
        throw std::runtime_error("openssl could not make a certificate: " + made.output);
    }
    setAnswers({});
    std::ofstream(log_).close();
    port_ = freeLoopbackPort();

    const std::string script = std::string(TOLVEX_SOURCE_DIR) + "/tests/net/site_stub.py";
    const std::string port = std::to_string(port_);
    process_ = fork();
    if (process_ < 0) {
        throw std::runtime_error("could not start the web site stub");
    }
    // The child only replaces itself with Python; if that fails, _exit leaves without running the
    // parent's exit handlers or flushing its copied buffers.
    if (process_ == 0) {
        execl("/usr/bin/python3", "python3", script.c_str(), "--port", port.c_str(), "--cert",
              certificate_.c_str(), "--key", key.c_str(), "--answers", answers_.c_str(), "--log",
              log_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The destructor does not run for a constructor that throws, so a child that never opened its
    // port is killed and reaped here.
    if (!waitForPort(port_, std::chrono::seconds(60))) {
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        throw std::runtime_error("the web site stub did not come up");
    }
}

SiteStub::~SiteStub() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

std::string SiteStub::connectTo(const std::string& host, int port) const {
    return host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port_);
}

void SiteStub::setAnswers(const std::vector<std::pair<std::string, Answer>>& answers) const {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [path, answer] : answers) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : answer.headers) {
            headers.push_back({name, value});
        }
        document[path] = {{"status", answer.status}, {"body", answer.body}, {"headers", headers}};
    }
    // The temporary stream closes at the end of its statement, so the file is complete before the
    // rename puts it in place in one step. A reader sees the old answers or the new ones, never
    // half a document.
    const std::filesystem::path written = answers_.string() + ".new";
    std::ofstream(written) << document.dump();
    std::filesystem::rename(written, answers_);
}

std::vector<std::string> SiteStub::requests() const {
    return loggedRequests(log_);
}

void SiteStub::clearRequests() const {
    std::ofstream(log_, std::ios::trunc).close();
}

} // namespace tolvex::test
