// The one handle on the mail database of a process. It owns a single encrypted connection; every
// operation is one read or one write transaction on it, blocks its caller until the transaction ends,
// and throws the database's error (SQLite::Exception) or a RowDecodingError unchanged after rolling the
// transaction back. Operations may be called from any thread; they run one at a time and never nest.
// Share the handle by reference (std::shared_ptr); the connection closes with the last one.
//
// Each group of operations lives in its own mail_store_<concern>.cpp; add new groups the same way.
#pragma once

#include "store/records/body_with_snippet.h"
#include "store/records/bytes.h"
#include "store/records/conversation.h"
#include "store/records/flag_state.h"
#include "store/records/mail_category.h"
#include "store/records/mailbox_pair.h"
#include "store/records/stored_body.h"
#include "store/records/stored_folder.h"
#include "store/records/stored_message.h"

#include "store/flagged_tally.h"
#include "store/records/agent_action.h"
#include "store/records/network_destination.h"
#include "store/records/network_event.h"
#include "store/records/sender_logo.h"
#include "store/records/signature_record.h"
#include "store/records/timestamp.h"
#include "store/text/mail_template.h"
#include "store/to_reply_judgements.h"
#include "store/unread_tally.h"

#include "store/records/draft_record.h"
#include "store/records/outgoing_record.h"
#include "store/records/pending_change.h"
#include "store/records/snooze_record.h"

#include "store/records/address_suggestion.h"
#include "store/records/contact_address.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvex {

