// A scripted account for the model's connection and loop tests: a connector whose attempts fail as the
// test says, and a syncer (over the sync tests' fake session, on the model's real store) whose server
// operations are recorded with the loop's virtual time and answer as scripted. Thread-safe: the model
// calls the syncer on workers.
#pragma once

#include "app/app_model.h"
#include "app/model_fixture.h"
#include "app/ports/imap_connector.h"
#include "platform/async/manual_run_loop.h"
#include "sync/fake_imap_session.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace tolvex::test {

// The overrides below do not touch the session: they record the call, then return or throw what
// the test has set. One mutex guards the recorded calls and the scripted answers, since tests set
// and read them while workers call in.
class ScriptedSyncer final : public AccountSyncer {
public:
    using Clock = RunLoop::Clock;

    // The loop is kept by reference for its virtual clock, so it must outlive the syncer.
    ScriptedSyncer(const AccountConfig& account, std::shared_ptr<MailStore> store,
                   std::unique_ptr<IMAPSession> session, std::unique_ptr<SMTPTransport> transport,
                   bool saveSentCopy, ManualRunLoop& loop)
        : AccountSyncer(account.email, std::move(store), std::move(session), MailHTMLPipeline::standard(),
                        200, std::move(transport), saveSentCopy),
          loop_(loop) {}

    // `what` is the operation followed by its main arguments, such as "sync INBOX" or "fetchBody
    // INBOX 7"; `at` is the loop's virtual time when the call came in.
    struct Call {
        std::string what;
        RunLoop::TimePoint at;
    };

    // --- Scripting ---

    // The next watch of `folder` gets a stream the test feeds through the returned input.
    std::vector<AsyncStream<FolderReport>::Input> watchInputs(const std::string& folder) const {
        const std::lock_guard lock(mutex_);
        const auto found = watchInputs_.find(folder);
        // The list has one input per watch call, oldest first. It is empty until the folder has
        // been watched, so the test must let the model start its watch before it takes an input
        // from here.
        return found == watchInputs_.end() ? std::vector<AsyncStream<FolderReport>::Input>{} : found->second;
    }
    // The report's folder does not matter: sync overwrites it with the folder it was asked for.
    void setSyncReport(FolderReport report) {
        const std::lock_guard lock(mutex_);
        syncReport_ = std::move(report);
    }
    void setSentReports(std::vector<FolderReport> reports) {
        const std::lock_guard lock(mutex_);
        sentReports_ = std::move(reports);
    }
    void setWokenSnoozes(int count) {
        const std::lock_guard lock(mutex_);
        woken_ = count;
    }
    void setPrefetched(int count) {
        const std::lock_guard lock(mutex_);
        prefetched_ = count;
    }
    // Until a function is set here, fetchBody throws.
    void setBody(std::function<StoredBody(const std::string&, std::int64_t)> body) {
        const std::lock_guard lock(mutex_);
        body_ = std::move(body);
    }
    void failRecoveries(int count) {
        const std::lock_guard lock(mutex_);
        recoveryFailures_ = count;
    }
    // Every later sync throws `failure`.
    void failSyncs(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        syncFailure_ = std::move(failure);
    }

    std::vector<Call> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    // The virtual times of the calls named `what`.
    std::vector<RunLoop::TimePoint> times(const std::string& what) const {
        // Works on the copy that calls() returns and takes no lock itself; the mutex is not
        // recursive, so locking here as well would deadlock.
        std::vector<RunLoop::TimePoint> found;
        for (const Call& call : calls()) {
            // The whole text must match: "sync" finds nothing when the recorded call is "sync
            // INBOX".
            if (call.what == what) {
                found.push_back(call.at);
            }
        }
        return found;
    }
    std::size_t count(const std::string& what) const { return times(what).size(); }

    // --- AccountSyncer ---

