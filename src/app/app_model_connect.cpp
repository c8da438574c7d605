// Connecting accounts: the connect task with its retries, one connection, and the catch-up after a wake
// or a network change.
#include "app/app_model.h"
#include "app/ports/imap_connector.h"
#include "app/ports/live_imap_connector.h"
#include "net/connection_error.h"
#include "platform/ascii_text.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/async/thread_pool.h"
#include "platform/cancellation_error.h"
#include "platform/log.h"
#include "store/mail_store.h"
#include "sync/connection_failure.h"
#include "sync/session/imap_session.h"
#include "sync/session/smtp_transport.h"

#include <algorithm>
#include <chrono>

namespace tolvex {

namespace {

// Gmail files every sent message in its Sent folder itself.
constexpr std::string_view serverFilesSentDomain = "gmail.com";

// A session that breaks the protocol this long after the account's last broken one starts the count of
// broken sessions over.
constexpr auto brokenSessionMemory = std::chrono::minutes(15);

// Ends the session's connections on a worker; nobody waits for it. The syncer owns the session.
void closeInBackground(std::shared_ptr<AccountSyncer> syncer, IMAPSession* session) {
    // The syncer may have been made without a session to close.
    if (!session) {
        return;
    }
    // The lambda holds the syncer until close returns; without that, the last owner could let go
    // first and leave the session pointer dangling.
    ThreadPool::shared().submit([syncer = std::move(syncer), session] { session->close(); });
}

// Seconds until the account's earliest queued change that is not due yet; none when there is none.
std::optional<double> secondsToNextQueuedChange(MailStore& store, const std::string& accountID) {
    // Read once, so the comparisons and the final subtraction use the same moment.
    const Timestamp now = currentTimestamp();
    std::optional<Timestamp> next;
    for (const PendingChange& change : store.fetchPendingChanges(accountID)) {
        // Changes already due are skipped, since the commit started right after connecting takes
        // them. With changes due 5 seconds ago, in 8 and in 20 seconds, the result is 8.
        if (change.notBefore > now && (!next || change.notBefore < *next)) {
            next = change.notBefore;
        }
    }
    if (!next) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(*next - now).count();
}

// For a session that no syncer owns yet. The unique pointer becomes a shared one so that the
// lambda can be copied and keeps the session alive until close returns.
void closeInBackground(std::unique_ptr<IMAPSession> session) {
    std::shared_ptr<IMAPSession> shared(std::move(session));
    ThreadPool::shared().submit([shared] { shared->close(); });
}

std::shared_ptr<IMAPConnector> connectorOf(const AppModel& model) {
    // Created on first use and then shared by all models whose environment brings no connector.
    static const std::shared_ptr<IMAPConnector> live = std::make_shared<LiveIMAPConnector>();
    return model.environment().connector ? model.environment().connector : live;
}

} // namespace

// Failures 0 to 3 give 30, 60, 120 and 300 seconds; from 4 on, and for a negative count, it is
// 600.
RunLoop::Duration AppModel::connectRetryDelay(int failures) {
    static constexpr int waits[] = {30, 60, 120, 300};
    const int seconds = failures >= 0 && failures < 4 ? waits[failures] : 600;
    return std::chrono::seconds(seconds);
}

// Compares the part after the last @ in lower case, so Gmail.COM counts too. An address without an
// @ has an empty domain and gets its copy saved.
bool AppModel::savesSentCopy(const std::string& email) {
    const std::size_t at = email.rfind('@');
    const std::string domain =
        at == std::string::npos ? std::string() : lowercasedASCII(email.substr(at + 1));
    return domain != serverFilesSentDomain;
}

// Asked again after the awaits in connectAccount, because meanwhile the task may be cancelled, the
// account removed, or another task may have connected it. An existing runtime therefore also gives
// false.
bool AppModel::isStillRegistered(const AccountConfig& account) const {
    return !isTaskCancelled() && findAccount(account.email).has_value() && !runtimes->contains(account.email);
}

TaskHandle AppModel::startConnectTask(const AccountConfig& account) {
    return startConnectTaskWith(account, std::nullopt);
}

TaskHandle AppModel::startConnectTask(const AccountConfig& account, AsyncStream<bool>::Input done) {
    return startConnectTaskWith(account, std::move(done));
}

TaskHandle AppModel::startConnectTaskWith(const AccountConfig& account,
                                          std::optional<AsyncStream<bool>::Input> done,
                                          RunLoop::Duration firstWait) {
    // One connect task per account: the older one is cancelled before its handle is overwritten,
    // so two tasks do not compete to register a runtime.
    if (const auto old = connectTasks->find(account.email); old != connectTasks->end()) {
        old->second.cancel();
    }
    const TaskHandle task =
        spawn(loop(), connectWithRetry(shared_from_this(), account, std::move(done), firstWait));
    connectTasks.mutate([&](auto& tasks) { tasks[account.email] = task; });
    return task;
}

// Tries until the account is connected, cancelled, removed or in need of the user. connectAccount
// does one attempt and reports by throwing; this loop decides from the exception whether waiting
// can help.
Task<void> AppModel::connectWithRetry(std::shared_ptr<AppModel> model, AccountConfig account,
                                      std::optional<AsyncStream<bool>::Input> done,
                                      RunLoop::Duration firstWait) {
    (void)done; // Held until the task ends: its end ends the stream.
    const std::string& address = account.email;
    // A first wait counts as one failure. The attempt after it announces its success like any
    // retry, and if it fails the next wait is 60 seconds, not 30.
    const int waited = firstWait > RunLoop::Duration::zero() ? 1 : 0;
    if (waited) {
        model->status = address + ": could not connect, retrying";
        co_await sleepFor(firstWait);
    }
    for (int failures = waited;; ++failures) {
        // Checked before each attempt, because during the sleep the account may have been removed
        // or connected by someone else.
        if (isTaskCancelled() || !model->findAccount(address) || model->runtimes->contains(address)) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            // Asked for on each attempt instead of being kept across the waits. With no credential
            // a retry cannot help, so the task ends with a message.
            std::optional<MailCredential> credential = co_await credentialFor(model, account);
            if (!credential) {
                model->lastError = address + ": sign in again (no saved password or token).";
                co_return;
            }
            co_await connectAccount(model, account, std::move(*credential));
            if (failures > 0) {
                model->status = address + " connected";
            }
            co_return;
        } catch (...) {
            // Kept for later because a coroutine may not await inside a catch block, and the retry
            // needs to sleep.
            failure = std::current_exception();
        }
        try {
            // Rethrown just to learn its type. A cancelled attempt ends quietly, without an error
            // or a retry.
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
        }
        // The same password would be rejected again, so the loop stops and leaves the next step to
        // the user.
        if (isAuthenticationFailure(failure)) {
            model->status = "Error";
            model->lastError = address +
                               ": the server rejected the saved password or sign-in. Remove the account "
                               "and add it again with a new app password.";
            co_return;
        }
        model->status = address + ": could not connect, retrying";
        // While away the account keeps its folders and counts as the store has them.
        if (!model->accountFolderLists->contains(address)) {
            model->reloadFolders(address);
        }
        // A connection the clients refuse to make as configured (an unencrypted one to another computer,
        // an untrusted certificate) says why: retrying alone would never tell the user.
        try {
            std::rethrow_exception(failure);
        } catch (const ConnectionError& refused) {
            if (refused.kind() == ConnectionError::Kind::security) {
                model->lastError = address + ": " + refused.what();
            }
        } catch (...) {
        }
        // The counter goes up after this wait, so the first failure of an immediate start waits 30
        // seconds.
        const RunLoop::Duration wait = connectRetryDelay(failures);
        co_await sleepFor(wait);
    }
}

