// The watch on the database for what other processes (agent server, command line) recorded: body
// requests, queued changes, drafts and agent log entries.
#include "app/app_model.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"

#include <chrono>

namespace tolvex {

namespace {

// Polls the data version of the database every two seconds and, when it has changed, takes over
// what was recorded. startExternalWatch notes the first version, externalWatchTask compares later
// ones with it, and handleExternalChange fetches requested bodies, schedules commits and reloads
// the lists. Between changes the task holds the model weakly but the store strongly.
constexpr auto pollInterval = std::chrono::seconds(2);
constexpr double bodyRequestMaxAge = 120;
constexpr std::int64_t agentActionsShown = 500;
constexpr double secondCommitDelay = 5.5;

// A failed read gives an empty list, so the callers then show an empty log rather than an error.
std::vector<AgentAction> newestAgentActions(MailStore& store) {
    try {
        return store.fetchAgentActions(agentActionsShown);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// A call while a watch is set, or without a store, does nothing, so repeated calls do not start a
// second poll loop.
void AppModel::startExternalWatch() {
    const std::shared_ptr<MailStore> handle = store.get();
    if (externalWatch.get() || !handle) {
        return;
    }
    // The version before the log is read: a change written in between is seen at the first poll.
    std::int64_t version = 0;
    try {
        version = handle->readDataVersion();
    } catch (const std::exception&) {
        // Starting from 0 makes any other version at the first poll count as a change, which leads
        // to a full reload.
        version = 0;
    }
    agentActions = newestAgentActions(*handle);
    externalWatch = spawn(loop(), externalWatchTask(weak_from_this(), handle, version));
}

Task<void> AppModel::externalWatchTask(std::weak_ptr<AppModel> weak, std::shared_ptr<MailStore> store,
                                       std::int64_t lastVersion) {
    // Reads go through a worker: the one connection may be busy with a long sync transaction.
    auto readVersion = [store] { return store->readDataVersion(); };
    while (!isTaskCancelled()) {
        co_await sleepFor(pollInterval);
        if (isTaskCancelled() || weak.expired()) {
            continue;
        }
        std::int64_t version = 0;
        try {
            version = co_await onExecutor(readVersion);
        } catch (const std::exception&) {
            // lastVersion is left alone, so a change missed by this failed read is still noticed
            // at the next poll.
            continue;
        }
        if (version == lastVersion) {
            continue;
        }
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            co_await handleExternalChange(model);
        }
        // This is the version read before the change was handled. Anything written during the
        // handling gives a different version at the next poll and is handled then.
        lastVersion = version;
    }
}

Task<void> AppModel::handleExternalChange(std::shared_ptr<AppModel> model) {
    const std::shared_ptr<MailStore> handle = model->store.get();
    if (!handle) {
        co_return;
    }
    std::vector<std::int64_t> requests;
    try {
        auto fetchRequests = [handle] { return handle->fetchBodyRequests(bodyRequestMaxAge); };
        requests = co_await onExecutor(std::move(fetchRequests));
    } catch (const std::exception&) {
        requests.clear();
    }
    for (const std::int64_t rowID : requests) {
        std::optional<StoredMessage> message;
        try {
            auto lookUp = [handle, rowID] { return handle->fetchMessagesByID({rowID}); };
            const std::vector<StoredMessage> found = co_await onExecutor(std::move(lookUp));
            if (!found.empty()) {
                message = found.front();
            }
        } catch (const std::exception&) {
        }
        // The syncer stays null when the message no longer exists or its account is not running.
        // The fetch is then skipped, but the request is still removed below.
        std::shared_ptr<AccountSyncer> syncer;
        if (message) {
            if (const auto runtime = model->runtimes->find(message->accountID);
                runtime != model->runtimes->end()) {
                syncer = runtime->second->syncer;
            }
        }
        if (syncer) {
            try {
                // The closure runs on a worker, so it holds its own copies and keeps the syncer
                // alive until the fetch ends.
                auto fetch = [syncer, mailbox = message->mailbox, uid = message->uid] {
                    return syncer->fetchBody(mailbox, uid);
                };
                const StoredBody body = co_await onExecutor(std::move(fetch));
                (void)body;
            } catch (const std::exception&) {
            }
        }
        try {
            // The request goes whether or not the fetch worked. Otherwise a body that cannot be
            // fetched would be tried again at each change for as long as its request is returned.
            auto forget = [handle, rowID] { handle->deleteBodyRequest(rowID); };
            co_await onExecutor(std::move(forget));
        } catch (const std::exception&) {
        }
    }

    const std::vector<AccountConfig> accounts = model->accounts.get();
    for (const AccountConfig& account : accounts) {
        if (model->runtimes->contains(account.email)) {
            // Two commits are asked for, one with no delay and one 5.5 later, and just for
            // accounts that have a runtime.
            model->startDelayedAccountTask(account.email, 0, AccountWork::commitChanges);
            model->startDelayedAccountTask(account.email, secondCommitDelay, AccountWork::commitChanges);
        }
    }
    model->reloadMessageList(true);
    model->reloadDraftsAndScheduled();
    model->agentActions = newestAgentActions(*handle);
}

} // namespace tolvex
