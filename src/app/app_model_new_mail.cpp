// What a folder sync's report changes on screen, and which new messages are announced.
#include "app/app_model.h"
#include "app/new_mail_merge.h"
#include "app/ports/mail_notifier.h"
#include "content/new_mail_notices.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace tolvex {

namespace {

// Turns the report of a finished folder sync into what the user sees: the unread count, the
// message list, the status line and a notification. handleNewMail does the screen part, starts a
// task that fetches the newest bodies, and then calls announceNewMail, which filters the new
// messages and starts a second task that looks for sign-in codes before posting. Rows read while
// merging the list are passed along, so the store is not read twice as long as its change stamp
// has not moved. The prefetch task holds the model weakly, and the notice task does not hold it at
// all.
constexpr int newMailPrefetchCount = 30;
constexpr std::int64_t prefetchByteLimit = 1'000'000;

NewMailNotices::Report noticeReport(const AccountSyncer::FolderReport& report) {
    NewMailNotices::Report notice;
    notice.folder = report.folder;
    notice.addedUIDs = report.addedUIDs;
    notice.isInitial = report.isInitial;
    return notice;
}

// The stored rows of the new UIDs, in the report's order. When the read of all of them fails, each is
// read alone, so that one unreadable row leaves out only itself.
std::vector<StoredMessage> addedMessages(MailStore& store, const std::string& account,
                                         const std::string& folder, const std::vector<std::int64_t>& uids) {
    try {
        const std::map<std::int64_t, StoredMessage> found = store.fetchMessagesByUID(account, folder, uids);
        std::vector<StoredMessage> added;
        // Walking the UIDs instead of the map keeps the report's order, since the map is sorted by
        // UID. For 9, 4, 7 with no row for 7, the result is 9, 4.
        for (const std::int64_t uid : uids) {
            if (const auto message = found.find(uid); message != found.end()) {
                added.push_back(message->second);
            }
        }
        return added;
    } catch (const std::exception&) {
    }
    std::vector<StoredMessage> added;
    for (const std::int64_t uid : uids) {
        try {
            if (std::optional<StoredMessage> message = store.fetchMessageByUID(account, folder, uid)) {
                added.push_back(std::move(*message));
            }
        } catch (const std::exception&) {
        }
    }
    return added;
}

} // namespace

// Tells whether a change in this folder may alter the list on screen. A selected folder must match
// by account and name; the three collected views count for any folder, without a check that it
// feeds them. A search also counts for any folder, whatever is selected.
bool AppModel::listShowsFolder(const std::optional<FolderRef>& selected, bool searching,
                               const std::string& account, const std::string& folder) {
    if (selected) {
        if (selected->isFolder() && selected->account == account && selected->name == folder) {
            return true;
        }
        if (selected->kind == FolderRef::Kind::allInboxes || selected->kind == FolderRef::Kind::flagged ||
            selected->kind == FolderRef::Kind::toReply) {
            return true;
        }
    }
    return searching;
}

