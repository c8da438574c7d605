// Fixture of the tests that run `tolvex-mail` as agents and scripts do: a private keyring holding the
// database key, a data folder with a seeded store and "accounts.json", and a home folder whose settings
// file the test writes.
#pragma once

#include "platform/keychain.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace tolvex::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class HeadlessFixture : public ::testing::Test {
protected:
    static constexpr const char* ann = "ann@example.org";
    static constexpr const char* bob = "bob@example.net";

    void SetUp() override {
        ASSERT_TRUE(PrivateKeyring::available())
            << "install dbus and gnome-keyring (scripts/install-deps.sh)";
        keyring_ = std::make_unique<PrivateKeyring>();
        std::filesystem::create_directories(dataFolder());
        std::filesystem::create_directories(home_ / ".config" / "TolvexMail");
    }

    static StoredFolder folder(const std::string& account, const std::string& name, const std::string& role) {
        StoredFolder stored;
        stored.accountID = account;
        stored.name = name;
        stored.role = role;
        return stored;
    }

    std::filesystem::path dataFolder() const { return home_ / "data"; }
    std::filesystem::path settingsFile() const { return home_ / ".config" / "TolvexMail" / "settings.json"; }

    // Makes the database key, keeps it in the keyring and opens the store with it.
    MailStore& createStore() {
        const Bytes key = MailStore::generateKey();
        Keychain::system().save(std::string(key.begin(), key.end()), Keychain::storeKeyService,
                                Keychain::storeKeyAccount);
        store_ = std::make_shared<MailStore>((dataFolder() / "mail.sqlite").string(), key);
        return *store_;
    }

    // "accounts.json" with the given members of each account and made-up values for the other required ones.
    void writeAccounts(nlohmann::json accounts) {
        for (nlohmann::json& account : accounts) {
            const std::string email = account["email"];
            account.emplace("displayName", "");
            account.emplace("username", email);
            account.emplace(
                "imap", nlohmann::json{{"host", "127.0.0.1"}, {"port", 993}, {"security", "implicitTLS"}});
        }
        std::ofstream(dataFolder() / "accounts.json") << accounts.dump();
    }

    void setSetting(const std::string& key, nlohmann::json value) {
        UserDefaults defaults(settingsFile());
        defaults.set(key, std::move(value));
    }

    // Runs the program with a stripped environment as agent clients start servers: the bus is only
    // reachable through $XDG_RUNTIME_DIR/bus.
    ProcessResult runProgram(const std::string& arguments, const std::string& input,
                             const std::string& extraEnvironment = "") {
        return runExecutable(TOLVEX_BINARY_DIR "/tolvex-mail", arguments, input, extraEnvironment);
    }

    // Any program with that environment, such as `script` running the program under a terminal.
    ProcessResult runExecutable(const std::string& program, const std::string& arguments,
                                const std::string& input = "", const std::string& extraEnvironment = "") {
        const std::filesystem::path in = home_ / "stdin", out = home_ / "stdout", err = home_ / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        const std::string command =
            "env -i HOME=" + shellQuote(home_.path().string()) + " PATH=" + shellQuote(std::getenv("PATH")) +
            " TOLVEX_DATA_DIR=" + shellQuote(dataFolder().string()) +
            " XDG_RUNTIME_DIR=" + shellQuote(keyring_->runtimeFolder().string()) + " " + extraEnvironment +
            " " + shellQuote(program) + " " + arguments + " <" + shellQuote(in.string()) + " >" +
            shellQuote(out.string()) + " 2>" + shellQuote(err.string());
        ProcessResult result;
        result.exitCode = runCommand(command).exitCode;
        result.out = read(out);
        result.err = read(err);
        return result;
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    TempDir home_;
    std::unique_ptr<PrivateKeyring> keyring_;
    std::shared_ptr<MailStore> store_;
};

} // namespace tolvex::test
