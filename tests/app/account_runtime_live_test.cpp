// Accounts against a real Dovecot on 127.0.0.1: reconnecting once the server is back, new mail arriving
// through IDLE, and changes made while away reaching the server.
#include "app/accounts/accounts_file.h"
#include "app/ports/live_imap_connector.h"
#include "app/scripted_account.h"
#include "platform/async/poll_run_loop.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/imap_proxy.h"
#include "support/peer_process.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tolvex::test {
namespace {

// The guard of each live test. Both programs are needed: the server itself, and doveadm, with
// which the tests ask for and change the server's state behind the client's back.
bool dovecotInstalled() {
    return std::filesystem::exists("/usr/sbin/dovecot") && std::filesystem::exists("/usr/bin/doveadm");
}

// Uses TLS from the first byte; the proxy test that rewrites lines switches this to plain text.
// The login name is the bare "alice", the same user the doveadm commands name.
AccountConfig aliceAt(int port) {
    AccountConfig account;
    account.email = "alice@example.org";
    account.displayName = "Alice";
    account.imap = {"127.0.0.1", port, TransportSecurity::implicitTLS};
    account.username = "alice";
    return account;
}

// The live connector, trusting the certificate of the server once it is started again. Its syncers' inbox
// watches stay quiet, so that the manual loop never waits on an idling connection.
class LaterConnector final : public IMAPConnector {
public:
    // Affects sessions opened from now on. One opened earlier keeps what it was made with, so a
    // test that swaps the connector has to wait for the next connect attempt.
    void use(std::shared_ptr<LiveIMAPConnector> live) {
        const std::lock_guard lock(mutex_);
        live_ = std::move(live);
    }
    std::unique_ptr<IMAPSession> openSession(const AccountConfig& account, const MailCredential& credential,
                                             std::shared_ptr<NetworkLedger> ledger,
                                             std::stop_token stop) override {
        // The lock is already released when the session is opened, so a slow connect does not hold
        // up use(), and the returned pointer keeps the connector alive for the length of the call.
        return current()->openSession(account, credential, std::move(ledger), std::move(stop));
    }
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig& account,
                                                 const MailCredential& credential,
                                                 std::shared_ptr<NetworkLedger> ledger) override {
        return current()->makeTransport(account, credential, std::move(ledger));
    }
    // Builds the syncer here and does not ask the live connector, because only a subclass can
    // replace the watch. Syncs and changes still go over the real session.
    std::shared_ptr<AccountSyncer> makeSyncer(const AccountConfig& account, std::shared_ptr<MailStore> store,
                                              std::unique_ptr<IMAPSession> session,
                                              std::unique_ptr<SMTPTransport> transport,
                                              bool saveSentCopy) override {
        return std::make_shared<QuietWatchSyncer>(account.email, std::move(store), std::move(session),
                                                  MailHTMLPipeline::standard(), 200, std::move(transport),
                                                  saveSentCopy);
    }

private:
    // Inherits the constructors and all other behaviour of AccountSyncer; only the watch is
    // replaced.
    struct QuietWatchSyncer final : AccountSyncer {
        using AccountSyncer::AccountSyncer;
        AsyncStream<FolderReport> watch(RunLoop&, const std::string&) override {
            auto made = AsyncStream<FolderReport>::make();
            // Nothing yields to, fails or finishes the kept input, so the inbox loop sees neither
            // reports nor an end. New mail then arrives only through the periodic check, which the
            // manual clock controls.
            inputs.push_back(made.input);
            return std::move(made.stream);
        }
        std::vector<AsyncStream<FolderReport>::Input> inputs;
    };

    // Hands out a copy of the pointer made under the lock, so callers go on with a stable
    // connector even when use() replaces it meanwhile.
    std::shared_ptr<LiveIMAPConnector> current() const {
        const std::lock_guard lock(mutex_);
        return live_;
    }

    // Mutable because current() is const and still has to lock it.
    mutable std::mutex mutex_;
    // Until use() is called, a connector without the test server's certificate stands here, so the
    // member is never null by default.
    std::shared_ptr<LiveIMAPConnector> live_ = std::make_shared<LiveIMAPConnector>();
};

