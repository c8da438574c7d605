// Searching mail: the search text filters the list at once and asks the servers a moment later; the
// search palette's live matches and the opening of the one picked.
#include "app/app_model.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/async/task_group.h"
#include "store/mail_store.h"
#include "store/text/search_query.h"

#include <chrono>
#include <span>

namespace tolvex {

namespace {

// Answers a change of the search text twice: the list is reloaded at once, and after this pause
// the accounts' servers are asked side by side and their hits merged into a second reload. A new
// text cancels the waiting search, and the task also compares its text with the current one before
// and after the requests, so late answers are dropped. The palette uses searchLocal for its
// matches and openSearchResult to bring the picked message into the list, trying the current
// folder first.
constexpr auto serverSearchPause = std::chrono::milliseconds(700);
// The limit goes to each account's search and not to the sum, so three accounts may bring up to
// 150 ids.
constexpr std::size_t serverHitLimit = 50;

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An "é" is
// stored as C3 A9: C3 is counted, A9 masked with C0 gives 80 and is not, so the result is 1.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// A failed search is not caught here; it reaches the task group as a failed result, where it is
// counted.
Task<std::vector<std::int64_t>> searchOneServer(std::shared_ptr<AccountSyncer> syncer, std::string text) {
    auto search = [syncer, text] { return syncer->searchServer(text, serverHitLimit); };
    std::vector<std::int64_t> ids = co_await onExecutor(std::move(search));
    co_return ids;
}

// The row of `rows` with the message's id (two absent ids count as equal), else the first of the same
// account whose `key` is present and equal.
template <class Key>
std::optional<std::int64_t> matchingRowID(std::span<const StoredMessage> rows, const StoredMessage& message,
                                          Key key) {
    const StoredMessage* found = nullptr;
    for (const StoredMessage& row : rows) {
        if (row.id == message.id) {
            found = &row;
            break;
        }
    }
    // The key is tested first because two absent keys would compare equal and match unrelated
    // rows.
    if (!found && key(message)) {
        for (const StoredMessage& row : rows) {
            if (row.accountID == message.accountID && key(row) == key(message)) {
                found = &row;
                break;
            }
        }
    }
    return found ? found->id : std::nullopt;
}

std::optional<std::int64_t> sameThread(std::span<const StoredMessage> rows, const StoredMessage& message) {
    return matchingRowID(rows, message, [](const StoredMessage& row) { return row.threadID; });
}

} // namespace

void AppModel::installSearchEffects() {
    // The callback is stored in the model's own property, so a strong pointer here would keep the
    // model alive for good.
    const std::weak_ptr<AppModel> weak = weak_from_this();
    searchText.onAssign([weak](const std::string& old, const std::string& now) {
        const auto model = weak.lock();
        if (!model || old == now) {
            return;
        }
        model->selection = std::set<std::int64_t>();
        model->serverHits = std::vector<std::int64_t>();
        model->reloadMessageList(true);
        model->startServerSearch();
    });
}

void AppModel::startServerSearch() {
    // Cancelling before the length check means that shortening the text to one character also
    // stops the earlier search.
    serverSearchTask->cancel();
    serverSearchStatus = std::nullopt;
    const std::string text = trimmedSearchText();
    // The servers' hits would be listed in place of the store's answer.
    if (characterCount(text) < 2 || searchFailure->has_value()) {
        return;
    }
    std::vector<std::shared_ptr<AccountSyncer>> syncers;
    for (const auto& [email, runtime] : runtimes.get()) {
        if (runtime->syncer) {
            syncers.push_back(runtime->syncer);
        }
    }
    serverSearchTask = spawn(loop(), searchServers(weak_from_this(), text, std::move(syncers)));
}

Task<void> AppModel::searchServers(std::weak_ptr<AppModel> weak, std::string text,
                                   std::vector<std::shared_ptr<AccountSyncer>> syncers) {
    co_await sleepFor(serverSearchPause);
    {
        // The inner scope gives up the strong pointer before the wait for the servers, so a slow
        // server does not keep the model alive.
        const auto model = weak.lock();
        if (!model || isTaskCancelled() || model->trimmedSearchText() != text) {
            co_return;
        }
        model->serverSearchStatus = std::string("Searching servers…");
    }

    std::vector<std::int64_t> hits;
    int failed = 0;
    {
        TaskGroup<std::vector<std::int64_t>> group;
        for (const std::shared_ptr<AccountSyncer>& syncer : syncers) {
            group.add(searchOneServer(syncer, text));
        }
        for (;;) {
            std::optional<TaskResult<std::vector<std::int64_t>>> done = co_await group.next();
            if (!done) {
                break;
            }
            if (done->succeeded()) {
                const std::vector<std::int64_t>& ids = done->value();
                hits.insert(hits.end(), ids.begin(), ids.end());
            } else {
                // A failed account is only counted, so the hits of the others are still shown.
                ++failed;
            }
        }
    }

    const auto model = weak.lock();
    if (!model || isTaskCancelled() || model->trimmedSearchText() != text) {
        co_return;
    }
    model->serverHits = std::move(hits);
    model->reloadMessageList(true);
    // The number is read from foundOnServer after the reload and not from the length of the hits.
    // With 3 found and one account failed, the text is "3 more found on the servers (1 account
    // could not be searched)".
    const std::size_t found = model->foundOnServer->size();
    std::string outcome =
        found > 0 ? std::to_string(found) + " more found on the servers" : "Nothing more on the servers";
    if (failed > 0) {
        outcome +=
            " (" + std::to_string(failed) + " account" + (failed == 1 ? "" : "s") + " could not be searched)";
    }
    model->serverSearchStatus = std::move(outcome);
}

std::vector<StoredMessage> AppModel::searchLocal(const std::string& text, std::size_t limit) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return {};
    }
    const SearchQuery query = SearchQuery::parse(text);
    if (query.isEmpty()) {
        return {};
    }
    std::vector<StoredMessage> rows;
    try {
        // Three times the limit is asked for because the loop below drops duplicates: for 10
        // matches, 30 rows.
        rows = handle->searchMessages(query, std::nullopt, static_cast<std::int64_t>(limit * 3));
    } catch (const std::exception&) {
        return {};
    }
    std::vector<StoredMessage> matches;
    std::set<std::string> seen;
    for (StoredMessage& row : rows) {
        if (matches.size() == limit) {
            break;
        }
        // Copies with the same message id in one account are shown once, the first row winning.
        // Rows without a message id cannot be compared and are kept.
        if (row.messageID && !seen.insert(row.accountID + *row.messageID).second) {
            continue;
        }
        matches.push_back(std::move(row));
    }
    return matches;
}