    AsyncStream<FolderReport> watch(RunLoop&, const std::string& folder) override {
        record("watch " + folder);
        auto made = AsyncStream<FolderReport>::make();
        const std::lock_guard lock(mutex_);
        // A folder watched again, for instance after a reconnect on the same syncer, gets a
        // further input at the end; the earlier ones stay in place.
        watchInputs_[folder].push_back(made.input);
        return std::move(made.stream);
    }
    FolderReport sync(const std::string& folder) override {
        record("sync " + folder);
        const std::lock_guard lock(mutex_);
        // The call was recorded before this point, so failed syncs show up in times() and count()
        // too. The failure is not used up: it is thrown again on each sync until failSyncs is
        // given a null pointer.
        if (syncFailure_) {
            std::rethrow_exception(syncFailure_);
        }
        FolderReport report = syncReport_;
        report.folder = folder;
        return report;
    }
    std::vector<FolderReport> syncFoldersWithRoles(const std::set<FolderRole>& roles) override {
        // Only the set holding nothing but the sent role is recorded as "syncSent"; sent together
        // with inbox becomes "syncRoles". Both get the same scripted reports.
        record(roles == std::set<FolderRole>{FolderRole::sent} ? "syncSent" : "syncRoles");
        const std::lock_guard lock(mutex_);
        return sentReports_;
    }
    int wakeDueSnoozes(Timestamp) override {
        record("wakeDueSnoozes");
        const std::lock_guard lock(mutex_);
        return woken_;
    }
    SendResult flushOutbox(Timestamp, std::stop_token) override {
        record("flushOutbox");
        return {};
    }
    OutboxResult replayPendingChanges(Timestamp) override {
        record("replayPendingChanges");
        return {};
    }
    int prefetchNewestBodies(const std::string& folder, int limit, std::int64_t maxBytes,
                             std::stop_token) override {
        record("prefetch " + folder + " " + std::to_string(limit) + " " + std::to_string(maxBytes));
        const std::lock_guard lock(mutex_);
        return prefetched_;
    }
    StoredBody fetchBody(const std::string& folder, std::int64_t uid) override {
        record("fetchBody " + folder + " " + std::to_string(uid));
        std::function<StoredBody(const std::string&, std::int64_t)> body;
        {
            // The function is copied out and called after the lock is released, so it may block or
            // call back into this syncer without a deadlock.
            const std::lock_guard lock(mutex_);
            body = body_;
        }
        if (!body) {
            throw std::runtime_error("no body");
        }
        return body(folder, uid);
    }
    std::vector<SendResult::ReturnedDraft> recoverInterruptedSends() override {
        record("recoverInterruptedSends");
        const std::lock_guard lock(mutex_);
        // Counts down with each failure: after failRecoveries(2) the first two calls throw and the
        // third returns an empty list, while all three are recorded.
        if (recoveryFailures_ > 0) {
            --recoveryFailures_;
            throw std::runtime_error("database is locked");
        }
        return {};
    }

private:
    // Takes the mutex itself, so the overrides call it before they lock; the other way round would
    // deadlock. The time is read before locking, which keeps the loop's clock out of the locked
    // part.
    void record(std::string what) {
        const RunLoop::TimePoint at = loop_.now();
        const std::lock_guard lock(mutex_);
        calls_.push_back({std::move(what), at});
    }

    ManualRunLoop& loop_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, std::vector<AsyncStream<FolderReport>::Input>> watchInputs_;
    // Until a test sets another report, each sync says that the folder is unchanged.
    FolderReport syncReport_{"", 0, 0, 0, false, FolderReport::Check::unchanged, {}, false, 0};
    std::vector<FolderReport> sentReports_;
    int woken_ = 0;
    int prefetched_ = 0;
    int recoveryFailures_ = 0;
    std::exception_ptr syncFailure_;
    std::function<StoredBody(const std::string&, std::int64_t)> body_;
};

// The fake session behind a handle that outlives it, so a test can still see it closed after the
// model dropped it.
class SharedSession final : public IMAPSession {
public:
    // Ownership is shared with whoever else holds the fake; ScriptedConnector keeps one handle in
    // its sessions list. Destroying this wrapper therefore closes nothing: the fake sees a close
    // only when close() is called.
    explicit SharedSession(std::shared_ptr<FakeIMAPSession> fake) : fake_(std::move(fake)) {}

    std::vector<RemoteFolder> listFolders() override { return fake_->listFolders(); }
    FolderStatus select(const std::string& folder) override { return fake_->select(folder); }
    std::vector<RemoteHeader> headersInSequenceRange(int count, int total) override {
        return fake_->headersInSequenceRange(count, total);
    }
    std::vector<RemoteHeader> headersInUIDRange(UIDRange range) override {
        return fake_->headersInUIDRange(range);
    }
    std::vector<RemoteHeader> headersForUIDs(const std::vector<std::uint32_t>& uids) override {
        return fake_->headersForUIDs(uids);
    }
    std::vector<std::uint32_t> search(const ServerSearch& search) override { return fake_->search(search); }
    std::vector<RemoteFlags> flagsInUIDRange(UIDRange range) override {
        return fake_->flagsInUIDRange(range);
    }
    std::vector<RemoteFlags> changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) override {
        return fake_->changedFlagsInUIDRange(range, modSeq);
    }
    Bytes rawMessage(std::uint32_t uid) override { return fake_->rawMessage(uid); }
    void setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) override {
        fake_->setFlag(flag, on, uids);
    }
    void move(const std::vector<std::uint32_t>& uids, const std::string& target) override {
        fake_->move(uids, target);
    }
    void createFolder(const std::string& name) override { fake_->createFolder(name); }
    bool supportsUIDPlus() override { return fake_->supportsUIDPlus(); }
    void expunge(const std::vector<std::uint32_t>& uids) override { fake_->expunge(uids); }
    std::optional<std::uint32_t> appendDraft(const OutgoingMessage& message,
                                             const std::string& folder) override {
        return fake_->appendDraft(message, folder);
    }
    void appendSent(const OutgoingMessage& message, const std::string& folder) override {
        fake_->appendSent(message, folder);
    }
    FolderWatch watch(const std::string& folder) override { return fake_->watch(folder); }
    void close() override { fake_->close(); }
    std::optional<std::set<std::uint32_t>> tabUIDs(ServerTab tab, UIDRange range) override {
        return fake_->tabUIDs(tab, range);
    }

