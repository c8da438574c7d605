/*
 * Queues one mail action for a list of message ids and reports what was queued, what failed and
 * which ids were skipped. Ids are checked and deduplicated, then narrowed to messages that belong
 * to a listed account and pass visibleMessages. The rest are grouped by account and folder, and
 * each group goes to a syncer built on an offline session, so nothing here waits for the mail
 * server.
 */
#include "mcp/mail_tools.h"

#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/session/offline_imap_session.h"

#include <algorithm>
#include <exception>
#include <set>

namespace tolvex {

std::shared_ptr<AccountSyncer> MailTools::offlineSyncer(const std::string& accountID) const {
    return std::make_shared<AccountSyncer>(accountID, store, std::make_unique<OfflineIMAPSession>(),
                                           MailHTMLPipeline::standard(), 200, nullptr, true);
}

// Groups messages by account and folder, keeping their input order within a group. The separator
// in the key keeps pairs apart that would otherwise join to the same string, such as "a" with "bc"
// and "ab" with "c". Callers take the account and folder from a group's first message and needn't
// split the key.
std::map<std::string, std::vector<StoredMessage>>
MailTools::groupByFolder(const std::vector<StoredMessage>& messages) {
    std::map<std::string, std::vector<StoredMessage>> groups;
    for (const StoredMessage& message : messages) {
        groups[message.accountID + '\x1f' + message.mailbox].push_back(message);
    }
    return groups;
}

Task<MCPToolResult> MailTools::changeMessages(MailAction action, AnyJSON arguments, std::string client,
                                              std::string verb, std::string tool) const {
    const std::optional<AnyJSON> idsArgument = arguments["ids"];
    const AnyJSON::Array* elements = idsArgument ? idsArgument->arrayValue() : nullptr;
    if (elements == nullptr || elements->empty()) {
        co_return MCPToolResult{"ids (a list of message ids) is required.", true};
    }
    // The limit counts the list as sent, so an id given twice counts twice here, though the set
    // below keeps it once.
    if (elements->size() > static_cast<std::size_t>(maxIDs)) {
        co_return MCPToolResult{"At most " + std::to_string(maxIDs) + " messages per call.", true};
    }
    std::set<std::int64_t> requested;
    for (const AnyJSON& element : *elements) {
        const std::optional<std::int64_t> id = integerValue(element);
        if (!id) {
            co_return MCPToolResult{"ids must be numbers.", true};
        }
        requested.insert(*id);
    }

    std::set<std::string> accountIDs;
    for (const AgentAccount& account : accounts()) {
        accountIDs.insert(account.id);
    }
    std::vector<StoredMessage> found =
        store->fetchMessagesByID(std::vector<std::int64_t>(requested.begin(), requested.end()));
    std::erase_if(found,
                  [&](const StoredMessage& message) { return !accountIDs.contains(message.accountID); });
    const std::vector<StoredMessage> visible = visibleMessages(found, true, *store, asUser);

    // Starts with every requested id and loses those that are visible. Ids of hidden messages and
    // of other accounts therefore get the same answer as ids that don't exist.
    std::set<std::int64_t> unknown = requested;
    for (const StoredMessage& message : visible) {
        if (message.id) {
            unknown.erase(*message.id);
        }
    }
    if (visible.empty()) {
        co_return MCPToolResult{"None of those ids exist. Ids come from list_mail or search_mail.", true};
    }

    std::size_t changed = 0;
    std::vector<std::string> failures;
    for (const auto& [key, group] : groupByFolder(visible)) {
        const StoredMessage& first = group.front();
        std::vector<std::int64_t> uids;
        for (const StoredMessage& message : group) {
            uids.push_back(message.uid);
        }
        // Each folder stands alone: a throw is recorded and the next group still runs. With 3
        // messages queued in one folder and 2 refused in another, the result says 3 messages and
        // lists the 2 as failed.
        try {
            offlineSyncer(first.accountID)->queueAction(action, first.mailbox, uids, 5);
            changed += group.size();
        } catch (const std::exception& error) {
            failures.push_back(std::to_string(group.size()) + " in " + first.mailbox + " (" +
                               first.accountID + "): " + error.what());
        }
    }

    std::string text;
    bool isError = false;
    // Only a call that queued nothing is an error and goes unlogged; partial success counts as
    // success.
    if (changed == 0) {
        text = "Nothing was changed.";
        isError = true;
    } else {
        std::string summary = verb + " ";
        if (visible.size() == 1) {
            summary += "\"" + leadingCharacters(visible.front().subject, 80) + "\"";
        } else {
            summary += std::to_string(changed) + (changed == 1 ? " message" : " messages");
        }
        // The log entry names an account only for a single message, as several may span accounts.
        const std::optional<std::string> account =
            visible.size() == 1 ? std::optional(visible.front().accountID) : std::nullopt;
        logAction(client, tool, summary, account, true);
        text = verb + " " + std::to_string(changed) + (changed == 1 ? " message" : " messages") + ". ";
        text += engineRunning()
                    ? "Queued. Tolvex Mail applies it on the mail server within a few seconds; the "
                      "user can undo it there."
                    : "Queued. Tolvex Mail is not running, so it reaches the mail server the next "
                      "time the app is open.";
    }
    if (!failures.empty()) {
        text += "\nCould not change: ";
        for (std::size_t i = 0; i < failures.size(); ++i) {
            text += (i > 0 ? "; " : "") + failures[i];
        }
    }
    if (!unknown.empty()) {
        text += "\nUnknown ids skipped: ";
        bool firstID = true;
        for (const std::int64_t id : unknown) {
            text += (firstID ? "" : ", ") + std::to_string(id);
            firstID = false;
        }
    }
    co_return MCPToolResult{text, isError};
}

} // namespace tolvex
