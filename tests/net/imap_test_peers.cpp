/*
 * Runs the server side of the connection tests, on loopback only. ScriptedIMAPPeer listens and
 * learns its port before its thread starts, so a client may connect as soon as the constructor
 * returns; the thread then accepts one client and hands the script a PeerLink. TLSPeer runs
 * openssl as a child process with the files TestCertificate::make wrote, so the certificate must
 * be made first. Setup trouble throws, while a broken link merely ends a send or gives an empty
 * line.
 */
#include "net/imap_test_peers.h"

#include "support/peer_process.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvex::test {

void PeerLink::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The system call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // closed client into an error return, where SIGPIPE would end the test program.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += static_cast<size_t>(sent);
    }
}

// Lines that arrive together are handed out one per call from buffered_. An empty line from the
// client looks the same as a timeout or a close.
std::string PeerLink::readLine() {
    while (true) {
        const size_t end = buffered_.find("\r\n");
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 2);
            return line;
        }
        pollfd fds{fd_, POLLIN, 0};
        // The five seconds start again with each wait, so a client sending in small pieces can
        // take longer in all.
        if (poll(&fds, 1, 5000) <= 0)
            return {};
        char chunk[4096];
        const ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
        if (received <= 0)
            return {};
        buffered_.append(chunk, static_cast<size_t>(received));
    }
}

ScriptedIMAPPeer::ScriptedIMAPPeer(std::function<void(PeerLink&)> script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0)
        throw std::runtime_error("the scripted peer cannot listen");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd fds{listener_, POLLIN, 0};
        // The limit lets the thread end even if no client comes.
        if (poll(&fds, 1, 10000) <= 0)
            return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        PeerLink link(fd);
        script(link);
        // Let the client see the end of the script before the socket goes.
        link.readLine();
        ::close(fd);
    });
}

ScriptedIMAPPeer::~ScriptedIMAPPeer() {
    // Shutting down the listener wakes a thread still waiting for a client, so the join need not
    // last the full ten seconds. The descriptor is closed only after the join, when the thread can
    // no longer use it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

TestCertificate TestCertificate::make(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& subjectAltNames) {
    TestCertificate made{folder / (name + "-cert.pem"), folder / (name + "-key.pem")};
    // -nodes leaves the key without a passphrase, so that s_server can start unattended.
    const auto result =
        runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                   " -addext subjectAltName=" + subjectAltNames + " -keyout " +
                   shellQuote(made.key.string()) + " -out " + shellQuote(made.certificate.string()));
    if (result.exitCode != 0)
        throw std::runtime_error("openssl req failed: " + result.output);
    return made;
}

TLSPeer::TLSPeer(const TestCertificate& certificate, const std::vector<std::string>& extraArguments) {
    port_ = freeLoopbackPort();
    std::vector<std::string> arguments = {"openssl",
                                          "s_server",
                                          "-quiet",
                                          "-accept",
                                          "127.0.0.1:" + std::to_string(port_),
                                          "-cert",
                                          certificate.certificate.string(),
                                          "-key",
                                          certificate.key.string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent; this line is
        // reached only if execvp fails.
        _exit(127);
    }
    if (pid_ < 0 || !waitForPort(port_, std::chrono::seconds(60)))
        throw std::runtime_error("openssl s_server did not come up");
}

TLSPeer::~TLSPeer() {
    // The check matters because kill with -1 would signal every process it may reach. waitpid then
    // collects the child so that no zombie stays.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace tolvex::test
