// The sync engine of one mail account. It owns the account's IMAP session and optional SMTP transport,
// works on the shared mail store and keeps the little state that must survive between operations.
//
// Every operation is a blocking call: callers run it on the shared worker pool (onExecutor), never on the
// main thread. Several operations of one syncer may run at the same time on different workers. The few
// fields are guarded by a mutex held only briefly, never across a server call. All server work passes
// through the first-come-first-served session lock (`exclusive`), so one sequence of select and folder
// operations runs on the session at a time, while store-only work never waits behind a sync. The lock is
// not re-entrant: a body holding it calls the *Locked operations and `selectVerified`, never `sync`.
//
// Destruction releases the session and the transport without closing the session.
#pragma once

#include "content/mail_address.h"
#include "content/outgoing_message.h"
#include "platform/async/async_stream.h"
#include "platform/async/fifo_lock.h"
#include "platform/async/task.h"
#include "privacy/mail_html_pipeline.h"
#include "store/records/body_with_snippet.h"
#include "store/records/bytes.h"
#include "store/records/pending_change.h"
#include "store/records/stored_body.h"
#include "store/records/stored_folder.h"
#include "store/records/stored_message.h"
#include "store/records/timestamp.h"
#include "sync/mail_action.h"
#include "sync/outbox_result.h"
#include "sync/send_result.h"
#include "sync/send_ticket.h"
#include "sync/session/folder_role.h"
#include "sync/session/folder_status.h"
#include "sync/session/imap_session.h"
#include "sync/session/remote_header.h"
#include "sync/session/smtp_transport.h"
#include "sync/undo_ticket.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tolvex {

class MailStore;
class RunLoop;

class AccountSyncer : public std::enable_shared_from_this<AccountSyncer> {
public:
    // What one folder sync did.
    struct FolderReport {
        // How flags and deletions were checked.
        enum class Check {
            // The server's complete flag listing of the stored UIDs was compared.
            full,
            // Only what changed since the stored modification sequence was considered.
            changedSince,
            // The server reported no change and nothing was asked.
            unchanged,
        };

        std::string folder{};
        std::int64_t added = 0;
        std::int64_t flagChanges = 0;
        std::int64_t deleted = 0;
        // The folder was started over because its UIDVALIDITY changed.
        bool wasReset = false;
        Check check = Check::full;
        std::vector<std::int64_t> addedUIDs{};
        // The folder's first sync, or the first after a reset.
        bool isInitial = false;
        // Messages re-filed by the server's category tabs.
        std::int64_t retabbed = 0;

        bool operator==(const FolderReport&) const = default;
    };

    // The syncer's own failures. They carry no text of their own; what() is the generic failure text.
    class SyncError : public std::runtime_error {
    public:
        enum class Kind {
            // A folder sync was asked for a folder the store does not know.
            unknownFolder,
            // A body was asked for a message that cannot be found.
            unknownMessage,
            // A verifying select found a changed UIDVALIDITY; the folder's stored messages were dropped.
            folderRenumbered,
        };

        static SyncError unknownFolder(std::string folder) {
            return {Kind::unknownFolder, std::move(folder), 0};
        }
        static SyncError unknownMessage(std::int64_t uid) { return {Kind::unknownMessage, {}, uid}; }
        static SyncError folderRenumbered(std::string folder) {
            return {Kind::folderRenumbered, std::move(folder), 0};
        }

        Kind kind() const { return kind_; }
        // The payload of unknownFolder and folderRenumbered; empty otherwise.
        const std::string& folder() const { return folder_; }
        // The payload of unknownMessage; 0 otherwise.
        std::int64_t uid() const { return uid_; }

        friend bool operator==(const SyncError& a, const SyncError& b) {
            return a.kind_ == b.kind_ && a.folder_ == b.folder_ && a.uid_ == b.uid_;
        }

    private:
        SyncError(Kind kind, std::string folder, std::int64_t uid);

        Kind kind_;
        std::string folder_;
        std::int64_t uid_;
    };

    // What loading older mail did.
    struct OlderReport {
        std::int64_t added = 0;
        // The folder's oldest message is now stored.
        bool reachedStart = false;

        bool operator==(const OlderReport&) const = default;
    };

    // A refused mail action; what() is the text shown to the user.
    class ActionError : public std::runtime_error {
    public:
        enum class Kind {
            alreadyInFolder,
            noSuchFolder,
            noArchiveFolder,
            noTrashFolder,
            nothingSelected,
            onlyFromTrash
        };