TEST(AccountRuntimeLive, AStoppedServerIsRetriedAndTheAccountConnectsOnceItIsBack) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    // Chosen before any server exists, because the account has to name the port while nothing
    // listens on it.
    const int port = freeLoopbackPort();
    ModelFixture fixture;
    auto connector = std::make_shared<LaterConnector>();
    // The fixture's model serves only to get a complete environment. A second model is made from
    // it with the connector replaced.
    AppModel::Environment environment = fixture.makeModel()->environment();
    environment.connector = connector;
    const auto model = AppModel::make(environment);
    runToEnd(fixture.loop, AppModel::openStore(model));
    const AccountConfig account = aliceAt(port);
    model->accounts = std::vector<AccountConfig>{account};
    // Stored under the account's credential key before the connect starts, so that the connect
    // fails for want of a server and not of a password.
    fixture.secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());

    // The server ran on the port and has stopped.
    DovecotOptions options;
    // Both server instances take this port, so the account's settings stay valid when the server
    // comes back.
    options.imapsPort = port;
    // Started and destroyed in one statement, which leaves the port without a listener.
    std::make_unique<DovecotServer>(options).reset();
    model->startConnectTask(account);
    fixture.loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "alice@example.org: could not connect, retrying");

    const DovecotServer dovecot(options);
    // The certificate path comes from the new server, so trust can be set up only after it has
    // started.
    connector->use(std::make_shared<LiveIMAPConnector>(TLSSettings{dovecot.certificatePath()}));
    // Virtual seconds: the retry wait passes without real waiting, and the loop then runs the due
    // attempt against the real server.
    fixture.loop.advance(std::chrono::seconds(30));
    fixture.loop.runUntilIdle();
    // Fatal, since the lookup with at() below would throw without the runtime.
    ASSERT_TRUE(model->runtimes->contains(account.email)) << model->lastError->value_or("");
    EXPECT_EQ(model->status.get(), "alice@example.org connected");
    EXPECT_EQ(model->runtimes->at(account.email)->inboxPath(), "INBOX");
}

std::string plainNote(const std::string& subject) {
    return "From: Bob <bob@example.net>\r\nTo: alice@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject +
           "@example.net>\r\nDate: Sat, 26 Dec 2026 10:00:00 +0000\r\n\r\n"
           "Hi Alice.\r\n";
}

