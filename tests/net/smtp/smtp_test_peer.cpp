/*
 * Runs a Python SMTP server as a child process for the lifetime of one object. The constructor
 * makes a certificate, forks the script and waits for a ready file, trying again on a new port if
 * that fails. Parent and child share only the folder: the child's output goes to peer.log, and
 * accepted mail is read back from numbered files under out. The process id is stored only once the
 * peer is ready, and the destructor uses it to stop and reap the child.
 */
#include "net/smtp/smtp_test_peer.h"

#include "support/peer_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvex::test {
namespace {

// A file that can't be opened yields an empty string, not an error, so log() is usable before the
// peer has written anything.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

SMTPTestPeer::SMTPTestPeer(Security security, std::string mechanisms, std::string user,
                           std::string password) {
    // The paths pass through a shell and so are quoted. The key has no passphrase, so nothing has
    // to type one when it is loaded.
    const CommandResult made = runCommand("openssl req -x509 -newkey ec -pkeyopt "
                                          "ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
                                          "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                                          shellQuote((folder_ / "key.pem").string()) + " -out " +
                                          shellQuote(certificatePath().string()));
    if (made.exitCode != 0)
        throw std::runtime_error("openssl could not make the test certificate: " + made.output);
    std::filesystem::create_directory(folder_ / "out");

    const std::string script = std::string(TOLVEX_SOURCE_DIR) + "/tests/net/smtp/smtp_peer.py";
    const char* tls = security == Security::none       ? "none"
                      : security == Security::startTLS ? "starttls"
                                                       : "implicit";
    // A port found free can be taken before the child binds it, so each attempt picks a new one.
    // Setting pid_ ends the loop.
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = freeLoopbackPort();
        std::vector<std::string> arguments = {"/usr/bin/python3",
                                              script,
                                              "--port",
                                              std::to_string(port_),
                                              "--tls",
                                              tls,
                                              "--cert",
                                              certificatePath().string(),
                                              "--key",
                                              (folder_ / "key.pem").string(),
                                              "--out",
                                              (folder_ / "out").string(),
                                              "--mechanisms",
                                              mechanisms,
                                              "--user",
                                              user,
                                              "--password",
                                              password};
        // These pointers lead into the strings of arguments, which must stay alive and unchanged
        // until execv. Everything that allocates is done before the fork, leaving only plain
        // system calls for the child.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string logPath = (folder_ / "peer.log").string();
        const pid_t child = fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0) {
            // Gone with the test process, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
            }
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process; the parent sees the exit below and tries again.
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool ready = false;
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(folder_ / "out" / "ready")) {
                ready = true;
                break;
            }
            int status = 0;
            // A match also reaps the child, so its id may be reused; exited keeps the kill below
            // from hitting a stranger.
            if (waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ready) {
            pid_ = child;
        } else if (!exited) {
            // A peer that is still silent at the deadline is killed and reaped here, because the
            // destructor won't run if the constructor throws.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    if (pid_ < 0)
        throw std::runtime_error("the SMTP test peer did not start:\n" + log());
}

SMTPTestPeer::~SMTPTestPeer() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Allows about two seconds (100 waits of 20 ms) for a normal end before SIGKILL.
    for (int waited = 0; waited < 100; ++waited) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::vector<ReceivedMessage> SMTPTestPeer::messages() const {
    std::vector<ReceivedMessage> received;
    // Numbering starts at 1 and the first missing .json ends the list, so a gap would hide later
    // messages.
    for (int n = 1;; ++n) {
        const auto base = folder_ / "out" / std::to_string(n);
        if (!std::filesystem::exists(base.string() + ".json"))
            break;
        received.push_back(
            {nlohmann::json::parse(readFile(base.string() + ".json")), readFile(base.string() + ".eml")});
    }
    return received;
}

std::string SMTPTestPeer::log() const {
    return readFile(folder_ / "peer.log");
}

} // namespace tolvex::test