// One attempt: open the session, build the syncer, list the folders, and only then register the
// runtime and start its tasks. Until that point a failure closes the session and leaves no trace
// in runtimes.
Task<void> AppModel::connectAccount(std::shared_ptr<AppModel> model, AccountConfig account,
                                    MailCredential credential) {
    co_await openStore(model);
    const std::shared_ptr<MailStore> store = model->store.get();
    const std::shared_ptr<NetworkLedger> ledger = model->ledger.get();
    if (!store || !ledger) {
        co_return;
    }
    const std::string address = account.email;
    // The old runtime has to leave the map first, or isStillRegistered below would refuse the new
    // session. Its tasks are stopped before its connection is closed.
    if (const auto old = model->runtimes->find(address); old != model->runtimes->end()) {
        const std::shared_ptr<AccountRuntime> previous = old->second;
        model->runtimes.mutate([&](Runtimes& map) { map.erase(address); });
        previous->stopTasks();
        closeInBackground(previous->syncer, previous->session);
    }
    model->status = "Connecting " + address + "...";

    const std::shared_ptr<IMAPConnector> connector = connectorOf(*model);
    auto open = [connector, account, credential, ledger](std::stop_token stop) {
        return connector->openSession(account, credential, ledger, std::move(stop));
    };
    std::unique_ptr<IMAPSession> session = co_await onExecutor(std::move(open));
    // The account may have changed while the session was opening. No syncer owns the session yet,
    // so it is closed directly, and the CancellationError ends connectWithRetry without another
    // try.
    if (!model->isStillRegistered(account)) {
        closeInBackground(std::move(session));
        throw CancellationError();
    }

    std::unique_ptr<SMTPTransport> transport;
    if (account.smtp) {
        transport = connector->makeTransport(account, credential, ledger);
    }
    // Taken before the session is moved into the syncer. The runtime keeps this pointer next to
    // the syncer, whose ownership keeps it valid.
    IMAPSession* const sessionPointer = session.get();
    const std::shared_ptr<AccountSyncer> syncer = connector->makeSyncer(
        account, store, std::move(session), std::move(transport), savesSentCopy(address));
    if (const std::optional<std::string> identifier = model->receivingServerIdentifier(address)) {
        syncer->setReceivingServer(*identifier);
    }
    auto runtime = std::make_shared<AccountRuntime>();
    runtime->config = account;
    runtime->syncer = syncer;
    runtime->session = sessionPointer;

    std::exception_ptr listingFailure;
    try {
        auto listFolders = [syncer] { return syncer->refreshFolders(); };
        const std::vector<StoredFolder> listed = co_await onExecutor(std::move(listFolders));
        (void)listed;
    } catch (...) {
        listingFailure = std::current_exception();
    }
    // The listing is part of connecting: if it fails, the connection is closed and the error goes
    // to connectWithRetry to be judged like a failed login or a lost network.
    if (listingFailure) {
        closeInBackground(syncer, sessionPointer);
        std::rethrow_exception(listingFailure);
    }
    // Checked a second time because the listing was awaited too. The syncer owns the session now,
    // so it goes along to the close.
    if (!model->isStillRegistered(account)) {
        closeInBackground(syncer, sessionPointer);
        throw CancellationError();
    }

    model->runtimes.mutate([&](Runtimes& map) { map[address] = runtime; });
    // From here actionSyncer finds the connected syncer, and the offline path for this account
    // closes.
    model->lostConnections.mutate([&](std::set<std::string>& lost) { lost.erase(address); });
    model->reloadFolders(address);
    model->startInboxWatch(runtime, 0);
    model->startBackgroundSync(runtime);
    model->startSnoozeReturn(runtime);
    model->startInboxCheck(runtime);
    // A selected folder of this account is synced at once. With nothing selected, a single account
    // opens its inbox, while two or more open the joint inbox. If the joint inbox is already
    // selected, its list is just reloaded.
    const std::optional<FolderRef> selected = model->selectedFolder.get();
    if (selected && selected->isFolder() && selected->account == address) {
        model->syncSelectedFolder();
    }
    if (!selected) {
        if (model->accounts->size() < 2) {
            if (const std::optional<std::string> inbox = runtime->inboxPath()) {
                model->selectedFolder = FolderRef::folder(address, *inbox);
            }
        } else {
            model->selectedFolder = FolderRef::allInboxes();
        }
    } else if (selected->kind == FolderRef::Kind::allInboxes) {
        model->reloadMessageList(true);
    }
    model->startDelayedAccountTask(address, 0, AccountWork::commitChanges);
    // A move queued shortly before this start (inside its undo window when the app quit, or by the
    // command line) is not due yet: its commit follows when it is.
    auto nextChange = [store, address] { return secondsToNextQueuedChange(*store, address); };
    std::optional<double> wait;
    try {
        const std::optional<double> seconds = co_await onExecutor(std::move(nextChange));
        wait = seconds;
    } catch (const std::exception&) {
        // The next change's own commit sends it.
    }
    if (wait) {
        // The extra half second makes sure the change is due when the commit runs: one due in 8
        // seconds is committed after 8.5.
        model->startDelayedAccountTask(address, *wait + 0.5, AccountWork::commitChanges);
    }

    // Once per account and process, and marked only when it worked, so a failed recovery is tried again.
    if (!model->recoveredSends->contains(address)) {
        auto recover = [syncer] { return syncer->recoverInterruptedSends(); };
        const std::vector<SendResult::ReturnedDraft> returned = co_await onExecutor(std::move(recover));
        model->recoveredSends.mutate([&](std::set<std::string>& done) { done.insert(address); });
        if (!returned.empty()) {
            std::string text;
            for (const SendResult::ReturnedDraft& draft : returned) {
                // Each returned draft gives its subject in quotes and its note; a blank line
                // separates several.
                text += (text.empty() ? "" : "\n\n") + ("\"" + draft.subject + "\": " + draft.note);
            }
            model->lastError = text;
        }
    }
    model->reloadDraftsAndScheduled();
    // Starts after the recovery, so sends interrupted earlier are settled before the outbox is
    // worked through again.
    model->startDelayedAccountTask(address, 0, AccountWork::flushOutbox);
    model->status = "";
}

