// A real Dovecot IMAP server for tests: its own configuration, certificate, users and mail in a temporary
// folder, listening on free ports of 127.0.0.1. Started by the constructor, stopped by the destructor.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::test {

class TempDir;

struct DovecotOptions {
    // user name and password; every user gets the same special-use folders
    std::vector<std::pair<std::string, std::string>> users{{"alice", "secret"}};
    // hides MOVE and UIDPLUS from the capability list
    bool withoutMoveAndUIDPlus = false;
    // extra configuration lines appended as they are
    std::string extraConfig;
    // the implicit-TLS port to listen on; 0 takes a free one (a test restarting a server keeps its port)
    int imapsPort = 0;
};

class DovecotServer {
public:
    // Throws std::runtime_error with Dovecot's log when it does not come up.
    explicit DovecotServer(DovecotOptions options = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    int imapPort() const { return imapPort_; }   // plain text with STARTTLS offered
    int imapsPort() const { return imapsPort_; } // implicit TLS
    // The throw-away certificate (for localhost and 127.0.0.1) to give the client as its trust anchor.
    std::filesystem::path certificatePath() const;
    std::filesystem::path configPath() const;
    // The user's maildir, which holds INBOX (for a test that changes it behind a stopped server).
    std::filesystem::path maildir(const std::string& user) const;
    std::string log() const;

    // doveadm against this server; returns its output, throws when it fails.
    std::string doveadm(const std::string& arguments, const std::string& standardInput = {}) const;
    // Puts one raw message into a mailbox of a user.
    void save(const std::string& user, const std::string& mailbox, const std::string& rawMessage) const;

    // Stops the server (its connections end) and starts it again on the same ports with the same mail.
    // Throws like the constructor when it does not come up.
    void stop();
    void start();

private:
    std::unique_ptr<TempDir> root_;
    int imapPort_ = 0;
    int imapsPort_ = 0;
    bool running_ = false;
};

} // namespace tolvex::test