// One answer that breaks the protocol, through a proxy in front of Dovecot: the session that read it is
// replaced at once, and the next check lists new mail.
TEST(AccountRuntimeLive, AnAnswerThatBreaksTheProtocolOnceGetsANewSessionAndMailFlowsAgain) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    // Each row breaks one answer in its own way; the steps and the expected recovery are the same
    // for both.
    struct Row {
        const char* name;
        // Makes the check's first line that tells the UIDNEXT (a SELECT's or a STATUS's answer), with its
        // CRLF, into what the client gets.
        std::function<std::string(const std::string&)> breakLine;
    };
    // The second row puts an untagged OK line of 2 MiB before the real line, which itself stays
    // unchanged.
    const std::vector<Row> rows = {
        {"UIDNEXT past 32 bits",
         [](const std::string& line) {
             // The position just after the word and its space, so only the digits are replaced:
             // "[UIDNEXT 2]" becomes "[UIDNEXT 4294967296]", one more than 32 bits can hold. This
             // relies on the word being present, which the rewrite below checks before it calls
             // the row.
             const std::size_t at = line.find("UIDNEXT ") + std::string("UIDNEXT ").size();
             const std::size_t end = line.find_first_not_of("0123456789", at);
             return line.substr(0, at) + "4294967296" + line.substr(end);
         }},
        {"a line over the response cap",
         [](const std::string& line) { return "* OK " + std::string(2 * 1024 * 1024, 'x') + "\r\n" + line; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so the message counts of 1 and 2 below hold for both.
        const DovecotServer dovecot;
        // In front of the plain text port: the proxy has to see whole protocol lines to change
        // one, and TLS would hide them.
        IMAPProxy proxy(dovecot.imapPort());
        dovecot.save("alice", "INBOX", plainNote("first"));
        ModelFixture fixture;
        auto connector = std::make_shared<LaterConnector>();
        AppModel::Environment environment = fixture.makeModel()->environment();
        environment.connector = connector;
        const auto model = AppModel::make(environment);
        runToEnd(fixture.loop, AppModel::openStore(model));
        AccountConfig account = aliceAt(proxy.port());
        // Matches the proxy's plain text port, as aliceAt() asks for TLS.
        account.imap.security = TransportSecurity::plainText;
        model->accounts = std::vector<AccountConfig>{account};
        fixture.secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());
        model->startConnectTask(account);
        fixture.loop.runUntilIdle();
        ASSERT_TRUE(model->runtimes->contains(account.email)) << model->lastError->value_or("");
        // Brings the first periodic inbox check, since the quiet watch reports nothing. It stores
        // "first", which gives the starting count of 1.
        fixture.loop.advance(std::chrono::seconds(5));
        fixture.loop.runUntilIdle();
        const std::shared_ptr<MailStore> store = model->store.get();
        ASSERT_EQ(store->fetchUIDs(account.email, "INBOX").size(), 1u);
        // Holding the old runtime keeps its address in use, so the later comparison of pointers
        // cannot be fooled by a new runtime placed at the same address.
        const std::shared_ptr<AccountRuntime> first = model->runtimes->at(account.email);
        const int connections = proxy.connections();

        std::atomic<bool> armed = true;
        proxy.setRewrite([&](const std::string& line) {
            // SELECT tells the value in a response code at the start of an untagged OK; STATUS
            // lists it among other items, so there it may stand anywhere in the line.
            const bool tellsUIDNext =
                line.starts_with("* OK [UIDNEXT ") ||
                (line.starts_with("* STATUS ") && line.find("UIDNEXT ") != std::string::npos);
            // Only the first matching line finds the flag true. All later ones, also those of the
            // replacement session, pass unchanged, so the fault happens once.
            if (tellsUIDNext && armed.exchange(false))
                return row.breakLine(line);
            return line;
        });
        fixture.loop.advance(std::chrono::seconds(5));
        fixture.loop.runUntilIdle();
        // Shows that a line was really broken. Without this, the checks below could pass on an
        // undisturbed connection.
        EXPECT_FALSE(armed);
        // A new session at once, not after a retry wait.
        EXPECT_GT(proxy.connections(), connections);
        ASSERT_TRUE(model->runtimes->contains(account.email)) << model->status.get();
        // The account is registered again, but with another runtime.
        EXPECT_NE(model->runtimes->at(account.email), first);
        EXPECT_FALSE(model->lastError->has_value()) << model->lastError->value_or("");

        // The replacement session also has to work: its next check must raise the stored count to
        // 2.
        dovecot.save("alice", "INBOX", plainNote("second"));
        fixture.loop.advance(std::chrono::seconds(5));
        fixture.loop.runUntilIdle();
        EXPECT_EQ(store->fetchUIDs(account.email, "INBOX").size(), 2u) << model->status.get();
        // The tasks end, and the loop handles their end, before this row's server and proxy are
        // destroyed.
        model->runtimes->at(account.email)->stopTasks();
        fixture.loop.runUntilIdle();
    }
}

// Runs the poll loop until `done` holds or `limit` has passed; true when it held.
bool runUntil(PollRunLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Real time from a clock that cannot jump, since this loop waits on real sockets.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool held = false;
    std::function<void()> check;
    // Captures the locals by reference. That holds because run() returns only after quit(), and
    // the branch that quits arms no further timer.
    check = [&] {
        // Asked before the deadline is looked at, so a condition that comes true at the very end
        // still counts. A condition that is always false turns the whole function into a plain
        // wait of the given limit.
        held = done();
        if (held || std::chrono::steady_clock::now() >= deadline) {
            loop.quit();
            return;
        }
        // Asks again every 20 milliseconds; in between, the loop is free to do the model's work.
        loop.addTimerAfter(std::chrono::milliseconds(20), check);
    };
    loop.post(check);
    loop.run();
    return held;
}

