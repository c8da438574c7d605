// Fixture of the mail tool suites: a real store in a temporary folder with two accounts' folders, and a
// tool set whose accounts, permissions and syncing probe the test sets.
#pragma once

#include "mcp/mail_tools.h"
#include "net/task_runner.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

// Sets up what the mail tool suites share: an encrypted-store key that is the same on every call,
// fixed dates, and a fixture that seeds folders and builds messages. A test usually saves
// messages, changes the accounts, permissions or engine flag, and then calls run, which builds a
// fresh tool set and waits for its result. The tool set reads those members through callbacks, so
// a change made before a call takes effect in it. Afterwards the test looks at the result, the
// store or the action log.
inline Bytes mailToolsKey() {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 11 + 5);
    return key;
}

// 2025-03-14 09:00 UTC plus `minutes`.
inline Timestamp testDate(int minutes) {
    using namespace std::chrono;
    return sys_days{year{2025} / 3 / 14} + hours{9} + std::chrono::minutes{minutes};
}

class MailToolsFixture : public ::testing::Test {
protected:
    static constexpr const char* ann = "ann@example.org";
    static constexpr const char* bob = "bob@example.net";

    MailToolsFixture() : store_(std::make_shared<MailStore>(databasePath(), mailToolsKey())) {
        // "[Gmail]" is the one folder that cannot be selected, so a folder listing can be checked
        // for leaving it out. The two accounts share the names INBOX and Archive, which shows
        // whether a lookup mixes them up.
        store_->saveFolders({folder(ann, "INBOX", "inbox"), folder(ann, "Junk", "junk"),
                             folder(ann, "Trash", "trash"), folder(ann, "Archive", "archive"),
                             folder(ann, "[Gmail]", std::nullopt, false), folder(bob, "INBOX", "inbox"),
                             folder(bob, "Archive", "archive")});
    }

    std::string databasePath() const { return (folder_ / "mail.sqlite").string(); }

    static StoredFolder folder(const std::string& account, const std::string& name,
                               std::optional<std::string> role, bool selectable = true) {
        StoredFolder stored;
        stored.accountID = account;
        stored.name = name;
        stored.role = std::move(role);
        stored.selectable = selectable;
        return stored;
    }

    static StoredMessage message(const std::string& account, const std::string& mailbox, std::int64_t uid,
                                 const std::string& subject, std::optional<int> minutes = 0) {
        // The message id is made of uid, mailbox and account, so messages in different places
        // never share one, and none is a reply to another. Messages start unread and unflagged.
        // Passing nullopt for minutes gives a message with no date.
        StoredMessage stored(
            std::nullopt, account, mailbox, uid,
            "<m" + std::to_string(uid) + "." + mailbox + "@" + account + ">", subject, "Sender",
            "sender@example.com", minutes ? std::optional(testDate(*minutes)) : std::nullopt,
            "Preview of " + subject, false, false, false, std::nullopt, std::nullopt, std::nullopt);
        return stored;
    }

    // Saves the message and returns its row id.
    std::int64_t save(const StoredMessage& stored) {
        store_->saveMessages({stored});
        // The row id is given by the store, so it is looked up again by account, mailbox and uid.
        // The result is dereferenced unchecked: the message must have been stored.
        return *store_->fetchMessageByUID(stored.accountID, stored.mailbox, stored.uid)->id;
    }

    void saveText(std::int64_t rowID, const std::string& text, std::vector<std::string> attachments = {}) {
        // Stores text with no raw source. Tests that need headers from the source, such as
        // replies, must call saveBody themselves.
        store_->saveBody(
            StoredBody(rowID, {}, text, std::nullopt, 0, 0, attachments, currentTimestamp(), text));
    }

    MailTools tools(bool asUser = false, double bodyWait = 15) {
        // The callbacks capture this, so the tool set must not outlive the fixture.
        return MailTools(
            store_, [this] { return accounts_; }, [this] { return permissions_; },
            [this] {
                // Counts how often the tools ask whether the engine runs, so a test can check that
                // too.
                ++probes_;
                return engineRunning_;
            },
            bodyWait, asUser);
    }

    MCPToolResult run(const std::string& name, const std::string& arguments = "{}", bool asUser = false) {
        // The tool set is a named local so that it stays alive until runTask has finished the
        // call.
        const MailTools toolSet = tools(asUser);
        return runTask(toolSet.call(name, AnyJSON::decode(arguments), "Claude"));
    }

    std::vector<AgentAction> log() { return store_->fetchAgentActions(100); }

    // Must stay declared before store_: members are built in this order, and the store's path
    // comes from this folder. Destruction runs the other way, so the store goes before its folder.
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::vector<AgentAccount> accounts_{{ann, ann, "Ann"}, {bob, bob, "Bob"}};
    AgentPermissions permissions_{true, true};
    bool engineRunning_ = false;
    int probes_ = 0;
};

} // namespace tolvex::test