private:
    std::shared_ptr<FakeIMAPSession> fake_;
};

// Connects to a fake server holding the given folders; each attempt answers with the next scripted
// error, and succeeds once none is left.
class ScriptedConnector final : public IMAPConnector {
public:
    explicit ScriptedConnector(ManualRunLoop& loop) : loop_(loop) {}

    void failNextAttempts(std::vector<std::exception_ptr> errors) {
        const std::lock_guard lock(mutex_);
        // Replaces the errors still waiting instead of adding to them, so an empty list makes the
        // next attempt succeed.
        failures_.assign(errors.begin(), errors.end());
    }
    void setFolders(std::vector<RemoteFolder> folders) {
        // Applies to sessions opened later; those already open keep the folders they were given.
        const std::lock_guard lock(mutex_);
        folders_ = std::move(folders);
    }
    // The next syncer made fails its first `count` recoveries of interrupted sends.
    void failRecoveriesOfNextSyncer(int count) {
        const std::lock_guard lock(mutex_);
        recoveryFailures_ = count;
    }
    // Called on the worker before the attempt answers (for removing the account meanwhile).
    void onAttempt(std::function<void()> hook) {
        // The hook stays in place for later attempts as well, until another one is set.
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<RunLoop::TimePoint> attempts() const {
        const std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::map<std::string, std::shared_ptr<ScriptedSyncer>> syncers() const {
        const std::lock_guard lock(mutex_);
        return syncers_;
    }
    // Throws std::out_of_range when no syncer has been made for the account yet, so connect it
    // first.
    std::shared_ptr<ScriptedSyncer> syncer(const std::string& account) const { return syncers().at(account); }
    // One entry per syncer made, in that order, reconnects included: true when it was given an
    // SMTP transport. sentCopies() lines up with it entry by entry.
    std::vector<bool> transports() const {
        const std::lock_guard lock(mutex_);
        return transports_;
    }
    std::vector<bool> sentCopies() const {
        const std::lock_guard lock(mutex_);
        return sentCopies_;
    }
    std::vector<std::shared_ptr<FakeIMAPSession>> sessions() const {
        const std::lock_guard lock(mutex_);
        return sessions_;
    }

    std::unique_ptr<IMAPSession> openSession(const AccountConfig&, const MailCredential&,
                                             std::shared_ptr<NetworkLedger>, std::stop_token) override {
        std::function<void()> hook;
        std::exception_ptr failure;
        std::vector<RemoteFolder> folders;
        {
            // Everything the attempt needs is taken in one locked step, and the attempt is noted
            // even if it fails. With two errors queued, attempts 1 and 2 throw and attempt 3
            // connects.
            const std::lock_guard lock(mutex_);
            attempts_.push_back(loop_.now());
            hook = hook_;
            if (!failures_.empty()) {
                failure = failures_.front();
                failures_.pop_front();
            }
            folders = folders_;
        }
        // Called without the lock, so the hook can use the connector's own methods. It comes
        // before the failure is thrown and so runs for failing attempts too.
        if (hook) {
            hook();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        auto session = std::make_shared<FakeIMAPSession>();
        for (const RemoteFolder& folder : folders) {
            session->addFolder(folder);
        }
        const std::lock_guard lock(mutex_);
        // Only successful attempts get here, so sessions() can be shorter than attempts().
        sessions_.push_back(session);
        return std::make_unique<SharedSession>(session);
    }
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig&, const MailCredential&,
                                                 std::shared_ptr<NetworkLedger>) override {
        return std::make_unique<NoTransport>();
    }
    std::shared_ptr<AccountSyncer> makeSyncer(const AccountConfig& account, std::shared_ptr<MailStore> store,
                                              std::unique_ptr<IMAPSession> session,
                                              std::unique_ptr<SMTPTransport> transport,
                                              bool saveSentCopy) override {
        // Must be read before the move below: a moved-from unique_ptr is null, and the answer
        // would then be false for every account.
        const bool hasTransport = transport != nullptr;
        auto syncer = std::make_shared<ScriptedSyncer>(account, std::move(store), std::move(session),
                                                       std::move(transport), saveSentCopy, loop_);
        const std::lock_guard lock(mutex_);
        // The exchange resets the count, so a later syncer, such as the one of the next reconnect,
        // starts without failures. The syncer's mutex is taken inside the connector's here; the
        // syncer never calls the connector, so the two cannot lock in the opposite order.
        syncer->failRecoveries(std::exchange(recoveryFailures_, 0));
        // A reconnect replaces the account's earlier syncer, so syncer() gives the latest one. A
        // test that wants the old one must have kept its pointer.
        syncers_[account.email] = syncer;
        transports_.push_back(hasTransport);
        sentCopies_.push_back(saveSentCopy);
        return syncer;
    }

private:
    // Stands in as a transport that is not null, which is what makeSyncer records; a test that
    // really tries to send through it gets an exception.
    struct NoTransport final : SMTPTransport {
        void send(const OutgoingMessage&) override { throw std::runtime_error("no sending in these tests"); }
    };

    ManualRunLoop& loop_;
    mutable std::mutex mutex_;
    std::deque<std::exception_ptr> failures_;
    std::vector<RemoteFolder> folders_ = {{"INBOX", FolderRole::inbox, true},
                                          {"Sent", FolderRole::sent, true}};
    std::function<void()> hook_;
    std::vector<RunLoop::TimePoint> attempts_;
    std::map<std::string, std::shared_ptr<ScriptedSyncer>> syncers_;
    std::vector<bool> transports_;
    std::vector<bool> sentCopies_;
    std::vector<std::shared_ptr<FakeIMAPSession>> sessions_;
    int recoveryFailures_ = 0;
};

// A model with scripted accounts: each account's password is saved, the store is opened.
struct AccountsFixture : ModelFixture {
    // Built from the base fixture's loop, which exists by now because base classes are constructed
    // before members.
    std::shared_ptr<ScriptedConnector> connector = std::make_shared<ScriptedConnector>(loop);
    std::shared_ptr<AppModel> model;

    AccountsFixture() {
        // The first model serves only to supply the fixture's usual environment. The connector has
        // to be swapped in before the second one is made, and the store is opened to the end so
        // that tests start with it ready.
        AppModel::Environment environment = makeModel()->environment();
        environment.connector = connector;
        model = AppModel::make(environment);
        runToEnd(loop, AppModel::openStore(model));
    }

    // The endpoints are placeholders that ScriptedConnector ignores. With `withSMTP` false, smtp
    // stays unset, which describes an account that can only receive.
    static AccountConfig account(const std::string& email, bool withSMTP = true) {
        AccountConfig config;
        config.email = email;
        config.displayName = email;
        config.imap = {"127.0.0.1", 1143, TransportSecurity::plainText};
        if (withSMTP) {
            config.smtp = ServerEndpoint{"127.0.0.1", 1025, TransportSecurity::plainText};
        }
        config.username = email;
        return config;
    }

    // Puts the account on the model's list without connecting it. Passing false for `withPassword`
    // leaves no saved password, for tests of an account whose credential is missing.
    void addAccount(const AccountConfig& config, bool withPassword = true) {
        model->accounts.mutate([&](std::vector<AccountConfig>& list) { list.push_back(config); });
        if (withPassword) {
            secrets->save("secret", Keychain::imapPasswordService, config.credentialKey());
        }
    }

    // Connects the account through its connect task and runs the loop until it is registered.
    std::shared_ptr<AccountRuntime> connect(const AccountConfig& config) {
        model->startConnectTask(config);
        // The first run stops as soon as the account is registered; the second lets the work
        // started by that finish, as far as it is due.
        loop.runUntil([&] { return model->runtimes->contains(config.email); });
        loop.runUntilIdle();
        // Looked up again, because the account may have been dropped during the second run; the
        // caller then gets null.
        const auto found = model->runtimes->find(config.email);
        return found == model->runtimes->end() ? nullptr : found->second;
    }

    // Seconds of virtual time since `start`.
    static std::vector<double> secondsAfter(RunLoop::TimePoint start,
                                            const std::vector<RunLoop::TimePoint>& times) {
        std::vector<double> seconds;
        for (const RunLoop::TimePoint at : times) {
            // Order is kept and fractions survive: a call 1500 ms after `start` becomes 1.5, and
            // one before `start` becomes negative.
            seconds.push_back(std::chrono::duration<double>(at - start).count());
        }
        return seconds;
    }
};

} // namespace tolvex::test
