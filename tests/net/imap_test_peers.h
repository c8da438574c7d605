// Small peers for the IMAP connection tests, on 127.0.0.1 only: a scripted plain-text IMAP server for
// one connection, and `openssl s_server` for TLS peers that Dovecot cannot play.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tolvex::test {

// The accepted connection, as the script sees it.
class PeerLink {
public:
    explicit PeerLink(int fd) : fd_(fd) {}
    void send(const std::string& bytes);
    // The next line without its CRLF; empty when the client closed or nothing came within 5 seconds.
    std::string readLine();
    int fd() const { return fd_; }

private:
    int fd_;
    std::string buffered_;
};

// Accepts one connection on a free port and runs `script` with it on a thread of its own.
class ScriptedIMAPPeer {
public:
    explicit ScriptedIMAPPeer(std::function<void(PeerLink&)> script);
    ~ScriptedIMAPPeer();
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A throw-away self-signed certificate and key for `names` (subjectAltName entries such as
// "DNS:localhost" or "IP:127.0.0.1").
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
    static TestCertificate make(const std::filesystem::path& folder, const std::string& name,
                                const std::string& subjectAltNames);
};

// `openssl s_server` with the certificate and the extra arguments, on a free port; stopped on
// destruction.
class TLSPeer {
public:
    TLSPeer(const TestCertificate& certificate, const std::vector<std::string>& extraArguments);
    ~TLSPeer();
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace tolvex::test