// A model started on a real loop with the account at `port` (TLS with the server's certificate).
struct StartedModel {
    // Prepares everything the start reads before starting it. The account comes from the accounts
    // file here and is not set on the model, so the normal start path is run. The tests then drive
    // the loop with runUntil.
    StartedModel(const DovecotServer& dovecot, int port) : account(aliceAt(port)) {
        AppModel::Environment environment;
        // The environment points to this object's own loop and defaults, so the object must stay
        // in place as long as the model is used.
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.connector = std::make_shared<LiveIMAPConnector>(TLSSettings{dovecot.certificatePath()});
        model = AppModel::make(environment);
        // Written before the start is spawned, or the model could come up without an account to
        // connect.
        AccountsFile(folder / "accounts.json").save({account});
        secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());
        spawn(loop, AppModel::startModel(model));
    }

    // The order of the members matters: the defaults take their path from the folder, so it comes
    // first. Destruction runs backwards, so this object gives up the model before the loop and the
    // folder go.
    TempDir folder;
    PollRunLoop loop;
    UserDefaults defaults{folder / "settings.json"};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    AccountConfig account;
    std::shared_ptr<AppModel> model;
};

TEST(AccountRuntimeLive, MailSavedOnTheServerArrivesThroughIdle) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    const DovecotServer dovecot;
    StartedModel started(dovecot, dovecot.imapsPort());
    PollRunLoop& loop = started.loop;
    const std::shared_ptr<AppModel>& model = started.model;
    const AccountConfig& account = started.account;
    const FolderRef inbox = FolderRef::folder(account.email, "INBOX");
    // Waits for both: the unread entry is read with at() below, and the runtime is needed to stop
    // the tasks at the end.
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->unread->contains(inbox) && model->runtimes->contains(account.email); },
        std::chrono::seconds(20)))
        << model->status.get() << " " << model->lastError->value_or("");
    // Let the watch's catch-up sync pass and its connection go idle.
    runUntil(
        loop, [] { return false; }, std::chrono::seconds(1));
    // The new message is measured against this count, so the test does not depend on what the
    // mailbox held before.
    const std::int64_t before = model->unread->at(inbox);

    dovecot.save("alice", "INBOX",
                 "From: Bob <bob@example.net>\r\nTo: alice@example.org\r\nSubject: Hello\r\nMessage-ID: "
                 "<idle-1@example.net>\r\nDate: Sat, 26 Dec 2026 10:00:00 +0000\r\n\r\nHi Alice.\r\n");
    // Pushed while idling: sooner than Dovecot's 30-second fallback check of the folder.
    const auto saved = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->status.get() == "1 new for alice@example.org"; }, std::chrono::seconds(20)))
        << model->status.get();
    EXPECT_LT(std::chrono::steady_clock::now() - saved, std::chrono::seconds(20));
    EXPECT_EQ(model->unread->at(inbox), before + 1);

    // Leave no task idling on the server.
    model->runtimes->at(account.email)->stopTasks();
    model->externalWatch->cancel();
    // A short run of the loop lets the cancelled tasks finish while the server still exists.
    runUntil(
        loop, [] { return false; }, std::chrono::milliseconds(200));
}