        static ActionError alreadyInFolder(std::string folder);
        static ActionError noSuchFolder(std::string folder);
        static ActionError noArchiveFolder();
        static ActionError noTrashFolder();
        static ActionError nothingSelected();
        static ActionError onlyFromTrash();

        Kind kind() const { return kind_; }
        // The payload of alreadyInFolder and noSuchFolder; empty otherwise.
        const std::string& folder() const { return folder_; }

        friend bool operator==(const ActionError& a, const ActionError& b) {
            return a.kind_ == b.kind_ && a.folder_ == b.folder_;
        }

    private:
        ActionError(Kind kind, std::string folder, const std::string& text);

        Kind kind_;
        std::string folder_;
    };

    // A refused snooze; what() is the text shown to the user.
    class SnoozeError : public std::runtime_error {
    public:
        enum class Kind { noMessageID, alreadySnoozedFolder };

        explicit SnoozeError(Kind kind);
        Kind kind() const { return kind_; }

        friend bool operator==(const SnoozeError& a, const SnoozeError& b) { return a.kind_ == b.kind_; }

    private:
        Kind kind_;
    };

    // A refused send; what() is the text shown to the user.
    class SendError : public std::runtime_error {
    public:
        enum class Kind { noRecipients, noSMTP };

        explicit SendError(Kind kind);
        Kind kind() const { return kind_; }

        friend bool operator==(const SendError& a, const SendError& b) { return a.kind_ == b.kind_; }

    private:
        Kind kind_;
    };

    // A local draft as it is opened for editing.
    struct LoadedDraft {
        OutgoingMessage message;
        // Why the draft came back from the outbox, if it did.
        std::optional<std::string> note;

        bool operator==(const LoadedDraft&) const = default;
    };

    // The server folder that holds snoozed messages (matched exactly, case counts).
    static constexpr std::string_view snoozedFolder = "Snoozed";

    // `session` must not be null; `smtp` is null for an account without an outgoing server.
    AccountSyncer(std::string accountID, std::shared_ptr<MailStore> store,
                  std::unique_ptr<IMAPSession> session, MailHTMLPipeline pipeline, int initialWindow,
                  std::unique_ptr<SMTPTransport> smtp, bool saveSentCopy);
    virtual ~AccountSyncer();
    AccountSyncer(const AccountSyncer&) = delete;
    AccountSyncer& operator=(const AccountSyncer&) = delete;

    const std::string& accountID() const { return accountID_; }
    MailStore& store() const { return *store_; }
    const MailHTMLPipeline& pipeline() const { return pipeline_; }
    int initialWindow() const { return initialWindow_; }
    bool hasTransport() const { return smtp_ != nullptr; }
    bool saveSentCopy() const { return saveSentCopy_; }

    // The folder last selected on the session, if any.
    std::optional<std::string> selectedFolder() const;
    // The folders whose stored messages have had their server tabs read since this syncer was made.
    std::set<std::string> tabbedFolders() const;
    int arrivalRetries() const;
    std::chrono::milliseconds arrivalRetryDelay() const;

    // --- Session lock ---

    // Waits for the session lock (at the front of the queue with `first`, at the back otherwise), runs
    // `body` holding it and releases it however the body ends, before its failure reaches the caller.
    // Gives the body's value or passes on its exception. Waiting cannot be cancelled. Only fetching the
    // body of the message the user opened passes `first`.
    template <class Body> std::invoke_result_t<Body&> exclusive(bool first, Body&& body) {
        sessionLock_.lock(first);
        const SessionRelease release{this};
        return body();
    }

    // Hands the lock to the first waiter, or frees it when nobody waits. For operations that release it
    // at a point of their own choosing.
    void releaseSession();

    bool isSessionBusy() const { return sessionLock_.isHeld(); }
    std::size_t sessionWaiterCount() const { return sessionLock_.waiterCount(); }

    // --- Operations ---

    // Both apply to the next folder sync.
    void setArrivalRetries(int count, std::chrono::milliseconds delay);

    // Brings the stored folder list in step with the server's and returns the account's folders by
    // name. A failed or empty listing changes nothing. Throws the session's or the store's error.
    virtual std::vector<StoredFolder> refreshFolders();

    // One folder sync under the session lock. Throws the session's or the store's error, or SyncError.
    virtual FolderReport sync(const std::string& folder);

    // The folder sync itself; the caller holds the session lock.
    virtual FolderReport syncFolderLocked(const std::string& folder);