// A new call cancels the pending one, so a burst of events leads to one catch-up. With a delay of
// 2 seconds, calls at 0 and 1 second run it at 3.
void AppModel::scheduleCatchUp(const std::string& reason, RunLoop::Duration delay) {
    Log::debug("Catching up after " + reason);
    catchUpTask->cancel();
    catchUpTask = spawn(loop(), catchUpTaskBody(weak_from_this(), delay));
}

Task<void> AppModel::catchUpTaskBody(std::weak_ptr<AppModel> weak, RunLoop::Duration delay) {
    co_await sleepFor(delay);
    // Locked after the sleep, so a pending catch-up does not keep the model alive.
    const std::shared_ptr<AppModel> model = weak.lock();
    if (!model || isTaskCancelled() || !model->store.get()) {
        co_return;
    }
    const std::vector<AccountConfig> accounts = model->accounts.get();
    for (const AccountConfig& account : accounts) {
        // Dropped even if it seems to work, because connectWithRetry returns at once for an
        // account that still has a runtime.
        model->dropRuntime(account.email);
        model->startConnectTask(account);
    }
}

void AppModel::dropRuntime(const std::string& address) {
    const auto found = runtimes->find(address);
    if (found == runtimes->end()) {
        return;
    }
    // Holds the runtime beyond the erase, which invalidates the iterator and could otherwise
    // destroy the runtime before its tasks are stopped.
    const std::shared_ptr<AccountRuntime> runtime = found->second;
    runtimes.mutate([&](Runtimes& map) { map.erase(address); });
    runtime->stopTasks();
    // The push task is cancelled only when the selected folder belongs to this account; another
    // account's folder keeps its own.
    const std::optional<FolderRef> selected = selectedFolder.get();
    if (selected && selected->isFolder() && selected->account == address) {
        pushTask->cancel();
    }
    closeInBackground(runtime->syncer, runtime->session);
}

