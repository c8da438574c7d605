/*
 * Builds the short count text for the message list and tells callers whether that text needs the
 * unread count. Both functions test the search first, then the status, then the kind of the
 * selected mailbox, so a change to that order in one must be made in the other. The unread count
 * is worked out separately from the listed rows and handed back in through ListCounts.
 */
#include "gui/logic/counts_text.h"

namespace tolvex {

namespace {

// `singular` brings its own leading space: 1 with " result" gives "1 result", 0 gives "0 results".
std::string counted(std::size_t number, const std::string& singular) {
    return std::to_string(number) + singular + (number == 1 ? "" : "s");
}

} // namespace

std::string countsText(const ListCounts& counts) {
    if (counts.searching) {
        std::string line = counted(counts.listed, " result");
        if (counts.serverSearchStatus) {
            line += " \u00B7 " + *counts.serverSearchStatus;
        }
        return line;
    }
    // "Error" falls through, so the mailbox counts stay up instead of that word.
    if (!counts.status.empty() && counts.status != "Error") {
        return counts.status;
    }
    // With no folder selected, the text is that of a plain folder.
    const std::string listed = std::to_string(counts.listed);
    const FolderRef::Kind kind =
        counts.selectedFolder ? counts.selectedFolder->kind : FolderRef::Kind::folder;
    switch (kind) {
    case FolderRef::Kind::allInboxes:
        return counted(counts.accounts, " account") + " \u00B7 " + std::to_string(counts.unreadRows) +
               " unread";
    case FolderRef::Kind::flagged:
        return listed + " flagged";
    case FolderRef::Kind::toReply:
        return listed + " waiting on you";
    case FolderRef::Kind::waiting:
        return listed + " without an answer";
    case FolderRef::Kind::folder:
        break;
    }
    // A plain folder with nothing unread gets an empty line, whereas allInboxes still says "0
    // unread".
    return counts.unreadRows == 0 ? std::string() : std::to_string(counts.unreadRows) + " unread";
}

bool showsUnreadRows(const ListCounts& counts) {
    // The same tests as in countsText, negated: either one means its text leaves out `unreadRows`.
    if (counts.searching || (!counts.status.empty() && counts.status != "Error")) {
        return false;
    }
    const FolderRef::Kind kind =
        counts.selectedFolder ? counts.selectedFolder->kind : FolderRef::Kind::folder;
    return kind == FolderRef::Kind::allInboxes || kind == FolderRef::Kind::folder;
}

std::size_t unreadRowCount(std::span<const StoredMessage> rows,
                           const std::map<std::int64_t, Conversation>& conversations) {
    std::size_t unread = 0;
    for (const StoredMessage& row : rows) {
        // A row without an id can't be looked up, so it falls back to its own flag. A seen row
        // whose conversation has unread mail counts as one.
        const auto conversation = row.id ? conversations.find(*row.id) : conversations.end();
        const bool drawnUnread =
            conversation != conversations.end() ? conversation->second.hasUnread : !row.seen;
        unread += drawnUnread ? 1 : 0;
    }
    return unread;
}

} // namespace tolvex