// The runtime must not be null. The counts, the list and the prefetch go by the folder argument,
// while the status line and the announcement read from report.folder.
void AppModel::handleNewMail(const AccountSyncer::FolderReport& report,
                             const std::shared_ptr<AccountRuntime>& runtime, const std::string& folder) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return;
    }
    const std::string& address = runtime->config.email;
    std::int64_t count = 0;
    try {
        count = countCache.unread(*handle, address, folder);
    } catch (const std::exception&) {
    }
    unread.mutate([&](auto& counts) { counts[FolderRef::folder(address, folder)] = count; });
    refreshSmartMailboxCounts();

    // New mail alone is merged into the list, at a cost that does not grow with the folder.
    const bool onlyAdded = report.added > 0 && report.deleted == 0 && report.flagChanges == 0 &&
                           !report.isInitial && !report.wasReset &&
                           std::int64_t(report.addedUIDs.size()) == report.added;
    // The merge reads the new rows: unless the store changed since, the announcement takes them.
    std::optional<std::pair<std::int64_t, std::int64_t>> stamp;
    std::vector<StoredMessage> merged;
    const bool shown = listShowsFolder(selectedFolder.get(), isSearching(), address, folder);
    // The stamp is taken before the merge reads its rows, so that a write landing in between shows
    // up as a difference later. It is wanted only where the merged rows can serve the
    // announcement: headless mode posts nothing, and the rows must come from the report's own
    // folder.
    if (shown && onlyAdded && !headless.get() && report.folder == folder) {
        try {
            stamp = handle->changeStamp();
        } catch (const std::exception&) {
            stamp.reset();
        }
    }
    // A sync that wrote nothing, as after the server tells of a mark made here, leaves the list as it is.
    const bool wroteRows = report.added > 0 || report.deleted > 0 || report.flagChanges > 0 ||
                           report.retabbed > 0 || report.isInitial || report.wasReset;
    // A merge is tried only for a pure addition with one UID for each added row. A report of 5
    // added rows with 4 UIDs goes straight to the reload, as does a merge that returns false.
    if (shown && wroteRows &&
        !(onlyAdded &&
          NewMailMerge::mergeAdded(*this, address, folder, report.addedUIDs, stamp ? &merged : nullptr))) {
        // After a failed merge the rows are not to be relied on; emptying them makes the code
        // below read the store.
        merged.clear();
        reloadMessageList(true);
    }
    // Started even when the sync wrote nothing or the folder is not on screen.
    spawn(loop(), prefetchNewBodiesTask(runtime->syncer, folder, weak_from_this()));
    std::optional<std::vector<StoredMessage>> added;
    if (stamp && !merged.empty()) {
        try {
            // Equal stamps mean that the merged rows, with their seen marks, still match the
            // store. If the stamp differs or cannot be read, added stays empty and the rows are
            // read afresh.
            if (handle->changeStamp() == *stamp) {
                added = std::move(merged);
            }
        } catch (const std::exception&) {
            added.reset();
        }
    }
    // New means unread, as the counts beside it have it: a first sync also stores mail read long ago.
    if (report.added > 0) {
        if (!added) {
            added = addedMessages(*handle, address, report.folder, report.addedUIDs);
        }
        const auto unseen = std::count_if(added->begin(), added->end(),
                                          [](const StoredMessage& message) { return !message.seen; });
        // With 12 added rows of which 9 are already seen, the status names 3. With none unseen,
        // the earlier status text stays.
        if (unseen > 0) {
            status = std::to_string(unseen) + newMailStatusText + address;
        }
    }
    announceNewMail(report, runtime, std::move(added));
}

// Picks two sets from the same rows: messages to announce, and candidates that might carry a
// sign-in code. A candidate need not be in the first set, so the task starts when either has
// something in it. Without rows handed over in read, they are fetched from the store here.
void AppModel::announceNewMail(const AccountSyncer::FolderReport& report,
                               const std::shared_ptr<AccountRuntime>& runtime,
                               std::optional<std::vector<StoredMessage>> read) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (headless.get() || !handle || report.isInitial || report.addedUIDs.empty()) {
        return;
    }
    const std::string& address = runtime->config.email;
    std::vector<StoredMessage> added =
        read ? std::move(*read) : addedMessages(*handle, address, report.folder, report.addedUIDs);
    std::vector<std::string> own;
    for (const MailAddress& mine : runtime->config.ownAddresses()) {
        own.push_back(mine.address);
    }
    // Taken once, so that both selections judge the messages against the same moment.
    const auto now = std::chrono::system_clock::now();
    const NewMailNotices::Report notice = noticeReport(report);
    std::vector<StoredMessage> toAnnounce = NewMailNotices::toAnnounce(notice, added, own, now);
    std::vector<StoredMessage> candidates = NewMailNotices::signInCandidates(notice, added, now);
    if (toAnnounce.empty() && candidates.empty()) {
        return;
    }
    std::optional<std::string> label;
    // With a single account there is nothing to tell apart, so the label stays empty.
    if (accounts->size() >= 2) {
        label = accountLabel(address);
    }
    spawn(loop(), newMailNoticeTask(std::move(candidates), runtime->syncer, std::move(toAnnounce),
                                    std::move(label), environment().notifier));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned. A
