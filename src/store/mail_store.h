// The one handle on the mail database of a process. It owns a single encrypted connection; every
// operation is one read or one write transaction on it, blocks its caller until the transaction ends,
// and throws the database's error (SQLite::Exception) or a RowDecodingError unchanged after rolling the
// transaction back. Operations may be called from any thread; they run one at a time and never nest.
// Share the handle by reference (std::shared_ptr); the connection closes with the last one.
//
// Each group of operations lives in its own mail_store_<concern>.cpp; add new groups the same way.
#pragma once

#include "store/bytes.h"
#include "store/conversation.h"
#include "store/flag_state.h"
#include "store/mail_category.h"
#include "store/mailbox_pair.h"
#include "store/stored_body.h"
#include "store/stored_folder.h"
#include "store/stored_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {

class DatabaseQueue;
class SQLConnection;

class MailStore {
public:
    // --- Opening (mail_store.cpp) ---

    // Opens (creating a missing file), configures and migrates the database at `path` with a raw 32-byte
    // key. Throws std::invalid_argument for a key of another length (before touching the file), and the
    // error of the first step that fails otherwise: a wrong key gives the database's "file is not a
    // database" error and leaves the file as it was.
    MailStore(const std::string& path, const Bytes& key);
    ~MailStore();
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    // 32 bytes from the secure random source. Throws std::runtime_error when the source fails.
    static Bytes generateKey();

    // --- Folders (mail_store_folders.cpp) ---

    // Inserts unknown folders; for known ones refreshes only role and selectable.
    void saveFolders(const std::vector<StoredFolder>& folders);
    // Removes the account's folders not named in `keep`, with their messages; returns the removed names.
    std::vector<std::string> pruneFolders(const std::string& accountID, const std::set<std::string>& keep);
    // The account's folders by name (byte order).
    std::vector<StoredFolder> fetchFolders(const std::string& accountID);
    std::optional<StoredFolder> fetchFolder(const std::string& accountID, const std::string& name);
    // Writes every column over the row with the record's id. Throws FolderNotFoundError when the id is
    // absent or no row has it.
    void updateFolder(const StoredFolder& folder);
    // After a UIDVALIDITY change: drops the mailbox's messages and queued changes, unlinks server
    // drafts there and empties the folder's sync state.
    void resetMailbox(const std::string& accountID, const std::string& name);
    void setUIDValidity(const std::string& accountID, const std::string& name, std::int64_t uidValidity);
    void clearHighestModSeq(const std::string& accountID, const std::string& name);

    // --- Messages of one mailbox (mail_store_messages.cpp) ---

    // All UIDs, hidden rows included.
    std::set<std::int64_t> fetchUIDs(const std::string& accountID, const std::string& mailbox);
    // Visible rows, newest first (date, then uid, descending), at most `limit`.
    std::vector<StoredMessage> fetchMessages(const std::string& accountID, const std::string& mailbox,
                                             std::int64_t limit);
    // The row with that UID, hidden or not.
    std::optional<StoredMessage> fetchMessageByUID(const std::string& accountID, const std::string& mailbox,
                                                   std::int64_t uid);
    // Unseen visible rows.
    std::int64_t countUnread(const std::string& accountID, const std::string& mailbox);
    // Applies server flags; returns the number of rows whose flags differed.
    std::int64_t updateFlags(const std::string& accountID, const std::string& mailbox,
                             const std::vector<FlagState>& states);
    // Deletes rows by UID (hidden ones too), 5000 UIDs per statement; returns the rows deleted.
    std::int64_t deleteMessages(const std::string& accountID, const std::string& mailbox,
                                const std::vector<std::int64_t>& uids);
    void setSnippet(std::int64_t messageRowID, const std::string& snippet);

    // --- Bodies (mail_store_bodies.cpp) ---

    // Stores the body (overwriting an older one of the message) and sets the message's hasAttachment.
    void saveBody(const StoredBody& body);
    std::optional<StoredBody> fetchBody(std::int64_t messageRowID);

    // --- Threads and message saving (mail_store_threads.cpp) ---

    // Upserts a batch of messages and threads each one. A re-saved message keeps its id and
    // hiddenByChange, and keeps its stored snippet, hasAttachment and senderVerified where the new record
    // leaves them empty or absent.
    void saveMessages(const std::vector<StoredMessage>& messages);

    // The references of an In-Reply-To or References value, in order, duplicates kept.
    static std::vector<std::string> parseReferences(const std::optional<std::string>& value);

    // --- Conversation lists and thread messages (mail_store_conversations.cpp) ---

    // One entry per thread over the listed mailboxes, newest first, at most `limit`; hidden rows left out.
    std::vector<Conversation> fetchConversations(const std::vector<MailboxPair>& mailboxes,
                                                 std::optional<MailCategory> category, std::int64_t limit);
    // Visible messages of a thread, oldest first, one per Message-ID.
    std::vector<StoredMessage> fetchThreadMessages(const std::string& accountID, const std::string& threadID);
    std::vector<StoredMessage> fetchThreadMessagesInMailbox(const std::string& accountID,
                                                            const std::string& threadID,
                                                            const std::string& mailbox);
    // Names of the account's drafts, trash and junk folders.
    std::set<std::string> fetchExcludedMailboxes(const std::string& accountID);
    // As fetchThreadMessages without the messages in `excluded` (computed when none is given).
    std::vector<StoredMessage>
    fetchThreadMessagesExcluding(const std::string& accountID, const std::string& threadID,
                                 const std::optional<std::set<std::string>>& excluded);

    // --- Work inside a transaction the caller opened (migrations) ---

    static void assignThreads(SQLConnection& connection, const std::vector<std::int64_t>& rowIDs);
    static void fillThreads(SQLConnection& connection);
    static void fillMessageRefs(SQLConnection& connection);
    static void fillCategories(SQLConnection& connection);

private:
    std::unique_ptr<DatabaseQueue> dbQueue;
};

} // namespace tolvex
