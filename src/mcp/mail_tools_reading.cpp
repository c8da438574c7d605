/*
 * Answers an agent's read requests from the local mail store: accounts and folders, message lists,
 * searches, and single messages or conversations. Lists and searches fetch a bounded set of
 * candidates, narrow them by account and visibleMessages, and only then cut to the caller's limit.
 * Reading a message adds a second sign-in check once its body has arrived, since that check needs
 * the full text. Unless asUser is set, mail that fails this check is withheld. Successful calls
 * are logged, as are refusals to show a hidden message.
 */
#include "mcp/mail_tools.h"

#include "content/quoted_text.h"
#include "platform/async/on_executor.h"
#include "privacy/stored_body_text.h"
#include "store/mail_store.h"
#include "store/search_too_broad_error.h"
#include "store/text/case_folding.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/lower_casing.h"
#include "store/text/search_query.h"
#include "store/text/sign_in_mail.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <stdexcept>

namespace tolvex {

namespace {

constexpr const char* hiddenText =
    "Sign-in codes, sign-in links, password resets and Trash are never shown to "
    "agents.";
// Bounds what is fetched before filtering, not what is returned; unread_only and the visibility
// rules choose among these candidates.
constexpr std::size_t maxCandidates = 500;
// Applies to the search over the whole store, before hits from accounts that weren't selected are
// dropped.
constexpr std::size_t maxSearchHits = 300;
// The longest search one call may ask for, in words and in characters (code points).
constexpr std::size_t maxSearchWords = 50;
constexpr std::size_t maxSearchCharacters = 2000;
constexpr std::size_t maxConversation = 15;

// Gives an empty optional both for a missing key and for a value that isn't a string, so callers
// treat the two alike.
std::optional<std::string> stringArgument(const AnyJSON& arguments, std::string_view key) {
    if (const auto value = arguments[key]) {
        if (const std::string* text = value->stringValue()) {
            return *text;
        }
    }
    return std::nullopt;
}

bool isTrue(const AnyJSON& arguments, std::string_view key) {
    const auto value = arguments[key];
    return value && value->boolValue() == true;
}

// A missing or non-numeric limit becomes 25; others are forced into 1 to maxLimit, so 0 and -5
// both become 1. Callers rely on the result being positive when they cast it to size_t.
std::int64_t limitArgument(const AnyJSON& arguments) {
    const std::optional<std::int64_t> limit = MailTools::integerValue(arguments["limit"]);
    if (!limit) {
        return 25;
    }
    return std::clamp<std::int64_t>(*limit, 1, MailTools::maxLimit);
}

// Counts code points in UTF-8 by skipping continuation bytes, which have the form 10xxxxxx. An "é"
// stored as C3 A9 counts once, as only C3 passes the test.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

// Adds a plain "s" for any count but 1, zero included, so it suits only nouns with a regular
// plural.
std::string plural(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The body's readable text before any cut: the stored text, else the HTML's text.
AnyJSON messageList(const std::vector<StoredMessage>& messages) {
    AnyJSON::Array summaries;
    summaries.reserve(messages.size());
    for (const StoredMessage& message : messages) {
        summaries.push_back(MailTools::messageJSON(message));
    }
    return AnyJSON::object({{"messages", AnyJSON(std::move(summaries))}});
}

} // namespace

MCPToolResult MailTools::listAccounts(const std::string& client) const {
    AnyJSON::Array accountObjects;
    for (const AgentAccount& account : accounts()) {
        AnyJSON::Array folders;
        for (const StoredFolder& folder : store->fetchFolders(account.id)) {
            if (!folder.selectable) {
                continue;
            }
            AnyJSON::Object entry{{"name", AnyJSON(folder.name)},
                                  {"unread", AnyJSON(store->countUnread(account.id, folder.name))}};
            // The role key is left out for folders without one, so a client must not expect it on
            // each entry.
            if (folder.role) {
                entry.emplace("role", *folder.role);
            }
            folders.emplace_back(std::move(entry));
        }
        AnyJSON::Object accountObject;
        accountObject.emplace("email", account.email);
        accountObject.emplace("name", account.displayName);
        accountObject.emplace("folders", std::move(folders));
        accountObjects.emplace_back(std::move(accountObject));
    }
    AnyJSON::Object result;
    result.emplace("accounts", std::move(accountObjects));
    result.emplace("syncing", engineRunning());
    logAction(client, "list_accounts", "Listed accounts and folders", std::nullopt, false);
    return {jsonText(result), false};
}

MCPToolResult MailTools::listMail(const AnyJSON& arguments, const std::string& client) const {
    const std::optional<std::vector<AgentAccount>> selected = resolveAccounts(arguments);
    if (!selected) {
        return {"No account " + stringArgument(arguments, "account").value_or("") + " in Tolvex Mail.", true};
    }
    const std::string folderName(
        GraphemeClusters::trimmingSpaces(stringArgument(arguments, "folder").value_or("inbox")));
    // Two forms of the name are kept: the lowercased one is compared with folder roles, the
    // case-folded one with folder names.
    const std::string role = LowerCasing::lower(folderName);
    const std::string foldedName = CaseFolding::fold(folderName);
    const bool unreadOnly = isTrue(arguments, "unread_only");
    const std::int64_t limit = limitArgument(arguments);

    std::set<std::string> accountIDs;
    for (const AgentAccount& account : *selected) {
        accountIDs.insert(account.id);
    }
    std::vector<StoredMessage> candidates;
    // "flagged" gathers mail across folders and is tested first, so a folder of that name can't be
    // listed by it.
    if (role == "flagged") {
        for (StoredMessage& message : store->fetchFlaggedMessages(maxCandidates)) {
            if (accountIDs.contains(message.accountID)) {
                candidates.push_back(std::move(message));
            }
        }
    } else {
        std::vector<MailboxPair> mailboxes;
        for (const AgentAccount& account : *selected) {
            std::vector<StoredFolder> folders = store->fetchFolders(account.id);
            // Must come before the searches below, because erasing would invalidate the iterator
            // they return.
            std::erase_if(folders, [](const StoredFolder& folder) { return !folder.selectable; });
            // A role match wins over a name match. Asking for "sent" finds the folder with the
            // role "sent" even if it is called "Sent Items" and another folder is called "Sent".
            auto picked = std::find_if(folders.begin(), folders.end(),
                                       [&](const StoredFolder& folder) { return folder.role == role; });
            if (picked == folders.end()) {
                picked = std::find_if(folders.begin(), folders.end(), [&](const StoredFolder& folder) {
                    return CaseFolding::fold(folder.name) == foldedName;
                });
            }
            // An account without the folder is passed over; the call fails only if no selected
            // account has it.
            if (picked != folders.end()) {
                mailboxes.push_back(MailboxPair{account.id, picked->name});
            }
        }
        if (mailboxes.empty()) {
            return {"No folder \"" + folderName + "\". Use list_accounts to see folder names.", true};
        }
        candidates = store->fetchLatestMessages(mailboxes, maxCandidates);
    }

    // Junk stays in the list only if it was asked for. The words "junk" and "spam" settle that at
    // once. Otherwise the loop looks for a candidate whose folder has the junk role and the
    // requested name, which covers a junk folder called, say, "Bulk" and asked for by that name.
    bool keepJunk = role == "junk" || role == "spam";
    for (std::size_t i = 0; !keepJunk && i < candidates.size(); ++i) {
        const StoredMessage& candidate = candidates[i];
        try {
            const auto folder = store->fetchFolder(candidate.accountID, candidate.mailbox);
            keepJunk = folder && folder->role == "junk" && CaseFolding::fold(candidate.mailbox) == foldedName;
        } catch (const std::exception&) {
            // A failed lookup skips the candidate.
        }
    }
    // Filtering comes before the cut to the limit, so hidden or read messages don't use up places
    // in the answer.
    std::vector<StoredMessage> messages = visibleMessages(candidates, keepJunk, *store, asUser);
    if (unreadOnly) {
        std::erase_if(messages, [](const StoredMessage& message) { return message.seen; });
    }
    if (messages.size() > static_cast<std::size_t>(limit)) {
        messages.resize(static_cast<std::size_t>(limit));
    }
    logAction(client, "list_mail", "Listed " + plural(messages.size(), "message") + " in " + folderName,
              std::nullopt, false);
    return {notice(1) + jsonText(messageList(messages)), false};
}

// Searches stored mail on a worker and returns the visible hits of the selected accounts. The
// arguments are taken by value because they are still used after the coroutine has been suspended.
Task<MCPToolResult> MailTools::searchMail(AnyJSON arguments, std::string client) const {
    const std::optional<std::string> query = stringArgument(arguments, "query");
    if (!query || GraphemeClusters::trimmingSpaces(*query).empty()) {
        co_return MCPToolResult{"query is required.", true};
    }
    // The character count goes first, so an oversized query is refused without being tokenized.
    // This refusal is thrown, while the other argument errors here are returned as results.
    if (characterCount(*query) > maxSearchCharacters ||
        SearchQuery::tokenize(*query).size() > maxSearchWords) {
        throw std::length_error("a search may hold at most " + std::to_string(maxSearchWords) +
                                " words and " + std::to_string(maxSearchCharacters) + " characters.");
    }
    const std::optional<std::vector<AgentAccount>> selected = resolveAccounts(arguments);
    if (!selected) {
        co_return MCPToolResult{
            "No account " + stringArgument(arguments, "account").value_or("") + " in Tolvex Mail.", true};
    }
    std::set<std::string> accountIDs;
    for (const AgentAccount& account : *selected) {
        accountIDs.insert(account.id);
    }
    // On a worker thread, so that the server answers other calls meanwhile; a search bounds its own work.
    auto search = [store = store, parsed = SearchQuery::parse(*query)] {
        return store->searchMessages(parsed, std::nullopt, maxSearchHits);
    };
    std::vector<StoredMessage> hits;
    try {
        hits = co_await onExecutor(std::move(search));
    } catch (const SearchTooBroadError& refused) {
        co_return MCPToolResult{refused.what(), true};
    }
    std::erase_if(hits,
                  [&](const StoredMessage& message) { return !accountIDs.contains(message.accountID); });
    // Junk is dropped here, unlike in listMail and readMessage, which can keep it.
    std::vector<StoredMessage> messages = visibleMessages(hits, false, *store, asUser);
    const std::int64_t limit = limitArgument(arguments);
    if (messages.size() > static_cast<std::size_t>(limit)) {
        messages.resize(static_cast<std::size_t>(limit));
    }
    logAction(client, "search_mail",
              "Searched for \"" + leadingCharacters(*query, 80) + "\": " + plural(messages.size(), "result"),
              std::nullopt, false);
    std::string text = notice(1) + jsonText(messageList(messages));
    if (!asUser && messages.empty()) {
        text += "\nNo matches in mail stored on this computer. Older mail that was never downloaded can be "
                "searched in the Tolvex Mail app.";
    }
    co_return MCPToolResult{text, false};
}

// Returns one message, or its conversation when include_thread is true and the message has a
// thread id. An unknown id and one from an unlisted account get the same answer, while a hidden
// message gets an explicit refusal that is also logged.
Task<MCPToolResult> MailTools::readMessage(AnyJSON arguments, std::string client) const {
    const std::optional<std::int64_t> id = integerValue(arguments["id"]);
    if (!id) {
        co_return MCPToolResult{"id (a number from list_mail or search_mail) is required.", true};
    }
    std::set<std::string> accountIDs;
    for (const AgentAccount& account : accounts()) {
        accountIDs.insert(account.id);
    }
    const std::vector<StoredMessage> found = store->fetchMessagesByID({*id});
    if (found.empty() || !accountIDs.contains(found.front().accountID)) {
        co_return MCPToolResult{
            "No message with id " + std::to_string(*id) + ". Ids come from list_mail or search_mail.", true};
    }
    const StoredMessage message = found.front();
    const std::string refusal = std::string("That message is not available to agents. ") + hiddenText;
    if (visibleMessages({message}, true, *store, asUser).empty()) {
        logAction(client, "read_message", "Was refused a hidden message (sign-in mail or Trash)",
                  message.accountID, false);
        co_return MCPToolResult{refusal, true};
    }

    std::vector<std::string> blocks;
    if (!(isTrue(arguments, "include_thread") && message.threadID)) {
        const std::optional<StoredBody> body = co_await waitForBody(message);
        // If the body didn't arrive there is no full text to test, and messageText then offers
        // only the headers and the stored preview.
        if (!asUser && body &&
            SignInMail::isSignInMail(message.subject, message.snippet, storedBodyText(*body))) {
            logAction(client, "read_message", "Was refused a hidden message (sign-in mail)",
                      message.accountID, false);
            co_return MCPToolResult{refusal, true};
        }
        blocks.push_back(messageText(message, body, false));
    } else {
        std::vector<StoredMessage> thread = visibleMessages(
            store->fetchThreadMessages(message.accountID, *message.threadID), true, *store, asUser);
        // Oldest first, so the newest messages lie at the end and the cut below can drop from the
        // front. Stability keeps the store's order for equal dates.
        std::stable_sort(thread.begin(), thread.end(),
                         [](const StoredMessage& left, const StoredMessage& right) {
                             return left.date < right.date; // a missing date is earlier than any date
                         });
        const std::size_t count = thread.size();
        // With 20 messages first is 5, so indexes 5 to 19 are shown; with 15 or fewer it is 0.
        const std::size_t first = count > maxConversation ? count - maxConversation : 0;
        // One deadline is shared by the whole conversation. Without it, 15 missing bodies could
        // each wait for the full bodyWait.
        const auto deadline = std::chrono::system_clock::now() +
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(bodyWait));
        if (count > maxConversation) {
            // The 15 is written out in the text and has to change along with maxConversation.
            blocks.push_back("[Conversation of " + std::to_string(count) +
                             " messages; the newest 15 are shown.]");
        }
        for (std::size_t i = first; i < count; ++i) {
            const StoredMessage shown = thread[i];
            std::optional<StoredBody> body;
            if (std::chrono::system_clock::now() < deadline) {
                std::optional<StoredBody> waited = co_await waitForBody(shown);
                body = std::move(waited);
            } else if (shown.id) {
                // After the deadline a body is used only if it is already stored, so later
                // messages can still show their text without a wait.
                body = store->fetchBody(*shown.id);
            }
            // In a conversation a sign-in message is replaced by a placeholder and the others are
            // still shown; a single message is refused outright.
            if (!asUser && body &&
                SignInMail::isSignInMail(shown.subject, shown.snippet, storedBodyText(*body))) {
                blocks.push_back("id: " + std::to_string(shown.id.value_or(0)) +
                                 "\n[Not shown: sign-in mail. " + hiddenText + "]");
            } else {
                // Quoted text is stripped only when several messages are shown together. A lone
                // message keeps its quotes, since what it quotes wouldn't appear elsewhere in the
                // answer.
                blocks.push_back(messageText(shown, body, count > 1));
            }
        }
    }

