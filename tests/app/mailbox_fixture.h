// A model over a real store in a temporary folder, with accounts whose runtimes hold real AccountSyncers
// over scripted IMAP sessions. Accounts are put into `runtimes` directly, their folders listed and synced
// as a connection would leave them.
#pragma once

#include "app/model_fixture.h"
#include "net/network_ledger.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"
#include "sync/syncer_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

// A message on the scripted server; `minutesAgo` dates it before the test's start.
inline RemoteHeader mailHeader(const std::string& messageID, const std::string& subject, int minutesAgo,
                               const std::string& from = "ann@example.org") {
    RemoteHeader header;
    header.messageID = "<" + messageID + "@example.org>";
    header.subject = subject;
    header.fromName = "Ann";
    header.fromAddress = from;
    header.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp()) -
                  std::chrono::minutes(minutesAgo);
    header.size = 400;
    return header;
}

inline Bytes rawMail(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A plain text message with the header's Message-ID and subject.
inline Bytes plainMail(const RemoteHeader& header, const std::string& body = "Hello there.") {
    return rawMail(
        "From: Ann <" + header.fromAddress + ">\r\nTo: me@example.com\r\nSubject: " + header.subject +
        "\r\nMessage-ID: " + header.messageID.value_or("<none@example.org>") +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n");
}

// The syncers of the fixture see the manual loop's virtual time: a replay at virtual second 10.5 after an
// action finds what the wall clock would find 10.5 seconds later. Counts its replays.
class VirtualClockSyncer : public AccountSyncer {
public:
    VirtualClockSyncer(std::string accountID, std::shared_ptr<MailStore> store,
                       std::unique_ptr<IMAPSession> session, int initialWindow, const ManualRunLoop& loop,
                       std::unique_ptr<SMTPTransport> smtp = nullptr)
        : AccountSyncer(std::move(accountID), std::move(store), std::move(session),
                        MailHTMLPipeline::standard(), initialWindow, std::move(smtp), true),
          loop_(loop), start_(loop.now()) {}

    // As after a failed command: the next change selects its folder again.
    void forgetSelection() { forgetVerifiedSelection(); }
    OutboxResult replayPendingChanges(Timestamp now) override {
        ++replays;
        return AccountSyncer::replayPendingChanges(now + elapsed());
    }
    // Queued moves wait from the virtual now: the store stamps them with the wall clock.
    UndoTicket queueAction(const MailAction& action, const std::string& folder,
                           const std::vector<std::int64_t>& uids, double undoDelay) override {
        return AccountSyncer::queueAction(action, folder, uids, undoDelay + elapsedSeconds());
    }
    UndoTicket snooze(const std::string& folder, const std::vector<StoredMessage>& messages, Timestamp until,
                      double undoDelay) override {
        return AccountSyncer::snooze(folder, messages, until, undoDelay + elapsedSeconds());
    }

    std::atomic<int> replays{0};

private:
    std::chrono::microseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(loop_.now() - start_);
    }
    double elapsedSeconds() const { return std::chrono::duration<double>(elapsed()).count(); }

    const ManualRunLoop& loop_;
    const RunLoop::TimePoint start_;
};

class MailboxFixture : public ModelFixture {
public:
    MailboxFixture()
        : store(std::make_shared<MailStore>((folder / "mail.sqlite").string(), syncerTestKey())) {
        model = makeModel();
        model->store = store;
        model->ledger = std::make_shared<NetworkLedger>(store);
    }

    // Connects an account with the scripted server's folders: INBOX, Archive, Trash and Sent unless
    // `folders` names others. Returns the server, which stays owned by the account's syncer.
    FakeIMAPSession& addAccount(const std::string& email,
                                std::vector<RemoteFolder> folders = {{"INBOX", FolderRole::inbox, true},
                                                                     {"Archive", FolderRole::archive, true},
                                                                     {"Trash", FolderRole::trash, true},
                                                                     {"Sent", FolderRole::sent, true}}) {
        auto session = std::make_unique<FakeIMAPSession>();
        FakeIMAPSession& server = *session;
        for (const RemoteFolder& remote : folders) {
            server.addFolder(remote, 7);
        }
        connect(email, std::move(session));
        return server;
    }

    // Puts a runtime for the account into `runtimes`, with a syncer over the session whose folders are
    // listed into the store.
    void connect(const std::string& email, std::unique_ptr<IMAPSession> session, int initialWindow = 200,
                 std::unique_ptr<SMTPTransport> smtp = nullptr) {
        auto syncer = std::make_shared<VirtualClockSyncer>(email, store, std::move(session), initialWindow,
                                                           loop, std::move(smtp));
        syncer->refreshFolders();
        AccountConfig config;
        config.email = email;
        config.displayName = email;
        model->accounts.mutate([&](std::vector<AccountConfig>& list) { list.push_back(config); });
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        runtime->syncer = syncer;
        runtime->folders = store->fetchFolders(email);
        std::sort(runtime->folders.begin(), runtime->folders.end(), [](const auto& a, const auto& b) {
            return AppModel::folderSortKey(a) < AppModel::folderSortKey(b);
        });
        model->runtimes.mutate([&](AppModel::Runtimes& map) { map[email] = runtime; });
    }

    std::shared_ptr<AccountSyncer> syncer(const std::string& email) const {
        return model->accountSyncer(email);
    }
    // Shows the folder without the one-folder watch that selecting a folder other than an inbox starts
    // (it would wait for server signals that never come).
    void show(const FolderRef& ref) {
        model->selectedFolder = ref;
        model->pushTask->cancel();
    }

    int replays(const std::string& email) const {
        return static_cast<VirtualClockSyncer&>(*model->accountSyncer(email)).replays.load();
    }

    // Puts the message on the server (with a plain body unless `raw` is given); returns its UID.
    std::uint32_t deliver(FakeIMAPSession& server, const std::string& mailbox, const RemoteHeader& header,
                          Bytes raw = {}) {
        return server.addMessage(mailbox, header, raw.empty() ? plainMail(header) : std::move(raw));
    }

    // One folder sync, as the background loops would run it.
    void sync(const std::string& email, const std::string& mailbox) { syncer(email)->sync(mailbox); }

    std::int64_t rowID(const std::string& email, const std::string& mailbox, std::int64_t uid) const {
        return *store->fetchMessageByUID(email, mailbox, uid)->id;
    }

    std::vector<std::string> subjects() const {
        std::vector<std::string> list;
        for (const StoredMessage& message : model->messages.get()) {
            list.push_back(message.subject);
        }
        return list;
    }

    std::shared_ptr<MailStore> store;
    std::shared_ptr<AppModel> model;
};

} // namespace tolvex::test