class DatabaseQueue;
class NewestThreadMessage;
class WriteJournal;
class SQLConnection;
class TrigramSample;
class WALCheckpointer;
struct SearchQuery;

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

    // The damage met while the store runs: a checkpoint refused to copy its damaged write-ahead log into
    // the database. From then on every write throws DamagedStoreError with this text, which names the log;
    // reads go on. Absent while the store is sound.
    std::optional<std::string> damage() const;
    // Calls `observer` once with that text: on the thread that finds the damage (any thread, perhaps
    // inside a store operation: it must not call the store), or at once when it was found before.
    void onDamage(std::function<void(const std::string&)> observer);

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
    // The UIDs from `lowest` to `highest`, both included, hidden rows included.
    std::set<std::int64_t> fetchUIDs(const std::string& accountID, const std::string& mailbox,
                                     std::int64_t lowest, std::int64_t highest);
    // Visible rows, newest first (date, then uid, descending), at most `limit`.
    std::vector<StoredMessage> fetchMessages(const std::string& accountID, const std::string& mailbox,
                                             std::int64_t limit);
    // The row with that UID, hidden or not.
    std::optional<StoredMessage> fetchMessageByUID(const std::string& accountID, const std::string& mailbox,
                                                   std::int64_t uid);
    // The rows with these UIDs, hidden or not, by UID; a UID without a row is absent.
    std::map<std::int64_t, StoredMessage> fetchMessagesByUID(const std::string& accountID,
                                                             const std::string& mailbox,
                                                             const std::vector<std::int64_t>& uids);
    // Unseen visible rows.
    std::int64_t countUnread(const std::string& accountID, const std::string& mailbox);
    // Differs from an earlier value whenever rows were written since, by this store or by another
    // connection to the same file; equal values mean the same data.
    std::pair<std::int64_t, std::int64_t> changeStamp();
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
    // The body, its message's snippet and sender verification in one write.
    void saveBody(const StoredBody& body, const std::string& snippet, bool senderVerified);
    // Each body as saveBody(body, snippet, senderVerified) stores it, all in one write; a body that
    // cannot be stored (its message gone, say) is rolled back alone. Each body's failure, null where it
    // was stored. Throws, storing nothing, when the write itself fails.
    std::vector<std::exception_ptr> saveBodies(const std::vector<BodyWithSnippet>& bodies);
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
    // The conversations that follow `last`, the last of a list fetchConversations gave (the newest
    // conversations down to it), at most `limit`: the list's next page as a longer fetch would give it.
    // `isListed` tells a listed conversation by its key (listedThreadKey), so that their older messages
    // are not listed again.
    using ListedThread = std::function<bool(const std::string& threadKey)>;
    std::vector<Conversation> fetchConversationsAfter(const std::vector<MailboxPair>& mailboxes,
                                                      std::optional<MailCategory> category,
                                                      const StoredMessage& last, const ListedThread& isListed,
                                                      std::int64_t limit);
    // The conversations of these latest rows read again (their counts and marks), in the given order;
    // a row that is gone or hidden is left out.
    std::vector<Conversation> fetchConversationsOf(const std::vector<MailboxPair>& mailboxes,
                                                   std::optional<MailCategory> category,
                                                   const std::vector<std::int64_t>& latestIDs);
    // The key fetchConversationsAfter knows a listed conversation by.
    static std::string listedThreadKey(const StoredMessage& latest);
    // Visible messages of a thread, oldest first, one per Message-ID.
    std::vector<StoredMessage> fetchThreadMessages(const std::string& accountID, const std::string& threadID);
    std::vector<StoredMessage> fetchThreadMessagesInMailbox(const std::string& accountID,
                                                            const std::string& threadID,
                                                            const std::string& mailbox);
    // The ids of the visible messages of each of the threads in the mailbox, by thread id, in one read;
    // a thread with none there is left out.
    std::map<std::string, std::vector<std::int64_t>>
    fetchThreadRowIDsInMailbox(const std::string& accountID, const std::set<std::string>& threadIDs,
                               const std::string& mailbox);
    // Names of the account's drafts, trash and junk folders.
    std::set<std::string> fetchExcludedMailboxes(const std::string& accountID);
    // As fetchThreadMessages without the messages in `excluded` (computed when none is given).
    std::vector<StoredMessage>
    fetchThreadMessagesExcluding(const std::string& accountID, const std::string& threadID,
                                 const std::optional<std::set<std::string>>& excluded);

    // --- Templates and signatures (mail_store_templates.cpp) ---

    // Every template, by name in the user's language, ignoring case.
    std::vector<MailTemplate> fetchTemplates();
    // Removes the other templates of the same name (ASCII letters folded), then updates the template's
    // row, or inserts it (under its own id when it has one). Returns it with its id.
    MailTemplate saveTemplate(const MailTemplate& mailTemplate);
    // True when a row was deleted.
    bool deleteTemplate(std::int64_t id);
    std::optional<std::string> fetchSignature(const std::string& accountID);
    // Stores the text as given; a text of only white space and line breaks deletes the signature.
    void saveSignature(const std::string& accountID, const std::string& text);

    // --- Network ledger (mail_store_ledger.cpp) ---

    static constexpr std::chrono::seconds networkEventRetention{2'592'000};

    // Inserts the event, then drops every event older than the retention (the new one too).
    void logNetworkEvent(const NetworkEvent& event);
    // Newest first (time, then id, descending), at most `limit`.
    std::vector<NetworkEvent> fetchNetworkEvents(std::int64_t limit);
    // One line per host, the most recently seen host first.
    std::vector<NetworkDestination> fetchNetworkDestinations();

    // --- Sender logos (mail_store_logos.cpp) ---

    // Inserts the logo or overwrites the cached one of its domain.
    void saveSenderLogo(const SenderLogo& logo);
    // The logos checked at or after `since`, in no particular order.
    std::vector<SenderLogo> fetchSenderLogos(Timestamp since);
    void clearSenderLogos();
    // A row id that names no message changes nothing.
    void setSenderVerified(std::int64_t id, bool verified);

    // --- Remote-image senders (mail_store_image_senders.cpp) ---
    // Addresses are lower-cased (full Unicode mapping) and otherwise taken as they are.

    // Adds the address, or renews its time when it is on the list.
    void addImageSender(const std::string& address);
    void removeImageSender(const std::string& address);
    bool isImageSender(const std::string& address);
    // Every address on the list, in byte order.
    std::vector<std::string> fetchImageSenders();

    // --- Agent log, body requests and change polling (mail_store_agent_log.cpp) ---

    static constexpr std::chrono::seconds agentActionRetention{2'592'000};

    // Inserts the action, then drops every action older than the retention (the new one too).
    void logAgentAction(const AgentAction& action);
    // Newest first (by id), at most `limit`.
    std::vector<AgentAction> fetchAgentActions(std::int64_t limit);
    void clearAgentActions();
    // Asks for a message's body; a pending request keeps its time. Throws the foreign-key error when
    // no message has that row id.
    void requestBody(std::int64_t messageRowID);
    // Drops the requests older than `maxAge` seconds, then returns the others' row ids, oldest request
    // first. Throws std::invalid_argument for a NaN age.
    std::vector<std::int64_t> fetchBodyRequests(double maxAge);
    void deleteBodyRequest(std::int64_t messageRowID);
    // Changes when another connection (another process) has committed a write, never for this handle's
    // own writes; 0 when the database gives no value.
    std::int64_t readDataVersion();

    // --- Search (mail_store_search.cpp; the language is SearchQuery) ---

    // Visible messages of every folder matching the query (free words by full-text prefix match over
    // the message or the body index), newest first, dateless last, at most `limit`; all accounts when
    // none is given. An empty query, or free words without any full-text term, give an empty list.
    // A search whose words are in many messages and together in few of the newest ones, so that it would
    // read more of the index than `work` row ids (or run for more than 0.4 s), throws
    // SearchTooBroadError instead of giving part of its matches.
    static constexpr std::int64_t searchWork = 600'000;
    std::vector<StoredMessage> searchMessages(const SearchQuery& query,
                                              const std::optional<std::string>& accountID, std::int64_t limit,
                                              std::int64_t work = searchWork);
    std::vector<StoredMessage> searchMessagesMatching(const std::string& line,
                                                      const std::optional<std::string>& accountID,
                                                      std::int64_t limit);

    // --- Keyword search for the assistant (mail_store_keyword_search.cpp) ---

    // The words of a question worth searching for: lower-cased, cut at every character that is no
    // letter, mark or digit, without stop words, pieces under two characters and repeats.
    static std::vector<std::string> questionKeywords(const std::string& question);
    // Visible messages of the accounts matching any keyword as a whole term, best bm25 score first
    // (a match in the message's own fields counts twice a body match), one per Message-ID and account,
    // at most `limit`.
    std::vector<StoredMessage> searchByKeywords(const std::string& question,
                                                const std::vector<std::string>& accountIDs,
                                                std::int64_t limit);

    // --- Cross-account queries and account removal (mail_store_accounts.cpp) ---

    // Visible messages of all the mailboxes together, newest first (date, then uid, descending).
    std::vector<StoredMessage> fetchLatestMessages(const std::vector<MailboxPair>& mailboxes,
                                                   std::int64_t limit);
    // The visible rows with these ids, in no particular order.
    std::vector<StoredMessage> fetchMessagesByID(const std::vector<std::int64_t>& ids);
    // The ids of the list that have a stored body, hidden rows included.
    std::set<std::int64_t> fetchIDsWithBody(const std::vector<std::int64_t>& ids);
    // Visible flagged messages of every account and folder, newest first, at most `limit`.
    std::vector<StoredMessage> fetchFlaggedMessages(std::int64_t limit);
    std::int64_t countFlaggedMessages();
    // The same count, looking again only at the rows written since `tally` was made; leaves this count's
    // tally in `tally`.
    std::int64_t countFlaggedMessages(FlaggedTally& tally);
    // Deletes every row of the account from every table keyed by account, with its messages' bodies,
    // references, body requests and full-text entries, all or nothing. Rows not tied to an account
    // (contacts, templates, image senders, sender categories, logos) stay.
    void deleteAccountData(const std::string& accountID);

    // --- Categories, counts and the to-reply list (mail_store_categories.cpp) ---
    // Reply dismissals hide a conversation from the to-reply and waiting lists only while the message
    // dismissed at is still its newest.

    // Unread visible conversations per category (a message without a thread counts by itself);
    // categories without any are absent.
    std::map<MailCategory, std::int64_t> countUnreadByCategory(const std::vector<MailboxPair>& mailboxes);
    // The same counts, looking again only at the rows written since `tally` was made; leaves this count's
    // tally in `tally`.
    std::map<MailCategory, std::int64_t> countUnreadByCategory(const std::vector<MailboxPair>& mailboxes,
                                                               UnreadTally& tally);
    // The categories with at least one visible message in the mailboxes.
    std::set<MailCategory> fetchNonEmptyCategories(const std::vector<MailboxPair>& mailboxes);
    // Files every message of the uid range (both ends included, hidden rows too) after the server's
    // tabs: a uid in several tabs takes the first category in declaration order, one in none becomes
    // primary. Senders with a chosen category keep it. Returns the messages whose category changed.
    std::int64_t applyServerTabs(const std::string& accountID, const std::string& mailbox,
                                 std::int64_t lowestUID, std::int64_t highestUID,
                                 const std::map<MailCategory, std::set<std::int64_t>>& tabs);
    // Keeps the choice under the lower-cased address and re-files all of that sender's mail.
    void setSenderCategory(const std::string& address, MailCategory category);
    // Nothing when no choice is stored or its text is no category.
    std::optional<MailCategory> fetchSenderCategory(const std::string& address);
    // Every stored choice by lower-cased address, leaving out texts that are no category.
    std::map<std::string, MailCategory> fetchSenderCategories();
    void dismissReply(const std::string& accountID, const std::string& threadID,
                      std::int64_t lastMessageRowID);
    // True only when the thread was dismissed at exactly this message.
    bool isReplyDismissed(const std::string& accountID, const std::string& threadID,
                          std::int64_t messageRowID);
    // Primary conversations, newest first, whose latest message is dated at or after `windowStart` and
    // whose newest thread message outside drafts, trash and junk came from someone else, is not
    // dismissed and reads as a request. One read.
    std::vector<Conversation> fetchToReplyConversations(const std::vector<MailboxPair>& mailboxes,
                                                        const std::vector<std::string>& ownAddresses,
                                                        Timestamp windowStart);
    // The same list, judging again only the threads with rows written since `judgements` were made and
    // taking the rest from them; leaves this read's judgements in `judgements`.
    std::vector<Conversation> fetchToReplyConversations(const std::vector<MailboxPair>& mailboxes,
                                                        const std::vector<std::string>& ownAddresses,
                                                        Timestamp windowStart, ToReplyJudgements& judgements);

    // --- Contacts and address suggestions (mail_store_contacts.cpp) ---

    // Records every recipient with an at sign (trimmed, lower-cased): one more use, the time now and the
    // name when one is given. All or nothing.
    void recordContacts(const std::vector<ContactAddress>& contacts);
    // Contacts and senders of primary mail outside junk and trash whose address or name holds the
    // trimmed query: prefix matches (address or a name word) first, then by score, then by address;
    // at most `limit`. An empty query gives nothing.
    std::vector<AddressSuggestion>
    suggestAddresses(const std::string& query, const std::vector<std::string>& excluded, std::int64_t limit);

    // --- Waiting list (mail_store_waiting.cpp) ---

    // Conversations of the folders (newest 500 considered) whose newest thread message outside drafts,
    // trash and junk is the user's own, at least `interval` seconds and at most 30 days old, and not
    // dismissed. One read. Throws std::invalid_argument for a NaN interval.
    std::vector<Conversation> fetchWaitingConversations(const std::vector<MailboxPair>& folders,
                                                        const std::vector<std::string>& ownAddresses,
                                                        Timestamp now, double interval);

    // --- Queue of server changes (mail_store_pending_changes.cpp) ---
    // The store keeps the queue in step with the local rows; when to send, retry or give up is the
    // caller's decision. UID lists are bound in slices, so folder-wide changes of any size work.

    // Inserts the change (its id, if any, is ignored) and applies it to the mailbox's rows with its
    // UIDs: seen or flagged set, or the rows hidden by the new id. Returns the change as stored.
    PendingChange enqueueChange(const PendingChange& change);
    // Removes a queued move not marked as being sent and shows its rows again. False, changing
    // nothing, for another kind, a marked move or an id without a row.
    bool cancelChange(std::int64_t id);
    // Marks the change as being sent. False when it has no id or its row is gone: do not send it then.
    bool claimChange(const PendingChange& change);
    // Clears the being-sent mark.
    void releaseChange(const PendingChange& change);
    // Changes with notBefore at or before `now`, marked or not, oldest first.
    std::vector<PendingChange> fetchDueChanges(const std::string& accountID, Timestamp now);
    std::vector<PendingChange> fetchPendingChanges(const std::string& accountID);
    // After the server applied it: deletes the change and the rows a move or expunge hid.
    void completeChange(const PendingChange& change);
    // Giving up deletes the change and shows its rows again (flags stay as set); otherwise counts the
    // attempt, keeps the error text and clears the mark.
    void failChange(const PendingChange& change, const std::string& error, bool giveUp);
    // Applies every queued change of the mailbox to its rows again, as enqueueChange did (for rows stored
    // after the change was queued).
    void applyPendingChanges(const std::string& accountID, const std::string& mailbox);
    // UIDs of the mailbox that queued flag changes still name.
    std::set<std::int64_t> fetchPendingUIDs(const std::string& accountID, const std::string& mailbox);

    // --- Outbox (mail_store_outbox.cpp) ---
    // A queued message can be taken back until a claim marks it as sending; a claimed message belongs
    // to its claimer until deleted, retried or moved to drafts.

    // Queues a message, deleting the draft `draftID` (if any) in the same transaction.
    OutgoingRecord enqueueOutgoing(const std::string& accountID, const Bytes& payload, Timestamp notBefore,
                                   std::optional<std::int64_t> draftID);
    // Deletes and returns a queued message; nothing when it is being sent or gone.
    std::optional<OutgoingRecord> cancelOutgoing(std::int64_t id);
    // Undo send: turns a queued message into a new draft with the given note, in one transaction, so
    // the message is never lost between the two. Nothing when it is being sent or gone.
    std::optional<DraftRecord> cancelOutgoingToDrafts(std::int64_t id,
                                                      const std::optional<std::string>& note);
    // Both states, oldest first.
    std::vector<OutgoingRecord> fetchOutgoing(const std::string& accountID);
    // Marks the queued messages with notBefore at or before `now` as sending and returns them, oldest
    // first. Claims of several processes never return the same message.
    std::vector<OutgoingRecord> claimDueOutgoing(const std::string& accountID, Timestamp now);
    // Messages left in sending (for instance by a process that ended), in no particular order.
    std::vector<OutgoingRecord> fetchSendingOutgoing(const std::string& accountID);
    void deleteOutgoing(std::int64_t id);
    // Queues the message again (whatever its state) with one more attempt, the error and a new time.
    void retryOutgoing(std::int64_t id, const std::string& lastError, Timestamp notBefore);
    // Turns a message in either state into a new draft with the note; nothing when the id has no row.
    std::optional<DraftRecord> moveOutgoingToDrafts(std::int64_t id, const std::string& note);

    // --- Drafts (mail_store_drafts.cpp) ---

    // Without an id inserts the draft. With one replaces only the stored draft's payload and time
    // (account, note and server link stay); returns the argument unchanged when that draft is gone.
    DraftRecord saveDraft(const DraftRecord& draft);
    std::optional<DraftRecord> fetchDraft(std::int64_t id);
    // Latest saved first.
    std::vector<DraftRecord> fetchDrafts(const std::string& accountID);
    void deleteDraft(std::int64_t id);
    // Also drops the server link.
    void moveDraftToAccount(std::int64_t id, const std::string& accountID);
    // Absent values are written as NULL: passing neither clears the link.
    void setDraftServerCopy(std::int64_t id, const std::optional<std::string>& serverFolder,
                            std::optional<std::int64_t> serverUID);
    // One of the drafts with that server copy, if any.
    std::optional<DraftRecord> fetchDraftByServerCopy(const std::string& accountID,
                                                      const std::string& serverFolder,
                                                      std::int64_t serverUID);

    // --- Snoozes (mail_store_snoozes.cpp) ---

    // Inserts each record, or overwrites mailbox, wake time and creation time of its message's row.
    void saveSnoozes(const std::vector<SnoozeRecord>& records);
    // Rows with `until` at or before `now`, earliest first.
    std::vector<SnoozeRecord> fetchDueSnoozes(const std::string& accountID, Timestamp now);
    // Earliest first.
    std::vector<SnoozeRecord> fetchSnoozes(const std::string& accountID);
    // Returns the rows deleted; Message-IDs compare exactly.
    std::int64_t deleteSnoozes(const std::string& accountID, const std::vector<std::string>& messageIDs);

    // --- Work inside a transaction the caller opened (migrations) ---

    static void assignThreads(SQLConnection& connection, const std::vector<std::int64_t>& rowIDs);
    static void fillThreads(SQLConnection& connection);
    static void fillMessageRefs(SQLConnection& connection);
    static void fillCategories(SQLConnection& connection);

