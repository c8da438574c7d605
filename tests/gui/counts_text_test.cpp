// The grey counts line of the message list, from what the model holds.
#include "gui/logic/counts_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

// Fills the counts of a list that is not a search. The listed and unread numbers are separate
// because the folder decides which of them the line uses; the account count matters to the
// all-inboxes line.
ListCounts browsing(std::optional<FolderRef> folder, std::size_t listed, std::size_t unread,
                    std::size_t accounts = 2) {
    ListCounts counts;
    counts.selectedFolder = std::move(folder);
    counts.listed = listed;
    counts.unreadRows = unread;
    counts.accounts = accounts;
    return counts;
}

// Builds on all inboxes with two accounts, which alone would read "2 accounts · 0 unread". The
// result line therefore has to win over the folder's line.
ListCounts searching(std::size_t listed, std::optional<std::string> server, std::string status = {}) {
    ListCounts counts = browsing(FolderRef::allInboxes(), listed, 0);
    counts.searching = true;
    counts.serverSearchStatus = std::move(server);
    counts.status = std::move(status);
    return counts;
}

// Takes the counts by value, so the caller's builder result is changed as a copy.
ListCounts withStatus(ListCounts counts, std::string status) {
    counts.status = std::move(status);
    return counts;
}

// A search comes first and ignores the status; next a status replaces the counts, unless it is
// exactly "Error"; last comes the folder. Flagged, to reply and waiting give the listed number,
// while an account folder or no selection gives the unread number and an empty line at zero. All
// inboxes keeps its "0 unread".
TEST(CountsText, ByMailboxSearchAndStatus) {
    const FolderRef inbox = FolderRef::folder("ann@example.org", "INBOX");
    const struct {
        const char* what;
        ListCounts counts;
        std::string line;
    } cases[] = {
        {"one result", searching(1, std::nullopt), "1 result"},
        {"no result", searching(0, std::nullopt), "0 results"},
        {"several", searching(12, std::nullopt), "12 results"},
        {"server status after a dot", searching(3, "Searching servers\u2026"),
         "3 results \u00B7 Searching servers\u2026"},
        {"a search ignores the status", searching(2, std::nullopt, "Moved 2 messages"), "2 results"},
        {"all inboxes, one account, nothing unread", browsing(FolderRef::allInboxes(), 4, 0, 1),
         "1 account \u00B7 0 unread"},
        {"all inboxes, two accounts", browsing(FolderRef::allInboxes(), 9, 3, 2),
         "2 accounts \u00B7 3 unread"},
        {"no account yet", browsing(FolderRef::allInboxes(), 0, 0, 0), "0 accounts \u00B7 0 unread"},
        {"flagged", browsing(FolderRef::flagged(), 1, 1), "1 flagged"},
        {"to reply", browsing(FolderRef::toReply(), 5, 2), "5 waiting on you"},
        {"waiting", browsing(FolderRef::waiting(), 0, 0), "0 without an answer"},
        {"account folder, nothing unread", browsing(inbox, 7, 0), ""},
        {"account folder, unread", browsing(inbox, 7, 2), "2 unread"},
        {"nothing selected, unread", browsing(std::nullopt, 3, 1), "1 unread"},
        {"nothing selected, all read", browsing(std::nullopt, 3, 0), ""},
        {"a status replaces the counts", withStatus(browsing(inbox, 7, 2), "Code copied"), "Code copied"},
        {"\"Error\" is never shown", withStatus(browsing(inbox, 7, 2), "Error"), "2 unread"},
        {"an error-like status is shown", withStatus(browsing(FolderRef::flagged(), 1, 0), "Error: x"),
         "Error: x"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(countsText(entry.counts), entry.line) << entry.what;
        // The unread rows are counted only for the lines that give them.
        ListCounts other = entry.counts;
        // Five more unread rows change the line just where it depends on them: "2 unread" becomes
        // "7 unread", and "1 flagged" stays. An empty line for a read folder would become "5
        // unread", so showsUnreadRows must be true there too.
        other.unreadRows = entry.counts.unreadRows + 5;
        EXPECT_EQ(showsUnreadRows(entry.counts), countsText(other) != entry.line) << entry.what;
    }
}

// The id is optional because a row without one cannot be looked up among the conversations and has
// to count by its own seen flag.
StoredMessage row(std::optional<std::int64_t> id, bool seen) {
    StoredMessage message;
    message.id = id;
    message.seen = seen;
    return message;
}

Conversation thread(bool hasUnread) {
    Conversation conversation;
    conversation.hasUnread = hasUnread;
    return conversation;
}

TEST(CountsText, UnreadRowsAreTheRowsDrawnUnread) {
    // A row with a conversation counts by the thread, whatever its latest message says.
    const std::vector<StoredMessage> rows = {row(1, true), row(2, false), row(3, false), row(4, true),
                                             row(std::nullopt, false)};
    const std::map<std::int64_t, Conversation> conversations = {
        {1, thread(true)}, {2, thread(false)}, {4, thread(true)}};
    // 1 and 4: thread unread although the row is seen; 2: thread read although the row is unseen; 3: no
    // thread, unseen; the row without id: unseen.
    EXPECT_EQ(unreadRowCount(rows, conversations), 4U);
    // With no conversations each row falls back to its own seen flag: 2, 3 and the row without id
    // are unseen, which makes 3.
    EXPECT_EQ(unreadRowCount(rows, {}), 3U);
    // Conversations add nothing by themselves; the count goes over the rows.
    EXPECT_EQ(unreadRowCount({}, conversations), 0U);
}

} // namespace
} // namespace tolvex
