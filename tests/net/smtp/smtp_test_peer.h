// The scripted SMTP server of tests/net/smtp/smtp_peer.py, started on a free port of 127.0.0.1 by the
// constructor and stopped by the destructor (also when a test fails half-way). What each recipient
// address makes it do is described in the script.
#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvex::test {

struct ReceivedMessage {
    // Envelope, sign-in, EHLO name, TLS and the header fields as Python's mail parser decodes them.
    nlohmann::json record;
    // The content as it arrived, dot-stuffing undone.
    std::string raw;
};

class SMTPTestPeer {
public:
    enum class Security { none, startTLS, implicitTLS };

    // `mechanisms`: the AUTH mechanisms offered, comma-separated; `user` and `password` the sign-in it
    // accepts. Throws std::runtime_error with the peer's log when it does not come up.
    explicit SMTPTestPeer(Security security, std::string mechanisms = "PLAIN,LOGIN,XOAUTH2",
                          std::string user = "alice", std::string password = "secret-pw");
    ~SMTPTestPeer();
    SMTPTestPeer(const SMTPTestPeer&) = delete;
    SMTPTestPeer& operator=(const SMTPTestPeer&) = delete;

    int port() const { return port_; }
    // The throw-away certificate (for localhost and 127.0.0.1) to give the client as its trust anchor.
    std::filesystem::path certificatePath() const { return folder_ / "cert.pem"; }
    // The messages accepted so far, in order.
    std::vector<ReceivedMessage> messages() const;
    std::string log() const;

private:
    TempDir folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace tolvex::test