void AppModel::noteConnectionLost(const std::shared_ptr<AccountSyncer>& syncer, RunLoop::Duration firstWait) {
    // Searched by syncer, not by address: a late failure from a syncer already replaced finds
    // nothing and cannot tear down the new connection.
    const auto found = std::find_if(runtimes->begin(), runtimes->end(),
                                    [&](const auto& entry) { return entry.second->syncer == syncer; });
    if (!syncer || found == runtimes->end()) {
        return;
    }
    // Copied, because dropRuntime erases the entry that found points to.
    const std::string address = found->first;
    const std::optional<AccountConfig> account = findAccount(address);
    Log::info(address + ": the connection to the mail server was lost; connecting again");
    dropRuntime(address);
    if (!account) {
        return;
    }
    // Marks the account as away, which lets actionSyncer offer an offline syncer until
    // connectAccount removes the mark.
    lostConnections.mutate([&](std::set<std::string>& lost) { lost.insert(address); });
    startConnectTaskWith(*account, std::nullopt, firstWait);
}

// True means the failure was the connection's and has been dealt with here, so the caller need not
// schedule its own retry. Plain connection losses reconnect at once; protocol failures go through
// the count below.
bool AppModel::absorbConnectionFailure(const std::shared_ptr<AccountSyncer>& syncer,
                                       const std::exception_ptr& failure) {
    if (!isConnectionFailure(failure)) {
        return false;
    }
    if (!isProtocolFailure(failure) || !syncer) {
        noteConnectionLost(syncer);
        return true;
    }
    const std::string& address = syncer->accountID();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        Log::info(address + ": " + error.what());
    }
    // One broken answer is replaced at once; a server that keeps breaking it waits out the retry waits.
    const RunLoop::TimePoint now = loop().now();
    BrokenSessions& broken = brokenSessions_[address];
    if (broken.count > 0 && now - broken.last > brokenSessionMemory) {
        broken.count = 0;
    }
    // The first broken session reconnects at once, the second waits 30 seconds, the third 60. More
    // than 15 minutes without one resets the count, and the next is again replaced at once.
    const RunLoop::Duration wait =
        broken.count == 0 ? RunLoop::Duration::zero() : connectRetryDelay(broken.count - 1);
    ++broken.count;
    broken.last = now;
    noteConnectionLost(syncer, wait);
    return true;
}

// The connected syncer if there is one, an offline one while a known account is reconnecting after
// a loss, otherwise null. An account that has not connected yet since the start thus gets null.
std::shared_ptr<AccountSyncer> AppModel::actionSyncer(const std::string& accountID) const {
    if (std::shared_ptr<AccountSyncer> syncer = accountSyncer(accountID)) {
        return syncer;
    }
    if (!lostConnections->contains(accountID) || !findAccount(accountID)) {
        return nullptr;
    }
    return syncerOrOffline(accountID);
}

} // namespace tolvex