// failed fetch ends the task without touching the list.
Task<void> AppModel::prefetchNewBodiesTask(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                                           std::weak_ptr<AppModel> weak) {
    int fetched = 0;
    try {
        auto prefetch = [syncer, folder](std::stop_token stop) {
            return syncer->prefetchNewestBodies(folder, newMailPrefetchCount, prefetchByteLimit,
                                                std::move(stop));
        };
        fetched = co_await onExecutor(std::move(prefetch));
    } catch (const std::exception&) {
        co_return;
    }
    std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }
    // The newest bodies are stored: their rows get snippets and their downloaded mark.
    if (fetched > 0 && !NewMailMerge::refreshFirstRows(*model, syncer->accountID(), folder,
                                                       std::size_t(2 * newMailPrefetchCount))) {
        // The refresh is asked to cover 2 * 30 = 60 rows, twice the number of bodies requested;
        // only when it returns false is the whole list read again.
        model->reloadMessageList(true);
    }
    // With the inbox's newest bodies at hand, learn which server's authentication results count.
    const std::string account = syncer->accountID();
    const auto runtime = model->runtimes->find(account);
    const std::shared_ptr<MailStore> store = model->store.get();
    // The test against end() must come first, since the account may have no runtime by now and the
    // next test follows the iterator. Samples are read for the inbox alone, and when no body was
    // fetched, only if no receiving server is known yet.
    if (runtime == model->runtimes->end() || runtime->second->inboxPath() != folder || !store ||
        (fetched == 0 && model->receivingServerIdentifier(account))) {
        co_return;
    }
    // Gives up the strong reference before the next wait, so that a slow read does not keep the
    // model alive. The runtime iterator must not be used from here on.
    model.reset();
    std::vector<ReceivingServerRule::Sample> samples;
    try {
        auto read = [store, account, folder] {
            return ReceivingServerRule::readInbox(*store, account, folder);
        };
        samples = co_await onExecutor(std::move(read));
    } catch (const std::exception&) {
        co_return;
    }
    if (const std::shared_ptr<AppModel> owner = weak.lock()) {
        owner->adoptReceivingServer(account, samples);
    }
}

// Fetches the candidates' bodies one after another and posts a single time at the end, so the
// ordinary announcements wait for the code search too. A failed fetch only drops that candidate
// from the search: if it is also in toAnnounce, it is still posted, but without being marked as
// holding a code.
Task<void> AppModel::newMailNoticeTask(std::vector<StoredMessage> candidates,
                                       std::shared_ptr<AccountSyncer> syncer,
                                       std::vector<StoredMessage> toAnnounce,
                                       std::optional<std::string> label,
                                       std::shared_ptr<MailNotifier> notifier) {
    std::vector<StoredMessage> found;
    for (const StoredMessage& candidate : candidates) {
        std::optional<StoredBody> body;
        try {
            auto fetch = [syncer, mailbox = candidate.mailbox, uid = candidate.uid] {
                return syncer->fetchBody(mailbox, uid);
            };
            StoredBody fetched = co_await onExecutor(std::move(fetch));
            body = std::move(fetched);
        } catch (const std::exception&) {
            continue;
        }
        if (extractSignInCode(candidate, *body)) {
            found.push_back(candidate);
        }
    }
    std::set<std::int64_t> codeIDs;
    for (const StoredMessage& message : found) {
        if (message.id) {
            codeIDs.insert(*message.id);
        }
    }
    // Joins both sets without repeating a message. With 1 and 2 to announce and codes found in 2
    // and 3, the post holds 1, 2, 3 and codeIDs holds 2 and 3.
    std::vector<StoredMessage> toPost = toAnnounce;
    for (const StoredMessage& message : found) {
        const bool announced =
            std::any_of(toAnnounce.begin(), toAnnounce.end(),
                        [&](const StoredMessage& other) { return other.id == message.id; });
        if (!announced) {
            toPost.push_back(message);
        }
    }
    // Nothing is left to post when the task ran for candidates alone and none of them held a code.
    if (toPost.empty() || !notifier) {
        co_return;
    }
    notifier->notifyNewMail(toPost, codeIDs, label);
}

} // namespace tolvex
