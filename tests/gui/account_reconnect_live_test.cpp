// The window app's model with the real engine against a real Dovecot on 127.0.0.1 that is stopped and
// started again: the lost connection is noticed, the account shows the connect states (in the status
// and in its sidebar row), connects again within the retry wait once the server is back, sends the flag
// and the archive made meanwhile, and lists new mail. The loop runs on virtual time, so the retry wait
// passes at once; Dovecot is down only as long as the changes take and the archive's undo window (5
// seconds, on the wall clock) lasts.
#include "app/model_fixture.h"
#include "app/ports/live_imap_connector.h"
#include "gui/logic/sidebar_sections.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;
constexpr const char* alice = "alice@example.org";

bool dovecotInstalled() {
    return std::filesystem::exists("/usr/sbin/dovecot") && std::filesystem::exists("/usr/bin/doveadm");
}

AccountConfig aliceAt(int port) {
    AccountConfig account;
    account.email = alice;
    account.displayName = "Alice";
    account.imap = {"127.0.0.1", port, TransportSecurity::implicitTLS};
    account.username = "alice";
    return account;
}

std::string note(int n) {
    return "From: Dee <dee@example.net>\r\nTo: alice@example.org\r\nSubject: Note " + std::to_string(n) +
           "\r\nMessage-ID: <back" + std::to_string(n) + "@example.net>\r\nDate: Mon, " + std::to_string(n) +
           " Jan 2024 10:00:00 +0000\r\n\r\nThe text of note " + std::to_string(n) + ".\r\n";
}

int serverCount(const DovecotServer& dovecot, const std::string& query) {
    std::istringstream lines(dovecot.doveadm("search -u alice " + query));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.empty() ? 0 : 1;
    }
    return count;
}

int signIns(const DovecotServer& dovecot) {
    const std::string log = dovecot.log();
    int count = 0;
    for (auto at = log.find("Login: user=<alice>"); at != std::string::npos;
         at = log.find("Login: user=<alice>", at + 1)) {
        ++count;
    }
    return count;
}

// The live connector over the server's certificate, with inbox watches that stay quiet, so that the
// manual loop never waits on an idling connection: the periodic inbox check finds the dead socket.
class QuietConnector final : public IMAPConnector {
public:
    explicit QuietConnector(const DovecotServer& dovecot) : live_(TLSSettings{dovecot.certificatePath()}) {}
    std::unique_ptr<IMAPSession> openSession(const AccountConfig& account, const MailCredential& credential,
                                             std::shared_ptr<NetworkLedger> ledger,
                                             std::stop_token stop) override {
        return live_.openSession(account, credential, std::move(ledger), std::move(stop));
    }
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig& account,
                                                 const MailCredential& credential,
                                                 std::shared_ptr<NetworkLedger> ledger) override {
        return live_.makeTransport(account, credential, std::move(ledger));
    }
    std::shared_ptr<AccountSyncer> makeSyncer(const AccountConfig& account, std::shared_ptr<MailStore> store,
                                              std::unique_ptr<IMAPSession> session,
                                              std::unique_ptr<SMTPTransport> transport,
                                              bool saveSentCopy) override {
        return std::make_shared<QuietWatchSyncer>(account.email, std::move(store), std::move(session),
                                                  MailHTMLPipeline::standard(), 200, std::move(transport),
                                                  saveSentCopy);
    }

private:
    struct QuietWatchSyncer final : AccountSyncer {
        using AccountSyncer::AccountSyncer;
        AsyncStream<FolderReport> watch(RunLoop&, const std::string&) override {
            auto made = AsyncStream<FolderReport>::make();
            inputs.push_back(made.input);
            return std::move(made.stream);
        }
        std::vector<AsyncStream<FolderReport>::Input> inputs;
    };

    LiveIMAPConnector live_;
};

// The subtitle of the account's sidebar row.
std::string sidebarSubtitle(const AppModel& model) {
    const SidebarSections::Formats formats{[](Timestamp) { return std::string("9:41"); },
                                           [](Timestamp) { return std::string("27 Dec, 9:41"); }};
    for (const SidebarSection& section : SidebarSections::of(model, {}, formats)) {
        for (const SidebarEntry& row : section.rows) {
            if (row.kind == SidebarEntry::Kind::account) {
                return row.subtitle.value_or("");
            }
        }
    }
    return "(no account row)";
}

std::optional<StoredMessage> rowWithSubject(const AppModel& model, const std::string& subject) {
    for (const StoredMessage& row : model.messages.get()) {
        if (row.subject == subject) {
            return row;
        }
    }
    return std::nullopt;
}