std::optional<std::int64_t> AppModel::listedRowID(const StoredMessage& message) const {
    return sameThread(messages.get(), message);
}

void AppModel::showMessage(const StoredMessage& message) {
    revealMessage(message.id);
    if (!selection->empty()) {
        return;
    }
    // A change of folder runs the effect that clears the search and reloads the list, so the
    // lookup below reads the new folder's rows.
    selectedFolder = FolderRef::folder(message.accountID, message.mailbox);
    if (const std::optional<std::int64_t> row = sameThread(messages.get(), message)) {
        selection = std::set<std::int64_t>{*row};
    }
}

// Clearing the search text first brings back the folder's own list. The message is looked for
// there, then through showMessage, and as a last resort the palette's text becomes the search,
// where a row with the same message id in the same account will do.
void AppModel::openSearchResult(const StoredMessage& message, const std::string& paletteText) {
    searchText = std::string();
    // A message listed under its conversation's row is shown in that conversation.
    const auto choose = [&] {
        const std::optional<StoredMessage> row = selectedMessage();
        chosenMessage = row && message.id && row->id != message.id ? message.id : std::nullopt;
    };
    if (const std::optional<std::int64_t> row = listedRowID(message)) {
        selection = std::set<std::int64_t>{*row};
        // This must follow the assignment, because opening the new selection clears chosenMessage.
        // With row 7 selected for message 5, 5 is chosen; with equal ids nothing is.
        choose();
        return;
    }
    showMessage(message);
    if (!selection->empty()) {
        choose();
        return;
    }
    searchText = paletteText;
    const std::optional<std::int64_t> row = matchingRowID(
        messages.get(), message, [](const StoredMessage& candidate) { return candidate.messageID; });
    if (row) {
        selection = std::set<std::int64_t>{*row};
    }
}

} // namespace tolvex
