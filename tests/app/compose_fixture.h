// A model over a real store in a temporary folder, with accounts whose runtimes hold real AccountSyncers
// over a scripted IMAP session and a scripted SMTP transport. Its wall clock moves with the loop's
// virtual time (and by `clockShift`), so the outbox's due times follow the model's waits.
#pragma once

#include "app/model_fixture.h"
#include "net/network_ledger.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"
#include "sync/fake_smtp_transport.h"
#include "sync/syncer_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

struct ComposeAccount {
    AccountConfig config;
    FakeIMAPSession* imap = nullptr;
    // Null for an account without an outgoing server.
    FakeSMTPTransport* smtp = nullptr;
    std::shared_ptr<AccountSyncer> syncer;
};

class ComposeFixture : public ModelFixture {
public:
    ComposeFixture()
        : start(loop.now()),
          store(std::make_shared<MailStore>((folder / "mail.sqlite").string(), syncerTestKey())) {
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.clock = [this] {
            return currentTimestamp() +
                   std::chrono::duration_cast<std::chrono::microseconds>(loop.now() - start) +
                   std::chrono::seconds(clockShift.load());
        };
        model = AppModel::make(std::move(environment));
        model->store = store;
        model->ledger = std::make_shared<NetworkLedger>(store);
    }

    static AccountConfig account(const std::string& email, bool withSMTP = true,
                                 const std::string& displayName = "") {
        AccountConfig config;
        config.email = email;
        config.displayName = displayName.empty() ? email : displayName;
        config.imap = ServerEndpoint{"127.0.0.1", 993, TransportSecurity::implicitTLS};
        if (withSMTP) {
            config.smtp = ServerEndpoint{"127.0.0.1", 465, TransportSecurity::implicitTLS};
        }
        config.username = email;
        return config;
    }

    // Configures the account without connecting it.
    void configure(const AccountConfig& config) {
        model->accounts.mutate([&](std::vector<AccountConfig>& list) { list.push_back(config); });
    }

    // Configures the account (unless it is) and puts its runtime into `runtimes`, with the folders
    // INBOX, Drafts and Sent on the scripted server and in the store.
    ComposeAccount connect(const AccountConfig& config) {
        auto imap = std::make_unique<FakeIMAPSession>();
        imap->addFolder({"INBOX", FolderRole::inbox, true}, 7);
        imap->addFolder({"Drafts", FolderRole::drafts, true}, 7);
        imap->addFolder({"Sent", FolderRole::sent, true}, 7);
        FakeIMAPSession* const server = imap.get();
        std::unique_ptr<FakeSMTPTransport> smtp;
        if (config.smtp) {
            smtp = std::make_unique<FakeSMTPTransport>();
        }
        FakeSMTPTransport* const transport = smtp.get();
        ComposeAccount connected = attach(config, std::move(imap), std::move(smtp));
        connected.imap = server;
        connected.smtp = transport;
        return connected;
    }

    // The same over any session and transport; their folders are listed into the store.
    ComposeAccount attach(const AccountConfig& config, std::unique_ptr<IMAPSession> imap,
                          std::unique_ptr<SMTPTransport> smtp) {
        if (!model->findAccount(config.email)) {
            configure(config);
        }
        ComposeAccount connected;
        connected.config = config;
        IMAPSession* const session = imap.get();
        connected.syncer = std::make_shared<AccountSyncer>(
            config.email, store, std::move(imap), MailHTMLPipeline::standard(), 200, std::move(smtp), true);
        connected.syncer->refreshFolders();
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        runtime->syncer = connected.syncer;
        runtime->session = session;
        model->runtimes.mutate([&](AppModel::Runtimes& map) { map[config.email] = runtime; });
        model->reloadFolders(config.email);
        return connected;
    }

    // Stores a message of the account with its body; returns its row.
    StoredMessage storeMessage(const std::string& email, std::int64_t uid, const std::string& raw,
                               const std::string& mailbox = "INBOX") {
        if (!store->fetchFolder(email, mailbox)) {
            const std::optional<std::string> role =
                mailbox == "INBOX" ? std::optional<std::string>("inbox") : std::nullopt;
            store->saveFolders({storedFolder(email, mailbox, role)});
        }
        StoredMessage message = storedMessage(email, mailbox, uid, "ann@example.org");
        store->saveMessages({message});
        message = *store->fetchMessageByUID(email, mailbox, uid);
        AccountSyncer offline(email, store, std::make_unique<FakeIMAPSession>(), MailHTMLPipeline::standard(),
                              200, nullptr, false);
        offline.storeBody(Bytes(raw.begin(), raw.end()), *message.id);
        return message;
    }

    // Shows the folder's messages in the list, as selecting it in the sidebar does.
    // The watch that selecting a folder starts is stopped: the scripted server would hold it open.
    void show(const FolderRef& folder) {
        model->selectedFolder = folder;
        model->pushTask->cancel();
        loop.runUntilIdle();
        model->reloadMessageList(true);
    }

    template <class T> T run(Task<T> task) {
        Outcome<T> outcome = runToEnd(loop, std::move(task));
        EXPECT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.error) << *outcome.error;
        return std::move(*outcome.value);
    }
    void run(Task<void> task) {
        const Outcome<bool> outcome = runToEnd(loop, std::move(task));
        EXPECT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.error) << *outcome.error;
    }

    // Seconds of virtual time since the fixture was made.
    double elapsed() const { return std::chrono::duration<double>(loop.now() - start).count(); }
    void advanceTo(double seconds) {
        loop.advance(std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(seconds)) -
                     (loop.now() - start));
    }

    const RunLoop::TimePoint start;
    // Seconds added to the model's wall clock; may be moved from a worker.
    std::atomic<long long> clockShift{0};
    std::shared_ptr<MailStore> store;
    std::shared_ptr<AppModel> model;
};

inline OutgoingMessage composed(const std::string& from, const std::string& subject,
                                const std::vector<std::string>& to = {"ann@example.org"}) {
    std::vector<MailAddress> recipients;
    for (const std::string& address : to) {
        recipients.push_back(MailAddress::make(std::nullopt, address));
    }
    return OutgoingMessage::make(MailAddress::make(std::nullopt, from), recipients, {}, {}, subject, "Hello.",
                                 {}, std::nullopt, {});
}

} // namespace tolvex::test