    // Reads the server's category tabs of the stored UIDs (which must be server UIDs) and re-files the
    // rows. Absent when the set is empty or the server has no tabs. The caller holds the session lock
    // and has the folder selected. Throws the session's or the store's error.
    virtual std::optional<std::int64_t> refreshTabs(const std::string& folder,
                                                    const std::set<std::int64_t>& uids);

    // Syncs every selectable folder whose stored role is in `roles`, one after the other in name order,
    // each under its own hold of the lock. The first failure ends it and is passed on.
    virtual std::vector<FolderReport> syncFoldersWithRoles(const std::set<FolderRole>& roles);

    // The row of a new server header, filed under the sender's chosen category or the classifier's.
    // Never fails; takes no lock.
    virtual StoredMessage makeStoredMessage(const RemoteHeader& header, const std::string& folder);
    // The same with the choices read beforehand (MailStore::fetchSenderCategories), for many headers.
    StoredMessage makeStoredMessage(const RemoteHeader& header, const std::string& folder,
                                    const std::map<std::string, MailCategory>& chosen);

    // Selects the folder and checks its UIDVALIDITY against the stored one; on a change the folder's
    // messages are dropped and SyncError::folderRenumbered is thrown. The caller holds the session lock.
    virtual FolderStatus selectVerified(const std::string& folder);
    // selectVerified, unless the folder is still selected since a select of it that verified it: a
    // server keeps a selected folder's UIDVALIDITY, and every other select or a failed one makes the next
    // call verify again. The caller holds the session lock.
    void ensureSelectedVerified(const std::string& folder);
    // The folder is still selected since a select of it that verified it.
    bool isSelectionVerified(const std::string& folder) const;

    // --- Message bodies (account_syncer_bodies.cpp) ---

    // The authentication service identifier that the account's receiving server writes into its
    // Authentication-Results headers; only those headers verify a sender. Empty (the default) trusts none.
    void setReceivingServer(std::string identifier);
    std::string receivingServer() const;

    // The stored body of the message, fetched under the session lock (at the front of the queue) and
    // stored first when there is none. Throws SyncError::unknownMessage, or the session's, the store's
    // or the builder's error.
    virtual StoredBody fetchBody(const std::string& folder, std::int64_t uid);

    // Builds the body with remote content blocked, saves it and rewrites the row's snippet, attachment
    // flag and sender verification. No server contact. Each store call is its own transaction.
    virtual StoredBody storeBody(Bytes raw, std::int64_t messageRowID);

    // Throws when the bytes are not a message or the pipeline rejects the HTML. Any thread.
    static StoredBody makeStoredBody(Bytes raw, std::int64_t messageRowID, const MailHTMLPipeline& pipeline,
                                     bool allowRemote);
    // At most 200 user-perceived characters on one line. Never fails; any thread.
    static std::string makeSnippet(const std::optional<std::string>& text,
                                   const std::optional<std::string>& html);
    // makeSnippet(body.text, body.html) for a body makeStoredBody made, without reading its HTML again.
    static std::string makeSnippet(const StoredBody& body);

    // --- Body prefetch (account_syncer_prefetch.cpp) ---
    // Bodies are fetched in batches of at most `prefetchBatchBytes` (by the stored sizes; a message
    // without one counts as `prefetchUnknownSize`, a larger one goes alone), each batch under its own hold
    // of the session lock (at the back of the queue). While the next batch is fetched, the previous one is
    // built on the worker pool; built bodies are stored in writes of up to `prefetchStoreBodies`, and all
    // of them before the call returns or throws. Messages larger than `maxBytes` are passed over. Each
    // returns the number of bodies stored. `stop` is looked at before every batch: a stopped prefetch
    // stores what it fetched, then throws CancellationError. A body that cannot be fetched ends the
    // prefetch; one that cannot be built or stored is left out, the batches already fetched are stored,
    // then the first failure is thrown.
    static constexpr std::int64_t prefetchBatchBytes = 256 * 1024;
    static constexpr std::int64_t prefetchUnknownSize = 64 * 1024;
    static constexpr std::size_t prefetchStoreBodies = 300;

    struct PrefetchItem {
        std::int64_t messageRowID = 0;
        std::int64_t uid = 0;
        bool operator==(const PrefetchItem&) const = default;
    };
    struct PrefetchedBody {
        std::int64_t messageRowID = 0;
        Bytes raw;
        bool operator==(const PrefetchedBody&) const = default;
    };