// The path to the server falls silent with the socket open, and a flag is made meanwhile: the account
// is seen as not connected within the deadline of an idle one (a command's 60 seconds and the 5 between
// checks), not after the flag's own attempts; once the path is back the flag reaches the server.
TEST(AccountRuntimeLive, ASilentServerIsNoticedInTheIdleDeadlineAlsoWithAFlagWaiting) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    const DovecotServer dovecot;
    // In front of the TLS port: falling silent does not need the proxy to read what passes, so the
    // account keeps its encrypted connection.
    IMAPProxy proxy(dovecot.imapsPort());
    dovecot.save("alice", "INBOX", plainNote("quiet"));
    StartedModel started(dovecot, proxy.port());
    PollRunLoop& loop = started.loop;
    const std::shared_ptr<AppModel>& model = started.model;
    const AccountConfig& account = started.account;
    // A listed message is needed too, as front() is called on the list below.
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->runtimes->contains(account.email) && !model->messages->empty(); },
        std::chrono::seconds(30)))
        << model->status.get() << " " << model->lastError->value_or("");
    runUntil(
        loop, [] { return false; }, std::chrono::seconds(1));

    proxy.setSilent(true);
    // Measured from the start of the silence and not from the flag, as the idle deadline should
    // hold whatever is queued.
    const auto silent = std::chrono::steady_clock::now();
    model->selectMessage(model->messages->front().id);
    // The flag is made on a connection that still looks open, so its command gets no answer.
    model->toggleFlag();
    // The limit is twice the allowed time, so a late notice still ends the wait and the check
    // below can print how long it took.
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->lostConnections->contains(account.email); }, std::chrono::seconds(150)));
    const auto noticed = std::chrono::steady_clock::now() - silent;
    // The deadline adds up to 65 seconds, 60 for the command and 5 between checks; ten more are
    // left for a slow machine.
    EXPECT_LT(noticed, std::chrono::seconds(75))
        << std::chrono::duration_cast<std::chrono::seconds>(noticed).count();
    // A lost connection takes the runtime away, and the next check shows that it does so without
    // an error for the user.
    EXPECT_FALSE(model->runtimes->contains(account.email));
    EXPECT_FALSE(model->lastError->has_value()) << model->lastError->value_or("");

    proxy.setSilent(false);
    // Asks the server itself, as the model shows the flag whether or not it was delivered. The
    // search prints nothing when no message matches.
    const auto flagged = [&] { return dovecot.doveadm("search -u alice mailbox INBOX flagged").size() > 0; };
    EXPECT_TRUE(runUntil(loop, flagged, std::chrono::seconds(120))) << model->status.get();
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->runtimes->contains(account.email); }, std::chrono::seconds(60)))
        << model->status.get();

    model->runtimes->at(account.email)->stopTasks();
    model->externalWatch->cancel();
    runUntil(
        loop, [] { return false; }, std::chrono::milliseconds(200));
}

// The UID the server gives the message with this Message-ID in the mailbox; empty when it has none.
std::string serverUID(const DovecotServer& dovecot, const std::string& mailbox, const std::string& messageID,
                      const std::string& criteria = {}) {
    // The search prints the mailbox GUID and the UID for each match. Only the first match is read,
    // so the Message-ID should be unique in the mailbox. Extra criteria such as "flagged" make the
    // result empty unless the message also meets them.
    std::istringstream found(dovecot.doveadm("search -u alice mailbox " + shellQuote(mailbox) + " " +
                                             criteria + " header message-id " + shellQuote(messageID)));
    // Read only to step over the first column.
    std::string guid;
    std::string uid;
    found >> guid >> uid;
    return uid;
}