    std::string summary = "Read \"" + leadingCharacters(message.subject, 80) + "\"";
    if (blocks.size() >= 2) {
        summary += " and its conversation";
    }
    logAction(client, "read_message", summary, message.accountID, false);
    std::string text = notice(2);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            text += "\n\n----------\n\n";
        }
        text += blocks[i];
    }
    co_return MCPToolResult{text, false};
}

// Strips quotes before measuring, so quoted text doesn't count toward maxTextLength. The length is
// in grapheme clusters, which means the cut can't split an accented letter or a joined emoji. The
// note about the cut comes on top of that length.
std::string MailTools::bodyText(const StoredBody& body, bool stripQuotes) {
    std::string text = storedBodyText(body);
    if (stripQuotes) {
        text = QuotedText::split(text).body;
    }
    const std::vector<std::string> clusters = GraphemeClusters::splitTrimmed(text);
    const bool cut = clusters.size() > maxTextLength;
    const std::size_t end = cut ? maxTextLength : clusters.size();
    std::string kept;
    for (std::size_t i = 0; i < end; ++i) {
        kept += clusters[i];
    }
    if (cut) {
        kept += "\n[... cut: the message is longer]";
    }
    return kept;
}

// Writes the header lines, then either the body or a note that it isn't downloaded, with the
// preview if there is one. A message without an id shows as 0, and a missing date drops its line.
std::string MailTools::messageText(const StoredMessage& message, const std::optional<StoredBody>& body,
                                   bool stripQuotes) const {
    std::string text = "id: " + std::to_string(message.id.value_or(0)) + "\n";
    text += "From: " + senderText(message) + "\n";
    if (message.date) {
        text += "Date: " + isoDate(*message.date) + "\n";
    }
    text += "Subject: " + message.subject + "\n";
    text += "Account: " + message.accountID + "   Folder: " + message.mailbox + "   " +
            (message.seen ? "read" : "unread") + (message.flagged ? ", flagged" : "") + "\n";
    if (body) {
        if (!body->attachmentNames.empty()) {
            std::string names;
            // Attachment names are stored one per line and are joined here for a single header
            // line: "a.pdf\nb.png" becomes "a.pdf, b.png".
            for (const char character : body->attachmentNames) {
                names += character == '\n' ? std::string(", ") : std::string(1, character);
            }
            text += "Attachments (not included): " + names + "\n";
        }
        text += "\n" + bodyText(*body, stripQuotes);
        return text;
    }
    text += "\n[The text of this message is not downloaded to this computer yet. ";
    // The advice depends on the engine: if it is running, the wait simply ran out and a retry may
    // succeed; if not, nothing was requested and the app has to be opened first.
    text += engineRunning() ? "Tolvex Mail could not download it in time; try again."
                            : "Open Tolvex Mail so it can download it, then try again.";
    text += "]";
    if (!message.snippet.empty()) {
        text += "\nPreview: " + message.snippet;
    }
    return text;
}

} // namespace tolvex