    // The newest `limit` visible messages of the folder.
    virtual int prefetchNewestBodies(const std::string& folder, int limit, std::int64_t maxBytes,
                                     std::stop_token stop = {});
    // UIDs the store does not hold in the folder are passed over.
    virtual int prefetchBodiesForUIDs(const std::string& folder, const std::vector<std::int64_t>& uids,
                                      std::int64_t maxBytes, std::stop_token stop = {});
    virtual int prefetchBodies(const std::vector<StoredMessage>& messages, const std::string& folder,
                               std::int64_t maxBytes, std::stop_token stop = {});
    // The raw messages of the batch that still have no stored body, the folder selected (verified) before
    // the first fetch unless it still is. The caller holds the session lock.
    virtual std::vector<PrefetchedBody> fetchBatchLocked(const std::vector<PrefetchItem>& batch,
                                                         const std::string& folder);
    // Builds the fetched bodies as storeBody does and stores them in one write. A body that cannot be
    // built or stored is left out and the others are stored; then the first failure is thrown. Returns
    // the number stored.
    int storeBodies(std::vector<PrefetchedBody> bodies);
    // The building half of storeBodies: no lock, any thread. The first failure is kept in `failure`.
    std::vector<BodyWithSnippet> buildBodies(std::vector<PrefetchedBody> bodies, std::exception_ptr& failure);
    // The storing half: one write; the first failure is kept in `failure` unless one is there already.
    int saveBuiltBodies(const std::vector<BodyWithSnippet>& built, std::exception_ptr& failure);

    // --- Older mail (account_syncer_older_mail.cpp) ---

    // Whether the folder may hold messages below its stored window. Store only.
    virtual bool canLoadOlder(const std::string& folder);
    // Fetches headers below the window in ranges of 2, 4, 8... times `count` UIDs until `count` new ones
    // are found or UID 1 is reached, stores them and lowers the window. Runs under the session lock.
    virtual OlderReport loadOlder(const std::string& folder, int count);

    // The reports of a first sync, of a catch-up sync once the push watch is up (only when it changed
    // something or reset the folder) and of one sync per server signal. Returns at once, from any thread;
    // a worker task on `loop` does the work, each sync under the session lock. The stream ends normally
    // when the push watch ends and ends with the first error; a consumer that stops (or drops the
    // stream) cancels the worker. The push watch is stopped on every way out. The syncer must be owned by
    // a std::shared_ptr: the worker keeps it alive.
    virtual AsyncStream<FolderReport> watch(RunLoop& loop, const std::string& folder);

    // --- Mail actions (account_syncer_actions.cpp) ---
    // Local first: the rows change and one queued server change is written in one transaction; nothing
    // goes to the server here. Neither takes the session lock.

    // Throws ActionError (nothing written) or the store's error.
    virtual UndoTicket queueAction(const MailAction& action, const std::string& folder,
                                   const std::vector<std::int64_t>& uids, double undoDelay = 5);
    // True when the action was taken back or its reversal queued; false when too late. Throws the
    // store's error.
    virtual bool undo(const UndoTicket& ticket);

    // --- Replay of queued server changes (account_syncer_replay.cpp) ---

    // Sends the changes due at `now`, in queue order, under the session lock; gives up changes that keep
    // failing and re-syncs their folders afterwards. Throws CancellationError or the store's error.
    virtual OutboxResult replayPendingChanges(Timestamp now);

    // --- Snooze (account_syncer_snooze.cpp) ---

    // Queues the move of `messages` (rows of `folder`) into the snooze folder, creating that folder on
    // the server first when the store lists none, and records their wake time. Throws SnoozeError, or the
    // session's or the store's error.
    virtual UndoTicket snooze(const std::string& folder, const std::vector<StoredMessage>& messages,
                              Timestamp until, double undoDelay);
    // False when the move can no longer be cancelled (the snooze stands). Throws the store's error.
    virtual bool undoSnooze(const UndoTicket& ticket, const std::vector<std::string>& messageIDs);
    // Moves the messages due at `now` back, unread, to the folders they came from (or the inbox); returns
    // how many were moved. Throws the session's or the store's error.
    virtual int wakeDueSnoozes(Timestamp now);
    // The snooze folder's name on this server: "Snoozed", or the stored folder under the personal
    // namespace (such as "INBOX.Snoozed") when the server put it there.
    std::string snoozedFolderName();

    // --- Outbox (account_syncer_send.cpp) ---
    // Queueing and undo never contact a server; only the Sent copy of a flush uses the session, under
    // the session lock.

