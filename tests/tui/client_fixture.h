// The terminal client as a user runs it: the `tolvex` launcher in a tmux pane, with a home, settings and
// data folder of its own, a private keyring, and (when asked) a Dovecot account with mail in its inbox.
#pragma once

#include "app/accounts/account_config.h"
#include "platform/keychain.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "tmux_session.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::test {

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ClientFixture {
public:
    // The peers this fixture needs; a missing one skips (or fails in CI) the calling test.
    static bool peersPresent() { return TmuxSession::available() && PrivateKeyring::available(); }

    // One keyring for the whole test process: the keyring client keeps its first connection.
    ClientFixture() : keyring(sharedKeyring()) { std::filesystem::create_directories(dataFolder()); }

    static std::shared_ptr<PrivateKeyring> sharedKeyring() {
        static const std::shared_ptr<PrivateKeyring> shared = std::make_shared<PrivateKeyring>();
        return shared;
    }

    std::filesystem::path dataFolder() const { return root / "data"; }

    // Shell assignments that keep the program away from the user's own files and keyring.
    std::string environment() const {
        return "HOME=" + shellQuote((root / "home").string()) +
               " TOLVEX_DATA_DIR=" + shellQuote(dataFolder().string()) +
               " XDG_CONFIG_HOME=" + shellQuote((root / "config").string()) +
               " XDG_RUNTIME_DIR=" + shellQuote(keyring->runtimeFolder().string()) +
               " DBUS_SESSION_BUS_ADDRESS=" + shellQuote(keyring->busAddress()) + " LANG=C.UTF-8 TERM=xterm";
    }

    // The launcher in a shell that records the terminal settings around it and its exit status, then
    // stays, so that the pane (and what the program left on it) stays as it is.
    std::string recordedRun() const {
        const std::string script = "cd " + shellQuote(root.path().string()) + " && stty -g >before; " +
                                   shellQuote(TOLVEX_PROGRAM) +
                                   "; echo $? >rc.part; stty -g >after; mv rc.part rc; sleep 60";
        return "sh -c " + shellQuote(script);
    }

    // Waits until the recorded run has written its exit status; false on timeout.
    bool waitForRecordedExit(std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!std::filesystem::exists(root / "rc")) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::unique_ptr<TmuxSession> start(const std::string& command, int columns, int rows) const {
        return std::make_unique<TmuxSession>("env " + environment() + " " + command, columns, rows);
    }

    std::string recorded(const std::string& name) const { return fileText(root / name); }

    // A Dovecot account "alice" in accounts.json, reached over plain text on 127.0.0.1, its password in
    // the keyring; with `smtpPort`, it sends through that server with the same sign-in.
    void addDovecotAccount(std::optional<int> smtpPort = std::nullopt) {
        DovecotOptions options;
        options.users = {{"alice", password}};
        dovecot = std::make_unique<DovecotServer>(options);
        AccountConfig account;
        account.email = "alice@example.com";
        account.displayName = "Alice";
        account.imap = ServerEndpoint{"127.0.0.1", dovecot->imapPort(), TransportSecurity::plainText};
        account.username = "alice";
        account.auth = AccountConfig::AuthKind::password;
        if (smtpPort) {
            account.smtp = ServerEndpoint{"127.0.0.1", *smtpPort, TransportSecurity::plainText};
        }
        std::ofstream(dataFolder() / "accounts.json") << nlohmann::json::array({account}).dump();
        Keychain::system().save(password, Keychain::imapPasswordService, account.credentialKey());
    }

    // Appends the messages to alice's inbox over one IMAP connection, in order (doveadm would take a
    // process per message); the result of the appending script.
    CommandResult appendToInbox(const std::vector<std::string>& messages) const {
        const std::filesystem::path folder = root / ("outbox" + std::to_string(++appendedBatches_));
        std::filesystem::create_directories(folder);
        std::string files;
        for (std::size_t k = 0; k < messages.size(); ++k) {
            const std::filesystem::path file = folder / (std::to_string(100000 + k) + ".eml");
            std::ofstream(file, std::ios::binary) << messages[k];
            files += " " + shellQuote(file.string());
        }
        const std::string script = "import imaplib, sys\n"
                                   "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
                                   "m.login('alice', sys.argv[2])\n"
                                   "for name in sys.argv[3:]:\n"
                                   "    m.append('INBOX', None, None, open(name, 'rb').read())\n"
                                   "m.logout()\n";
        return runCommand("python3 -c " + shellQuote(script) + " " + std::to_string(dovecot->imapPort()) +
                          " " + password + files + " 2>&1");
    }

    // The one password of the test servers.
    static constexpr const char* password = "secret-pw";

    TempDir root;
    std::shared_ptr<PrivateKeyring> keyring;
    std::unique_ptr<DovecotServer> dovecot;

private:
    mutable int appendedBatches_ = 0;
};

} // namespace tolvex::test