private:
    // Whether a conversation, known by its latest row's id, account, thread and date, is read and kept.
    using LatestFilter =
        std::function<bool(std::int64_t latestID, const std::string& accountID,
                           const std::optional<std::string>& threadID, const std::optional<Timestamp>& date)>;
    // A kept conversation as an earlier read gave it, by its latest row's id; null to read it now.
    using KnownConversation = std::function<const Conversation*(std::int64_t latestID)>;
    // fetchConversations inside a read the caller opened; with `keep`, of the newest `limit` only those it
    // accepts, the others left unread; with `known`, those it knows are not read again.
    static std::vector<Conversation> readConversations(SQLConnection& db,
                                                       const std::vector<MailboxPair>& mailboxes,
                                                       std::optional<MailCategory> category,
                                                       std::int64_t limit, const LatestFilter& keep = {},
                                                       const KnownConversation& known = {});
    // The latest rows of the newest `limit` conversations, newest first: the first step of
    // readConversations.
    // With `after`, the conversations that follow that row in the list's order and are not listed by
    // `isListed`.
    static std::vector<LatestRow> readNewest(SQLConnection& db, const std::vector<MailboxPair>& mailboxes,
                                             std::optional<MailCategory> category, std::int64_t limit,
                                             const LatestRow* after = nullptr,
                                             const ListedThread* isListed = nullptr);
    // The rest of it, for those latest rows.
    static std::vector<Conversation> readListed(SQLConnection& db, const std::vector<MailboxPair>& mailboxes,
                                                std::optional<MailCategory> category,
                                                std::vector<LatestRow> newest, const LatestFilter& keep,
                                                const KnownConversation& known);

    // Drops the judgements that rows written since they were made may have changed, inside a read, and
    // gives the newest conversations' latest rows as those writes left them; nothing (and no judgements
    // kept) when that cannot be told.
    std::optional<std::vector<LatestRow>> followWrites(SQLConnection& db, ToReplyJudgements& earlier,
                                                       const ToReplyJudgements& now,
                                                       NewestThreadMessage& newestThreadMessage,
                                                       std::int64_t limit);

    // The senders of the newest rows, by which a sender search picks the pieces it asks the trigram table
    // for, and the rows there were when they were sampled; used only inside the queue's reads
    // (mail_store_search.cpp).
    std::unique_ptr<TrigramSample> senderSample;
    std::int64_t senderSampleRows = 0;
    // Declared before the queue: the connection it hooks closes first.
    std::unique_ptr<WriteJournal> journal;
    std::unique_ptr<DatabaseQueue> dbQueue;
    // Declared after the queue: it goes first, while the connection it watches is still open.
    std::unique_ptr<WALCheckpointer> checkpointer;
};

} // namespace tolvex