    // Queues the message to go out `delay` seconds from now (the undo-send window), deleting the draft
    // it was written in and queueing the removal of that draft's server copy first. Throws SendError
    // (noSMTP before noRecipients), or the store's error; nothing is queued then.
    SendTicket enqueueSend(const OutgoingMessage& message,
                           std::optional<std::int64_t> replacingDraft = std::nullopt, double delay = 10);
    // Queues for `at`, but never sooner than 10 seconds from now.
    SendTicket enqueueSend(const OutgoingMessage& message, std::optional<std::int64_t> replacingDraft,
                           Timestamp at);
    // Undo send: turns the still-queued message into a new local draft and returns its id; nothing once
    // a flush has claimed it. Throws the store's error.
    std::optional<std::int64_t> cancelSend(std::int64_t outgoingID);
    // Sends the messages due at `now`, one after the other in queue order. Transient failures are queued
    // again after 30, 60, 120 and 240 seconds; the fifth, and every failure after which sending again
    // could duplicate the message, turns it into a draft with a note. Throws only the store's error.
    // A stop request interrupts the message being sent and leaves the rest claimed; the next start's
    // recovery turns those into drafts.
    virtual SendResult flushOutbox(Timestamp now, std::stop_token stop = {});
    // Turns the messages a process left in the middle of sending into drafts with a note, without
    // sending them. Call once after connecting the account. Throws the store's error.
    virtual std::vector<SendResult::ReturnedDraft> recoverInterruptedSends();
    // Files the delivered message in the first folder whose role is sent, under the session lock.
    // Never throws: the text of a failure, or nothing.
    std::optional<std::string> fileSentCopy(const OutgoingMessage& message);

    // --- Drafts (account_syncer_drafts.cpp) ---
    // Local first: a replaced, deleted, sent or moved draft's server copy is removed by a queued
    // expunge that the replay carries out.

    // Inserts a new draft, or replaces the message of `existingID` (keeping its note and server link).
    // Returns the draft's id. Throws the store's error.
    std::int64_t saveDraft(const OutgoingMessage& message,
                           std::optional<std::int64_t> existingID = std::nullopt);
    // Nothing when the draft is gone. Throws the store's or the decoding error.
    std::optional<LoadedDraft> loadDraft(std::int64_t id);
    // The local draft of a message in the server's Drafts folder: the one already linked to that copy,
    // or a new one rebuilt from the message's body with `from` as sender. Throws the body fetch's, the
    // rebuilding's or the store's error.
    std::int64_t openServerDraft(const std::string& mailbox, std::int64_t uid, const MailAddress& from);
    // Queues the removal of the draft's server copy and clears its link. Throws the store's error.
    void removeServerDraftCopy(std::int64_t draftID);
    void moveDraftToAccount(std::int64_t draftID, const std::string& accountID);
    void deleteDraft(std::int64_t draftID);
    // Puts the draft in the first folder whose role is drafts, replacing its previous copy. Does nothing
    // without such a folder, without UIDPLUS or when the server reports no UID. Throws the append's or
    // the store's error.
    void uploadDraft(std::int64_t draftID);

    // --- Server search (account_syncer_search.cpp) ---

    // Searches the account's all-mail folder (or its inbox, archive and sent folders) for the search-box
    // text, stores the headers of hits not yet stored and returns at most `limit` matching message row
    // ids, newest first. Each folder is searched under its own hold of the session lock. Throws the
    // store's error, or the first folder's error when every folder failed and nothing was found.
    virtual std::vector<std::int64_t> searchServer(const std::string& text, std::size_t limit);

    // The change as a user reads it, for `count` of its messages ("Flagging 2 messages").
    static std::string changeSummary(const PendingChange& change, std::size_t count);

protected:
    IMAPSession& session() const { return *session_; }
    // Null without an outgoing server.
    SMTPTransport* smtp() const { return smtp_.get(); }

    // Also forgets the verified selection, so the next ensureSelectedVerified selects again.
    void setSelectedFolder(std::optional<std::string> folder);
    // After a failure that may have left no folder selected.
    void forgetVerifiedSelection();
    // After a select of the selected folder whose UIDVALIDITY the store now holds.
    void markSelectionVerified(const std::string& folder);
    void addTabbedFolder(const std::string& folder);

    // The snooze folder's name, creating the folder on the server (and listing it into the store) when
    // the store has none. Throws the session's or the store's error.
    std::string ensureSnoozedFolder();