// A model of the fixture's data folder with the account, connected; empty when it did not connect.
std::shared_ptr<AppModel> connectedModel(ModelFixture& fixture,
                                         const std::shared_ptr<IMAPConnector>& connector,
                                         const AccountConfig& account) {
    AppModel::Environment environment = fixture.makeModel()->environment();
    environment.connector = connector;
    const auto model = AppModel::make(environment);
    runToEnd(fixture.loop, AppModel::openStore(model));
    model->accounts = std::vector<AccountConfig>{account};
    model->startConnectTask(account);
    fixture.loop.runUntilIdle();
    if (!model->runtimes->contains(account.email)) {
        ADD_FAILURE() << model->status.get() << " " << model->lastError->value_or("");
        return nullptr;
    }
    // The first inbox check lists the inbox.
    fixture.loop.advance(5s);
    fixture.loop.runUntilIdle();
    return model;
}

void shutDown(ModelFixture& fixture, const std::shared_ptr<AppModel>& model) {
    for (const auto& [address, task] : model->connectTasks.get()) {
        task.cancel();
    }
    for (const auto& [address, runtime] : model->runtimes.get()) {
        runtime->stopTasks();
        runtime->session->close();
    }
    fixture.loop.runUntilIdle();
}

TEST(AccountReconnectLive, AStoppedServerIsNoticedAndChangesMadeMeanwhileReachItOnceItIsBack) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    DovecotServer dovecot;
    dovecot.save("alice", "INBOX", note(1));
    dovecot.save("alice", "INBOX", note(2));
    ModelFixture fixture;
    fixture.defaults.set("undoWindowSeconds", 5);
    const AccountConfig account = aliceAt(dovecot.imapsPort());
    fixture.secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());
    const auto connector = std::make_shared<QuietConnector>(dovecot);
    const std::shared_ptr<AppModel> model = connectedModel(fixture, connector, account);
    ASSERT_TRUE(model);
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(rowWithSubject(*model, "Note 1") && rowWithSubject(*model, "Note 2"));

    dovecot.stop();
    // The next inbox check meets the dead connection; the first new attempt is refused.
    fixture.loop.advance(5s);
    fixture.loop.runUntilIdle();
    EXPECT_FALSE(model->runtimes->contains(alice));
    EXPECT_EQ(model->status.get(), "alice@example.org: could not connect, retrying");
    EXPECT_EQ(sidebarSubtitle(*model), "alice@example.org · not connected");

    // A flag and an archive while the server is away: queued, shown at once, no error.
    model->selectMessage(rowWithSubject(*model, "Note 1")->id);
    model->toggleFlag();
    fixture.loop.runUntilIdle();
    model->selectMessage(rowWithSubject(*model, "Note 2")->id);
    model->perform(MailAction::archive());
    fixture.loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    EXPECT_TRUE(rowWithSubject(*model, "Note 1")->flagged);
    EXPECT_FALSE(rowWithSubject(*model, "Note 2"));
    EXPECT_EQ(model->status.get(), "alice@example.org: could not connect, retrying");
    // The archive's undo window passes while the server is away.
    const std::vector<PendingChange> queued = model->store.get()->fetchPendingChanges(alice);
    ASSERT_EQ(queued.size(), 2u);
    for (const PendingChange& change : queued) {
        while (change.notBefore > currentTimestamp()) {
            std::this_thread::sleep_for(100ms);
        }
    }

    const int signInsBefore = signIns(dovecot);
    dovecot.start();
    // Connected again within the retry wait of the first failure.
    fixture.loop.advance(30s);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(model->runtimes->contains(alice)) << model->status.get();
    EXPECT_EQ(model->status.get(), "alice@example.org connected");
    EXPECT_EQ(sidebarSubtitle(*model), "alice@example.org");
    EXPECT_GT(signIns(dovecot), signInsBefore);
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    EXPECT_EQ(serverCount(dovecot, "mailbox INBOX flagged"), 1);
    EXPECT_EQ(serverCount(dovecot, "mailbox INBOX all"), 1);
    EXPECT_EQ(serverCount(dovecot, "mailbox Archive all"), 1);

    // New mail comes as usual.
    dovecot.save("alice", "INBOX", note(3));
    fixture.loop.advance(5s);
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(rowWithSubject(*model, "Note 3"));
    shutDown(fixture, model);

    // A restart of the client keeps both changes in its rows.
    const std::shared_ptr<AppModel> again = connectedModel(fixture, connector, account);
    ASSERT_TRUE(again);
    again->selectedFolder = FolderRef::folder(alice, "INBOX");
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(rowWithSubject(*again, "Note 1"));
    EXPECT_TRUE(rowWithSubject(*again, "Note 1")->flagged);
    EXPECT_FALSE(rowWithSubject(*again, "Note 2"));
    EXPECT_TRUE(rowWithSubject(*again, "Note 3"));
    shutDown(fixture, again);
}

} // namespace
} // namespace tolvex::test