// While the server is stopped and the account away, a flag, an archive and a mark unread are queued; then
// INBOX is numbered afresh under a new UIDVALIDITY without the marked message. Once back, the flag and the
// archive reach the same messages under their new UIDs, and the mark is told to the user.
TEST(AccountRuntimeLive, ChangesQueuedWhileAwayFollowTheirMessagesIntoARenumberedFolder) {
    if (!dovecotInstalled()) {
        TOLVEX_PEER_MISSING("Dovecot is not installed");
    }
    // Not const, as in the tests above, because this server is stopped and started again with its
    // mail kept.
    DovecotServer dovecot;
    // One message for each of the three changes, and "four" as the untouched one that must come
    // through unchanged.
    const std::vector<std::string> subjects = {"one", "two", "three", "four"};
    for (const std::string& subject : subjects)
        dovecot.save("alice", "INBOX", plainNote(subject));
    // Read already, so that selecting a row to act on marks nothing.
    dovecot.doveadm("flags add -u alice '\\Seen' mailbox INBOX all");
    // Must match the form plainNote() writes.
    const auto messageID = [](const std::string& subject) { return "<" + subject + "@example.net>"; };
    std::map<std::string, std::string> before;
    for (const std::string& subject : subjects)
        before[subject] = serverUID(dovecot, "INBOX", messageID(subject));
    // Kept as the raw text of the command, which is enough to see later that the value differs.
    const std::string validityBefore = dovecot.doveadm("mailbox status -u alice uidvalidity INBOX");

    StartedModel started(dovecot, dovecot.imapsPort());
    PollRunLoop& loop = started.loop;
    const std::shared_ptr<AppModel>& model = started.model;
    const AccountConfig& account = started.account;
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->runtimes->contains(account.email) && model->messages->size() == 4; },
        std::chrono::seconds(30)))
        << model->status.get() << " " << model->lastError->value_or("");

    dovecot.stop();
    // The changes below must be made while the account is away, or they could be tried at once on
    // the old numbering.
    ASSERT_TRUE(runUntil(
        loop, [&] { return model->lostConnections->contains(account.email); }, std::chrono::seconds(90)));
    // Finds the row by subject and selects it, because the actions work on the selected message.
    // It returns right after acting, as the action may change the list being walked, and gives the
    // loop 300 milliseconds to take the change in.
    const auto act = [&](const std::string& subject, const std::function<void()>& action) {
        for (const StoredMessage& message : model->messages.get()) {
            if (message.subject == subject) {
                model->selectMessage(message.id);
                action();
                runUntil(
                    loop, [] { return false; }, std::chrono::milliseconds(300));
                return;
            }
        }
        ADD_FAILURE() << "no row " << subject;
    };
    act("two", [&] { model->toggleFlag(); });
    act("three", [&] { model->perform(MailAction::archive()); });
    // The message was marked read on the server above, so the toggle makes it unread.
    act("one", [&] { model->toggleRead(); });
    // Queuing while away is no error. It also matters for the end of the test, which takes the
    // first error as the sign that the mark was dropped.
    EXPECT_FALSE(model->lastError->has_value()) << model->lastError->value_or("");

    // Numbered afresh: without its index and UID list Dovecot gives the folder a new UIDVALIDITY and its
    // messages new UIDs; "one" goes meanwhile.
    const std::filesystem::path inbox = dovecot.maildir("alice");
    for (const auto& entry : std::filesystem::directory_iterator(inbox)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("dovecot.index") || name.starts_with("dovecot-uidlist") ||
            name.starts_with("dovecot.list.index"))
            std::filesystem::remove(entry.path());
    }
    // A maildir keeps its messages in these two folders. The file names do not tell the subject,
    // so the message to remove is found by its Message-ID in the text.
    for (const char* part : {"cur", "new"}) {
        for (const auto& entry : std::filesystem::directory_iterator(inbox / part)) {
            std::ifstream file(entry.path());
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.find(messageID("one")) != std::string::npos)
                std::filesystem::remove(entry.path());
        }
    }
    dovecot.start();
    // This and the checks up to the end of the loop make sure that the renumbering really took
    // place; otherwise the changes would reach their messages under the old UIDs and the test
    // would show nothing.
    EXPECT_NE(dovecot.doveadm("mailbox status -u alice uidvalidity INBOX"), validityBefore);
    EXPECT_EQ(serverUID(dovecot, "INBOX", messageID("one")), "");
    for (const char* subject : {"two", "three", "four"}) {
        const std::string now = serverUID(dovecot, "INBOX", messageID(subject));
        EXPECT_FALSE(now.empty()) << subject;
        EXPECT_NE(now, before[subject]) << subject;
    }

    // The model's own state comes first, so the two server searches run only once the error has
    // appeared.
    const auto reached = [&] {
        return model->lastError->has_value() &&
               !serverUID(dovecot, "INBOX", messageID("two"), "flagged").empty() &&
               !serverUID(dovecot, "Archive", messageID("three")).empty();
    };
    EXPECT_TRUE(runUntil(loop, reached, std::chrono::seconds(150)))
        << model->status.get() << " " << model->lastError->value_or("");
    // Archived by a move: the message is gone from INBOX and not merely copied.
    EXPECT_EQ(serverUID(dovecot, "INBOX", messageID("three")), "");
    // The untouched message got no flag, so the queued change did not land on a neighbour under
    // the new numbering.
    EXPECT_EQ(serverUID(dovecot, "INBOX", messageID("four"), "flagged"), "");
    EXPECT_FALSE(serverUID(dovecot, "INBOX", messageID("four")).empty());
    EXPECT_EQ(model->lastError->value_or(""),
              "Marking 1 message unread was not applied: the server renumbered INBOX and the message is no "
              "longer there.");

    model->runtimes->at(account.email)->stopTasks();
    model->externalWatch->cancel();
    // Gives the cancelled tasks time to end before the server is destroyed.
    runUntil(
        loop, [] { return false; }, std::chrono::milliseconds(200));
}

} // namespace
} // namespace tolvex::test