    // The destination of a move, archive or trash action on messages of `folder`. Throws ActionError.
    std::string resolveTarget(const MailAction& action, const std::string& folder);

    // Brings server flags into the stored rows, skipping UIDs in `pending` (the user's queued seen and
    // flag changes); returns the number of rows changed.
    std::int64_t applyServerFlags(const std::vector<RemoteFlags>& flags, const std::string& folder,
                                  const std::set<std::int64_t>& pending);

private:
    // The steps of syncFolderLocked, which pass one folder's state on.
    struct FolderSyncState;
    enum class FolderFetch { window, newMessages, nothing };
    // Selects the folder and starts it over when its UIDVALIDITY changed.
    FolderSyncState selectForSync(const std::string& folder);
    // Brings the stored messages' flags and deletions up to date; says what to fetch next.
    FolderFetch checkStoredMessages(FolderSyncState& state);
    // The newest messages by sequence number; on a first sync also the window's low bound. Fetched in
    // chunks, newest first, saved while the next chunks are fetched.
    void fetchWindow(FolderSyncState& state);
    // Everything above the highest stored UID, asking again for a counted message not yet fetchable.
    void fetchNewMessages(FolderSyncState& state);
    // Saves the fetched headers not stored yet.
    void storeFetched(FolderSyncState& state);
    // The headers not stored or added yet, noted as added.
    std::vector<RemoteHeader> takeNew(FolderSyncState& state, const std::vector<RemoteHeader>& headers);
    // The rows of the headers, the senders' chosen categories read once for them. Any thread.
    std::vector<StoredMessage> rowsFor(const std::vector<RemoteHeader>& headers, const std::string& folder);
    void deleteWhenCountsDisagree(FolderSyncState& state);
    void refreshInboxTabs(FolderSyncState& state);
    // The folder row as the server left it.
    void finishFolderRow(FolderSyncState& state);

    // After the server gave the folder a new UIDVALIDITY: drops its stored state (MailStore::resetMailbox)
    // and queues each of its queued changes again for the same messages, found by Message-ID in the
    // renumbered folder. A change of which no message is found there is kept as a line for the user,
    // which the next replay run returns. The caller holds the session lock with the folder selected.
    void restartRenumberedFolder(const std::string& folder);

    // The steps of replayPendingChanges, which pass one run's results on.
    struct ReplayRun;
    enum class ReplaySelect { ready, skip, stopRun };
    // Selects the change's folder; a folder renumbered since the change was queued drops it.
    ReplaySelect selectForReplay(const PendingChange& change, ReplayRun& run);
    // Whether the run goes on: a lost connection leaves the rest for a later run.
    bool sendChange(const PendingChange& change, ReplayRun& run);
    void applyOnServer(const PendingChange& change);
    // Rolls the change back in the store and has its folder synced again.
    void giveUpChange(const PendingChange& change, const std::string& error, ReplayRun& run);

    static Task<void> runWatch(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                               AsyncStream<FolderReport>::Input input);

    struct SessionRelease {
        AccountSyncer* syncer;
        ~SessionRelease() { syncer->releaseSession(); }
    };

    const std::string accountID_;
    const std::shared_ptr<MailStore> store_;
    const std::unique_ptr<IMAPSession> session_;
    const MailHTMLPipeline pipeline_;
    const int initialWindow_;
    const std::unique_ptr<SMTPTransport> smtp_;
    const bool saveSentCopy_;

    // Holds sessionBusy and sessionWaiters: strict arrival order, `first` at the front, hand-over to the
    // first waiter on release.
    FifoLock sessionLock_;

    mutable std::mutex fieldsMutex_;
    std::optional<std::string> selectedFolder_;
    // The selected folder when its select checked its UIDVALIDITY.
    std::optional<std::string> verifiedFolder_;
    int arrivalRetries_ = 4;
    std::chrono::milliseconds arrivalRetryDelay_{500};
    std::set<std::string> tabbedFolders_;
    // Once known, the snooze folder's name on the server.
    std::optional<std::string> snoozedFolderName_;
    // Makes each draft operation's look at a draft's server link and its change of it one step, so two
    // uploads, or an upload and a delete, never both keep a copy. Held only across store calls.
    std::recursive_mutex draftLinkMutex_;
    std::string receivingServer_;
    // Lines of changes a renumbering left without their messages, for the next replay run.
    std::vector<std::string> unplacedChanges_;
};

} // namespace tolvex
