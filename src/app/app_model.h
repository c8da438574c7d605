// The single application state of a process that shows mail (the window app or the terminal client):
// every view reads its properties and calls its operations. Lives on the main thread, on `loop`; every
// property is read and written there, and observers are told there, during the write that changes it.
//
// Each property is a Tracked value: an assignment of an equal value is stored silently, a different one
// notifies before and after the store; task handles compare by identity; `runtimes`, `store` and `ledger`
// notify on every assignment; in-place changes (mutate) always notify. A change to one runtime's folders
// goes through `runtimes.mutate`, so it notifies as a change of `runtimes`. `olderTask`, `lastBadge` and
// `checkedBadgeSetting` are not observed.
//
// Made once through make() and held by a shared pointer: the model's tasks hold it weakly and end when
// it is gone. Destroying it cancels none of its tasks.
#pragma once

#include "app/account_runtime.h"
#include "app/accounts/account_config.h"
#include "app/ai_config.h"
#include "app/assigned_property.h"
#include "app/chat_plan.h"
#include "app/folder_key.h"
#include "app/folder_ref.h"
#include "app/mail_provider.h"
#include "app/receiving_server_rule.h"
#include "app/rewrite_style.h"
#include "app/store_count_cache.h"
#include "content/calendar_invite.h"
#include "content/compose_factory.h"
#include "content/inline_image.h"
#include "content/mail_address.h"
#include "content/mail_attachment.h"
#include "content/outgoing_message.h"
#include "content/unsubscribe_method.h"
#include "net/http/ledgered_http.h"
#include "net/http/oauth_provider.h"
#include "net/http/oauth_tokens.h"
#include "net/http/public_host_sender.h"
#include "net/mail_credential.h"
#include "platform/async/async_stream.h"
#include "platform/async/run_loop.h"
#include "platform/async/task.h"
#include "platform/async/task_handle.h"
#include "platform/front_gap_vector.h"
#include "platform/keychain.h"
#include "platform/observation_registrar.h"
#include "platform/tracked.h"
#include "store/records/agent_action.h"
#include "store/records/conversation.h"
#include "store/records/mail_category.h"
#include "store/records/mailbox_pair.h"
#include "store/records/stored_body.h"
#include "store/records/stored_folder.h"
#include "store/records/stored_message.h"
#include "store/records/timestamp.h"
#include "store/text/mail_template.h"
#include "sync/account_syncer.h"
#include "sync/mail_action.h"
#include "sync/send_ticket.h"
#include "sync/undo_ticket.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvex {

class AccountSyncer;
class Desktop;
class IMAPConnector;
class LogoRasterizer;
class MailNotifier;
class MailStore;
class AIProvider;
struct AIMail;
struct QuestionGathering;

using ListedMessages = FrontGapVector<StoredMessage>;
struct GatheringSet;
class NetworkLedger;
class RunLoop;
class UserDefaults;

class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // What the model is given by its process: the loop it lives on, the settings file, the data folder
    // and the ports. Null ports are absent services (no logo rasteriser: no logos), except the secret
    // store: without one the model uses the desktop's.
    struct Environment {
        RunLoop* loop = nullptr;
        UserDefaults* defaults = nullptr;
        std::filesystem::path dataFolder;
        std::shared_ptr<SecretStore> secrets;
        std::shared_ptr<Desktop> desktop;
        std::shared_ptr<LogoRasterizer> logoRasterizer;
        // Connects accounts; LiveIMAPConnector when null.
        std::shared_ptr<IMAPConnector> connector;
        // Posts new-mail notifications; none are posted without one.
        std::shared_ptr<MailNotifier> notifier;
        // The OAuth provider that renews an account's tokens; oauthProviderForAccount when empty.
        std::function<std::optional<OAuthProvider>(std::optional<AccountConfig::AuthKind>)> oauthProviders;
        // The wall clock; the system's when empty.
        std::function<Timestamp()> clock;
        // A fresh settings object for each web client the model makes (update check, sign-in); a default
        // one when empty.
        std::function<std::shared_ptr<LedgeredHTTP::Configuration>()> httpConfiguration;
        // The build's information values by key, as written (blank and unexpanded ones count as absent);
        // infoPlistValue when empty.
        std::function<std::optional<std::string>(const std::string& key)> buildValue;
        // A domain's brand logo image; a BrandLogoFetcher over the model's ledger when empty.
        std::function<Task<std::optional<std::vector<std::uint8_t>>>(std::string domain, Timestamp now)>
            logoLookup;
        // Tests only: the request settings (trust anchor, connect-to entries) and the name look-up of
        // one-click unsubscribe requests; fresh settings and the system's look-up when empty.
        std::shared_ptr<LedgeredHTTP::Configuration> unsubscribeHTTP;
        PublicHostSender::AddressResolver unsubscribeAddresses;
    };

    struct UpdateNotice {
        std::string title;
        std::string message;
        std::optional<std::string> downloadPage;
        bool operator==(const UpdateNotice&) const = default;
    };

    struct UndoOffer {
        struct SnoozeUndo {
            UndoTicket ticket;
            std::vector<std::string> messageIDs;
            bool operator==(const SnoozeUndo&) const = default;
        };
        struct Target {
            enum class Kind { changes, send, snooze };
            Kind kind = Kind::changes;
            // For `changes`.
            std::vector<UndoTicket> changes;
            // For `send`: the queued message and the sending account.
            SendTicket send;
            std::string accountID;
            // For `snooze`.
            std::vector<SnoozeUndo> snooze;
            bool operator==(const Target&) const = default;
        };

        std::string id;
        std::string label;
        Target target;
        bool operator==(const UndoOffer&) const = default;
    };

    struct ScheduledSummary {
        std::int64_t id = 0;
        std::string accountID;
        std::string subject;
        std::string to;
        Timestamp at{};
        std::optional<std::string> retryReason;
        bool operator==(const ScheduledSummary&) const = default;
    };

    struct DraftSummary {
        std::int64_t id = 0;
        std::string accountEmail;
        std::string subject;
        std::optional<std::string> note;
        bool operator==(const DraftSummary&) const = default;
    };

    struct AskTurn {
        struct Step {
            std::string id;
            std::string label;
            std::string detail;
            bool operator==(const Step&) const = default;
        };
        struct Proposal {
            enum class State { pending, done, cancelled };
            ChatPlan::Action action = ChatPlan::Action::archive;
            State state = State::pending;
            bool operator==(const Proposal&) const = default;
        };

        std::string id;
        std::string question;
        std::optional<std::string> answer;
        std::optional<std::string> error;
        std::optional<std::string> working;
        std::vector<Step> steps;
        std::vector<StoredMessage> sources;
        std::optional<Proposal> proposal;
        std::int64_t sent = 0;
        std::string destination;
        bool onDevice = false;
        bool truncated = false;
        bool operator==(const AskTurn&) const = default;
    };

    struct AICard {
        struct Kind {
            enum class Case { translation, summary };
            Case kind = Case::summary;
            // For `translation`: the target language's name.
            std::string language;
            bool operator==(const Kind&) const = default;
        };
        Kind kind;
        std::string text;
        bool truncated = false;
        std::string destination;
        bool onDevice = false;
        bool operator==(const AICard&) const = default;
    };

    enum class ImageState { blocked, loadedOnce, loadedForSender, senderNotVerified, loadedVerified };

    struct Sender {
        std::string accountID;
        MailAddress address;

        // The account e-mail, "|" and the address in lower case.
        std::string id() const;
        bool operator==(const Sender&) const = default;
        // Account, then the name (absent first), then the address.
        bool operator<(const Sender& other) const;
    };

    using Runtimes = std::map<std::string, std::shared_ptr<AccountRuntime>>;

    static std::shared_ptr<AppModel> make(Environment environment);
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    ~AppModel();

    const Environment& environment() const { return environment_; }
    RunLoop& loop() const { return *environment_.loop; }
    UserDefaults& defaults() const { return *environment_.defaults; }
    const Keychain& keychain() const { return keychain_; }

    // The bookkeeping of observation; declared before the properties that register with it.
    ObservationRegistrar registrar;

    // --- Stored properties, in declaration order ---
    Tracked<std::vector<AccountConfig>> accounts{registrar};
    Tracked<bool> accountsLoaded{registrar, false};
    Tracked<Runtimes, TrackedNotify::always> runtimes{registrar};
    Tracked<std::map<FolderRef, std::int64_t>> unread{registrar};
    // The listed rows; new mail goes on top without moving the rows below.
    Tracked<ListedMessages> messages{registrar};
    // What the last merge of new mail or append of older rows did to `messages` and `downloadedRows`, for a
    // view that keeps its work per row: each property's count of writes before and after it, the rows
    // taken out (their places before), the length the rest was cut to, how many rows came on top and how
    // many below. The rows kept are unchanged, and their ids are not among those added to `downloadedRows`.
    struct EdgeEdit {
        std::uint64_t messagesBefore = 0;
        std::uint64_t messagesAfter = 0;
        std::uint64_t downloadedBefore = 0;
        std::uint64_t downloadedAfter = 0;
        // Of `conversationInfo`, kept only for rows appended below: it then gained only their conversations.
        std::uint64_t conversationsBefore = 0;
        std::uint64_t conversationsAfter = 0;
        std::vector<std::size_t> removedAt;
        std::size_t keptAtMost = 0;
        std::size_t added = 0;
        std::size_t appended = 0;
    };
    std::optional<EdgeEdit> listEdgeEdit;
    Tracked<bool> folderAwaitingFirstSync{registrar, false};
    Tracked<std::optional<StoredBody>> body{registrar};
    // True when the open message's body could not be loaded (its error went to `lastError`).
    Tracked<bool> bodyFailed{registrar, false};
    Tracked<std::map<std::int64_t, Conversation>> conversationInfo{registrar};
    Tracked<std::vector<StoredMessage>> conversation{registrar};
    // The message of the open conversation picked in the search palette when it is not the one its row
    // stands for: the reader brings it into view. Absent once another message opens.
    Tracked<std::optional<std::int64_t>> chosenMessage{registrar};
    Tracked<std::map<std::int64_t, StoredBody>> conversationBodies{registrar};
    Tracked<std::map<std::string, InlineImage>> inlineImages{registrar};
    Tracked<std::map<std::int64_t, std::vector<MailAttachment>>> attachments{registrar};
    Tracked<ImageState> imageState{registrar, ImageState::blocked};
    AssignedProperty<bool> showBrandLogos{registrar, false};
    // Domain to 128 by 128 PNG.
    Tracked<std::map<std::string, std::vector<std::uint8_t>>> logos{registrar};
    Tracked<std::set<std::string>> logoDomainsChecked{registrar};
    Tracked<bool> logosLoaded{registrar, false};
    Tracked<TaskHandle> logoTask{registrar};
    Tracked<std::int64_t> logoLookupsLeft{registrar, logoLookupsPerRun};
    AssignedProperty<bool> loadVerifiedImages{registrar, false};
    AssignedProperty<std::optional<std::filesystem::path>> previewURL{registrar};
    Tracked<std::string> status{registrar};
    // The middle of the new-mail status, "N new for <address>".
    static constexpr const char* newMailStatusText = " new for ";
    Tracked<std::optional<std::string>> lastError{registrar};
    Tracked<bool> showAddAccount{registrar, false};
    Tracked<bool> showOnboarding{registrar, false};
    Tracked<std::optional<MailProvider>> addAccountProvider{registrar};
    Tracked<std::optional<AccountConfig>> accountToRemove{registrar};
    AssignedProperty<std::optional<FolderRef>> selectedFolder{registrar};
    AssignedProperty<std::set<std::int64_t>> selection{registrar};
    Tracked<std::shared_ptr<MailStore>, TrackedNotify::always> store{registrar};
    // The damage the store met while it runs (its text names the damaged file): from then on the store
    // saves no change. Stays for the life of the process.
    Tracked<std::optional<std::string>> storeDamage{registrar};
    Tracked<std::shared_ptr<NetworkLedger>, TrackedNotify::always> ledger{registrar};
    Tracked<std::set<std::string>> recoveredSends{registrar};
    Tracked<TaskHandle> pushTask{registrar};
    Tracked<TaskHandle> bodyTask{registrar};
    Tracked<bool> started{registrar, false};
    Tracked<std::map<std::string, TaskHandle>> connectTasks{registrar};
    // Accounts whose connection was lost and that have not connected again since.
    Tracked<std::set<std::string>> lostConnections{registrar};
    // Each account's selectable folders in sidebar order, as last read from the store: kept while the
    // account is not connected, so its folders, inbox and counts stay on screen.
    Tracked<std::map<std::string, std::vector<StoredFolder>>> accountFolderLists{registrar};
    Tracked<TaskHandle> catchUpTask{registrar};
    Tracked<std::optional<UpdateNotice>> updateNotice{registrar};
    Tracked<bool> checkingForUpdates{registrar, false};
    Tracked<TaskHandle> externalWatch{registrar};
    Tracked<std::vector<AgentAction>> agentActions{registrar};
    AssignedProperty<std::string> searchText{registrar};
    Tracked<std::vector<std::int64_t>> serverHits{registrar};
    Tracked<std::set<std::int64_t>> foundOnServer{registrar};
    Tracked<std::optional<std::string>> serverSearchStatus{registrar};
    // While searching: the store's text when the list's search gave no answer (too broad, or a failed
    // read); the list is then empty and the servers are not asked. None otherwise.
    Tracked<std::optional<std::string>> searchFailure{registrar};
    // Tests only: the work one search of the list may do (MailStore::searchMessages); the store's own
    // bound when empty. Not observed.
    std::optional<std::int64_t> listSearchWork;
    Tracked<TaskHandle> serverSearchTask{registrar};
    Tracked<bool> showSearch{registrar, false};
    AssignedProperty<std::optional<MailCategory>> inboxTab{registrar, MailCategory::primary};
    Tracked<std::map<MailCategory, std::int64_t>> tabCounts{registrar};
    Tracked<std::vector<MailCategory>> shownTabs{
        registrar, {MailCategory::primary, MailCategory::updates, MailCategory::promos}};
    Tracked<std::int64_t> listLimit{registrar, 500};
    Tracked<bool> hasOlderMail{registrar, false};
    Tracked<bool> loadingOlder{registrar, false};
    // Not observed.
    TaskHandle olderTask;
    // The list stops at its limit with more conversations stored behind it; set by each list read.
    // Not observed: hasOlderMail tells it.
    bool storedPastList = false;
    // A step of the list's fill is posted. Not observed.
    bool listFillPosted = false;
    // The listed rows' ids by their thread keys (MailStore::listedThreadKey) as of a count of writes of
    // `messages`: rows appended at the bottom add theirs (noteAppendedRows), any other change of the list
    // has them made again at their next use (listedThreadRows). Not observed.
    struct ListedThreads {
        std::uint64_t messagesWrites = 0;
        std::unordered_multimap<std::string, std::int64_t> rows;
    };
    std::optional<ListedThreads> listedThreads;
    const std::unordered_multimap<std::string, std::int64_t>& listedThreadRows();
    // After rows were appended to a list whose thread keys were kept: theirs are added.
    void noteAppendedRows(std::size_t appended);
    Tracked<std::set<std::int64_t>> downloadedRows{registrar};
    Tracked<std::set<std::int64_t>> previewRequested{registrar};
    Tracked<std::set<std::int64_t>> previewFailed{registrar};
    Tracked<std::vector<StoredMessage>> previewQueue{registrar};
    Tracked<TaskHandle> previewTask{registrar};
    // Not observed: -1 makes the first badge update count as a change.
    std::int64_t lastBadge = -1;
    // Not observed.
    bool checkedBadgeSetting = false;
    // Not observed: the store counts of the last rebuild, while the store's data stays the same.
    StoreCountCache countCache;
    Tracked<std::map<std::string, Timestamp>> snoozedUntil{registrar};
    Tracked<bool> headless{registrar, false};
    Tracked<std::optional<AICard>> aiCard{registrar};
    Tracked<std::optional<std::string>> aiBusy{registrar};
    Tracked<TaskHandle> aiTask{registrar};
    Tracked<std::vector<AskTurn>> askTurns{registrar};
    Tracked<bool> askBusy{registrar, false};
    Tracked<TaskHandle> askTask{registrar};
    // Every assignment is saved, also an equal one.
    AssignedProperty<AIConfig> aiConfig{registrar};
    Tracked<std::vector<MailTemplate>> templates{registrar};
    Tracked<std::optional<CalendarInvite>> invite{registrar};
    Tracked<std::map<std::string, CalendarInvite::Answer>> inviteAnswers{registrar};
    Tracked<std::optional<UndoOffer>> undoOffer{registrar};
    Tracked<bool> confirmPermanentDelete{registrar, false};
    Tracked<bool> confirmEmptyFolder{registrar, false};
    Tracked<std::vector<DraftSummary>> drafts{registrar};
    Tracked<std::vector<ScheduledSummary>> scheduled{registrar};
    Tracked<std::optional<std::int64_t>> draftToOpen{registrar};

    // --- Settings read beside the state ---

    // "followUpDays" when it is 2, 3, 5 or 7; 3 otherwise.
    int followUpDaysSetting() const;
    // The build carries a Google client id.
    static bool isGoogleSignInAvailable();
    // The current locale's language named in that locale and capitalised ("English" when it cannot be
    // named).
    static std::string currentLanguageName();

    // --- Derived values ---

    bool isSearching() const;
    // `searchText` without blanks (spaces and tabs) at either end.
    std::string trimmedSearchText() const;
    bool isListLoading() const;
    // (account, inbox name) of every runtime that has an inbox.
    std::vector<std::pair<std::string, std::string>> allInboxKeys() const;
    bool folderNeverSynced(const std::string& account, const std::string& mailbox) const;
    bool awaitsFirstSync(const std::optional<FolderRef>& ref) const;
    std::optional<AccountConfig> findAccount(const std::string& accountID) const;

    // --- Shared helpers ---

    static std::pair<int, std::string> folderSortKey(const StoredFolder& folder);
    static std::map<FolderKey, std::vector<StoredMessage>>
    groupByFolder(const std::vector<StoredMessage>& messages);
    static std::optional<std::string> extractSignInCode(const StoredMessage& message, const StoredBody& body);
    void answerNothingFound(const std::string& turnID, const std::vector<ChatPlan::Source>& sources);
    static std::optional<std::string> addressDomain(const std::string& address);
    // Through the logo rasteriser port; absent without one.
    std::optional<std::vector<std::uint8_t>> logoPNG(const std::vector<std::uint8_t>& image) const;
    static bool isAuthenticationFailure(const std::string& description);
    static bool isAuthenticationFailure(const std::exception_ptr& error);

    // --- Accounts file ---

    // "accounts.json" in the data folder.
    std::filesystem::path accountsFile() const;
    // Saves the list; an unreadable old file is kept aside first and `lastError` says where. Throws
    // AccountsFile::Failure.
    void saveAccountList(const std::vector<AccountConfig>& list);

    // --- Receiving server identifiers ---

    // The identifier stored for the account in "receivingServerIdentifiers".
    std::optional<std::string> receivingServerIdentifier(const std::string& accountID) const;
    // Adopts the identifier the newest inbox messages of the account agree on (ReceivingServerRule):
    // stores it and hands it to the account's syncer. Nothing changes when they agree on none.
    void adoptReceivingServer(const std::string& accountID,
                              const std::vector<ReceivingServerRule::Sample>& newest);

    // --- The environment's services, or their defaults ---

    Timestamp now() const;
    std::shared_ptr<LedgeredHTTP::Configuration> httpConfiguration() const;
    std::optional<std::string> buildValue(const std::string& key) const;

    // --- Message list (app_model_message_list.cpp) ---

    // Rebuilds `messages` and what goes with them from the store for the selected folder, the inbox tab
    // and the search text. Never fails: store errors read as empty results, and a failed search also
    // sets `searchFailure`. Every caller passes true but the logo loader, so that its own rebuild starts
    // no further lookups.
    void reloadMessageList(bool allowLogos);
    // Whether the shown list is divided into category tabs.
    bool showsInboxTabs() const;
    bool showsTab(MailCategory category, const std::set<MailCategory>& present) const;
    // The (account, mailbox) pairs behind the list; none while searching or for a smart mailbox other
    // than All Inboxes.
    std::vector<MailboxPair> listedFolderPairs() const;
    void loadConversations(const std::vector<MailboxPair>& pairs, bool withTabs, MailStore& store);
    // Conversations a list reads in one turn of the loop: a rebuild lists the first ones at once (and
    // as many more as reach its last selected row) and the rest of its limit a turn at a time after them.
    static constexpr std::int64_t listReadAtOnce = 1'000;
    // Whether the list holds fewer rows than its limit with more stored, as after a first read.
    bool listShortOfLimit() const;
    // Reads the next conversations of a list short of its limit in a later turn of the loop, and so on
    // until it is filled. Each step fills the list shown then.
    void fillListLater();
    void refreshDownloadedRows(MailStore& store, bool allowLogos);
    void refreshHasOlderMail();
    static bool folderHasOlderMail(const MailboxPair& pair, MailStore& store);
    // The Sent folder of every connected account.
    std::vector<MailboxPair> sentFolderKeys() const;
    // Records for each (row id, sender address) whether its stored body verifies the sender, with the
    // account's receiving server (by account id, looked up before the task leaves the loop). Off the
    // loop; returns how many bodies were examined. Store errors are ignored.
    static Task<std::int64_t> verifySenders(std::vector<std::pair<std::int64_t, std::string>> senders,
                                            std::shared_ptr<MailStore> store,
                                            std::map<std::string, std::string> receivingServers);
    // The listed conversations that hold some of the messages a local change wrote (their seen or flagged
    // marks, their stored bodies), as shown, and what the rebuild reads them with.
    struct RowsChange {
        std::optional<FolderRef> folder;
        std::optional<MailCategory> tab;
        std::vector<MailboxPair> pairs;
        std::optional<MailCategory> category;
        std::vector<Conversation> shown;
    };
    // Those conversations read again as the rebuild reads them, and which of their rows have a body.
    struct RowsReadAgain {
        std::vector<Conversation> conversations;
        std::set<std::int64_t> downloaded;
    };
    // None where such a change can take rows in or out of the list or move them (a search, a smart
    // mailbox other than All Inboxes), or without a store: only a rebuild shows the change there.
    std::optional<RowsChange> rowsChange(const std::vector<StoredMessage>& changed);
    // Shows such a change of `changed` in the listed rows as a rebuild would show it, without one where
    // the rows stay: their conversations are read again off the loop and written in place. Rebuilds where
    // only a rebuild shows the change, or when the rows were written otherwise in the meantime.
    static Task<void> showRowsChange(std::weak_ptr<AppModel> model, std::vector<StoredMessage> changed);
    // Writes what was read again (none: the read failed) over the shown conversations of `change`.
    void showChangedRows(const RowsChange& change, const std::optional<RowsReadAgain>& fresh);
    // The unread counts a rebuild of an account folder or All Inboxes writes: the tabs', the listed
    // folders' and the smart mailboxes'.
    void refreshListedCounts(MailStore& store);

    // --- Selection, folders and counts (app_model_selection.cpp) ---

    void selectMessage(std::optional<std::int64_t> rowID);
    std::optional<StoredMessage> selectedMessage() const;
    std::vector<StoredMessage> selectedMessages() const;
    // Resets the reading state and starts loading the single selected message.
    void openSelectedMessage();
    // The connected account's folders, or those kept in `accountFolderLists` while it is away.
    std::vector<StoredFolder> accountFolders(const std::string& accountID) const;
    std::shared_ptr<AccountSyncer> accountSyncer(const std::string& accountID) const;
    // The four smart mailbox counts, written in place, then the launcher count.
    void refreshSmartMailboxCounts();
    void updateDockBadge();
    std::vector<std::string> ownAddresses() const;
    bool isFromMe(const StoredMessage& message) const;
    std::vector<StoredMessage> waitingConversations() const;
    std::int64_t inboxUnreadCount(const std::string& accountID) const;
    // The account's inbox among `accountFolders`, connected or not.
    std::optional<FolderRef> inboxFolderRef(const std::string& accountID) const;
    std::size_t accountIndex(const std::string& accountID) const;
    std::string folderTitle(const std::optional<FolderRef>& ref) const;
    // The messages a listed row stands for: its conversation's messages in the row's folder, or the row.
    std::vector<StoredMessage> conversationMessages(const StoredMessage& row) const;
    // Marks the messages of an opened conversation read, without an undo offer.
    void markOpenedRead(const std::vector<StoredMessage>& messages);
    static Task<void> markOpenedReadTask(std::weak_ptr<AppModel> model,
                                         std::map<FolderKey, std::vector<StoredMessage>> groups);

    // --- Reading a message (app_model_reading.cpp) ---

    static Task<void> bodyLoadTask(std::shared_ptr<AccountSyncer> syncer, StoredMessage opened,
                                   std::weak_ptr<AppModel> model, std::vector<StoredMessage> conversation);
    void decideImageState(const StoredMessage& opened, const StoredBody& fetched);
    static Task<void> storeConversationBody(std::shared_ptr<AppModel> model, StoredBody body,
                                            std::int64_t rowID);
    // Rebuilds `body` with remote content allowed and writes one ledger entry per remote host.
    void loadRemoteImages();

    // --- Mail actions and undo offers (app_model_actions.cpp) ---

    // "undoWindowSeconds" when it lies from 5 to 300; 10 otherwise. Read anew on every call.
    double undoWindowSeconds() const;
    std::vector<StoredMessage> actionTargets() const;
    std::optional<std::int64_t> nextSelectionAfterRemoval(const std::vector<StoredMessage>& selected) const;
    // Whether the selection holds no row but those of `before`: an action finishing later may then move it.
    bool selectionUntouchedSince(const std::set<std::int64_t>& before) const;
    // Applies the action to the action targets locally at once and offers its undo; returns at once.
    void perform(const MailAction& action);
    struct ActionRun {
        double undoWindow = 10;
        bool rowsLeave = false;
        // The selection moves to `nextRowID` once the rows have left, unless the user chose other rows
        // than `selectionBefore` meanwhile.
        bool selectNext = false;
        std::optional<std::int64_t> nextRowID;
        std::set<std::int64_t> selectionBefore;
        std::size_t countedRows = 0;
        // The id the undo offer will carry.
        std::string offerID;
    };
    static Task<void> applyActionTask(std::shared_ptr<AppModel> model,
                                      std::map<FolderKey, std::vector<StoredMessage>> groups,
                                      MailAction action, ActionRun run);
    // The offer id of the last action still on its way to the store, and the one an undo was asked for
    // before its offer came: keys typed ahead ("e" then "z") take that action back once it lands.
    std::optional<std::string> offerInFlight;
    std::optional<std::string> undoAskedFor;
    // Called when the action with this offer id has landed, with or without an offer.
    void landInFlightOffer(const std::string& offerID);
    static std::string makeUndoLabel(const MailAction& action, std::size_t count);
    void toggleRead();
    void toggleFlag();
    bool deletesPermanently() const;
    bool isInTrashOrJunk(const StoredMessage& message) const;
    void deleteSelection();
    std::vector<StoredFolder> moveDestinations() const;
    // The destinations of that row's conversation alone (a row menu opened outside the selection).
    std::vector<StoredFolder> moveDestinations(const StoredMessage& row) const;
    // The folders the messages can be moved to: none unless they share one account; that account's
    // folders but drafts, all mail, and the one folder they all lie in.
    std::vector<StoredFolder> moveDestinationsOf(const std::vector<StoredMessage>& targets) const;
    // A fresh random identifier for an undo offer.
    static std::string newOfferID();

    // --- Change commit and undo (app_model_commit.cpp) ---

    // Waits `delay` seconds on the continuous clock, then sends the account's due queued changes. Never
    // throws: failures go to `lastError` and `status`.
    static Task<void> commitAfterUndoWindow(double delay, std::weak_ptr<AppModel> model,
                                            std::string accountID);
    // Carries out the current undo offer, if any; the offer is cleared first.
    void undo();
    // Clears the offer only while it is still the one with this id.
    void dismissUndoOffer(const std::string& offerID);
    static Task<void> undoChangesTask(std::vector<UndoTicket> tickets, std::shared_ptr<AppModel> model,
                                      UndoOffer offer, std::set<std::int64_t> selectionBefore);
    static Task<void> undoSnoozeTask(std::vector<UndoOffer::SnoozeUndo> entries,
                                     std::shared_ptr<AppModel> model);

    // --- Snooze (app_model_snooze.cpp) ---

    // Snoozes the action targets until `until`; the offer reads "Snoozed until " and `label`.
    void snooze(Timestamp until, const std::string& label);
    static Task<void> snoozeTask(std::shared_ptr<AppModel> model,
                                 std::map<FolderKey, std::vector<StoredMessage>> groups, Timestamp until,
                                 std::optional<std::int64_t> nextRowID,
                                 std::set<std::int64_t> selectionBefore, std::string label);

    // --- Mark all read and empty folder (app_model_folder_actions.cpp) ---

    static constexpr std::int64_t folderActionLimit = 100'000;
    void markAllRead();
    static Task<void> markAllReadTask(std::shared_ptr<AppModel> model, std::vector<MailboxPair> pairs,
                                      std::shared_ptr<MailStore> store, std::optional<MailCategory> tab);
    bool canEmptySelectedFolder() const;
    std::int64_t messagesInSelectedFolder() const;
    void emptySelectedFolder();
    static Task<void> emptyFolderTask(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                                      std::string mailbox, std::vector<std::int64_t> uids);

    // --- Quick actions on the selection (app_model_quick_actions.cpp) ---

    void moveSendersToTab(MailCategory category);
    void dismissFromReplyLists();
    // The text a reply quotes of an HTML body; absent when it cannot be converted.
    static std::optional<std::string> quotableText(const std::string& html);
    // The reader's one-line reply, sent 10 seconds later with an undo offer; true when it was queued.
    static Task<bool> sendInlineReply(std::shared_ptr<AppModel> model, std::string text,
                                      std::optional<std::string> accountID);

    // --- Older mail (app_model_older_mail.cpp) ---

    static constexpr int olderMailPageSize = 200;
    static constexpr int olderMailMaxPasses = 5;
    void loadOlderMail();
    static Task<void> olderMailTask(std::shared_ptr<AppModel> model, std::optional<FolderRef> folder,
                                    std::vector<MailboxPair> pairs);

    // --- Previews (app_model_previews.cpp) ---

    static constexpr std::int64_t previewByteLimit = 1'000'000;
    static constexpr std::size_t previewBatchSize = 6;
    bool needsPreview(const StoredMessage& message) const;
    // needsPreview for many rows: what it reads of the model read once.
    struct PreviewNeeds {
        const std::set<std::int64_t>& downloaded;
        const std::set<std::int64_t>& failed;
        const Runtimes& runtimes;
        bool operator()(const StoredMessage& message) const;
    };
    PreviewNeeds previewNeeds() const;
    void requestPreview(const StoredMessage& message);
    static Task<void> previewWorker(std::weak_ptr<AppModel> model);

    // --- Start-up and the store (app_model_start.cpp) ---

    // Runs once (guarded by `started`): opens the store, reads "accounts.json", shows onboarding or the
    // add-account sheet when there is no account, otherwise connects every account and waits until each
    // connect task has ended; then rebuilds the drafts lists. Never throws: failures go to `status` and
    // `lastError`.
    static Task<void> startModel(std::shared_ptr<AppModel> model);
    // Opens the store with the database key from the keychain (making and saving a key on the very
    // first start), creates the ledger, starts the cross-process watch and reads the templates. Returns
    // at once when the store is open; callers racing each other end with one store and one ledger.
    // Throws Keychain::Failure, Keychain::WrongKeyLength, StoreKeyMissing or the store's opening error.
    static Task<void> openStore(std::shared_ptr<AppModel> model);
    void finishOnboarding();

    // The key item is gone while "mail.sqlite" holds data: a new key would make that mail unreadable.
    class StoreKeyMissing : public std::runtime_error {
    public:
        StoreKeyMissing();
    };

    // --- Credentials (app_model_credentials.cpp) ---

    // The saved password or OAuth token set of the account as the mail clients take it; absent when
    // nothing usable is stored. Throws Keychain::Failure.
    static Task<std::optional<MailCredential>> credentialFor(std::shared_ptr<AppModel> model,
                                                             AccountConfig account);
    // Saves a renewed token set under the account's credential key. Any thread; never throws. A failure
    // is logged and shown in `lastError` (the renewal's old refresh token may be revoked), and the next
    // renewal saves again.
    void saveOAuthTokens(const OAuthTokens& tokens, const std::string& key);

    // --- Connecting (app_model_connect.cpp) ---

    // The waits of the connect task after 0, 1, 2, 3 and 4 or more failed attempts.
    static RunLoop::Duration connectRetryDelay(int failures);

    // Cancels the account's previous connect task and starts connectWithRetry for it; the handle is kept
    // in `connectTasks`. When `done` is given, it ends when the task has ended.
    TaskHandle startConnectTask(const AccountConfig& account);
    TaskHandle startConnectTask(const AccountConfig& account, AsyncStream<bool>::Input done);
    // Connects the account, retrying after failures, until it is connected, its sign-in is refused or its
    // credential is missing, it is removed or already connected, or the task is cancelled. Never throws.
    // `firstWait` passes before the first attempt, shown as a retry.
    static Task<void> connectWithRetry(std::shared_ptr<AppModel> model, AccountConfig account,
                                       std::optional<AsyncStream<bool>::Input> done,
                                       RunLoop::Duration firstWait = RunLoop::Duration::zero());
    // Connects once with the credential: session, transport, syncer, runtime, folders and tasks. Throws
    // the store's, the client's or the syncer's error, or CancellationError when the account was
    // removed or connected meanwhile or the task was cancelled.
    static Task<void> connectAccount(std::shared_ptr<AppModel> model, AccountConfig account,
                                     MailCredential credential);
    // The current task is not cancelled, the account is still configured and has no runtime.
    bool isStillRegistered(const AccountConfig& account) const;
    // After a wake or a network change: after `delay`, drops every runtime and reconnects every account.
    void scheduleCatchUp(const std::string& reason, RunLoop::Duration delay);
    // A command of `syncer` found its connection gone: when the syncer is a registered runtime's, that
    // runtime is dropped as the catch-up drops it and the account's connect task starts, which shows
    // the connect states in `status`. Actions on the account are queued until it is connected again.
    // After `firstWait` when given.
    void noteConnectionLost(const std::shared_ptr<AccountSyncer>& syncer,
                            RunLoop::Duration firstWait = RunLoop::Duration::zero());
    // True when `failure` is a lost or failed connection (then noted as above): the connect task's
    // status reports it, so the caller shows no error of its own. An answer that broke the protocol
    // counts as a failed connection: its session is replaced at once, and when the replacement breaks
    // again soon after, only after the connect task's retry waits.
    bool absorbConnectionFailure(const std::shared_ptr<AccountSyncer>& syncer,
                                 const std::exception_ptr& failure);
    // The syncer mail actions and their undo use: the runtime's, or for an account whose connection was
    // lost one over the offline session, which only queues. None otherwise.
    std::shared_ptr<AccountSyncer> actionSyncer(const std::string& accountID) const;
    // The syncer files Sent copies itself unless the provider's server does (Gmail).
    static bool savesSentCopy(const std::string& email);

    // --- Per-account loops (app_model_loops.cpp) ---

    // Reads the account's folders and their unread counts from the store into `accountFolderLists`,
    // the runtime (when connected) and `unread`.
    void reloadFolders(const std::string& accountID);
    void startInboxWatch(const std::shared_ptr<AccountRuntime>& runtime, int attempt);
    void startInboxCheck(const std::shared_ptr<AccountRuntime>& runtime);
    void startBackgroundSync(const std::shared_ptr<AccountRuntime>& runtime);
    void startSnoozeReturn(const std::shared_ptr<AccountRuntime>& runtime);
    void syncSelectedFolder();
    // `runtimes` holds this very runtime under its address.
    bool isRegistered(const std::shared_ptr<AccountRuntime>& runtime) const;
    // The waits before restarting a failed inbox watch, by attempt number.
    static RunLoop::Duration watchRestartDelay(int attempt);

    enum class AccountWork { commitChanges, flushOutbox };
    // A fire-and-forget task that waits `seconds` and then does the work for the account, when it has a
    // runtime then.
    void startDelayedAccountTask(const std::string& accountID, double seconds, AccountWork work);

    static Task<void> watchInboxTask(std::shared_ptr<AccountSyncer> syncer, std::string inbox,
                                     std::weak_ptr<AppModel> model, std::shared_ptr<AccountRuntime> runtime,
                                     int attempt, std::string address);
    static Task<void> inboxCheckLoop(std::weak_ptr<AppModel> model, std::shared_ptr<AccountRuntime> runtime,
                                     std::shared_ptr<AccountSyncer> syncer, std::string inbox);
    static Task<void> backgroundFolderLoop(std::shared_ptr<AccountSyncer> syncer,
                                           std::weak_ptr<AppModel> model);
    static Task<void> snoozeReturnLoop(std::shared_ptr<AccountSyncer> syncer, std::weak_ptr<AppModel> model,
                                       std::string address);
    static Task<void> watchSelectedFolderTask(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                                              std::weak_ptr<AppModel> model);
    static Task<void> accountWorkTask(std::weak_ptr<AppModel> model, std::string accountID, double seconds,
                                      AccountWork work);

    // --- Account names (app_model_counts.cpp) ---

    // The short name of an account in lists and notifications.
    std::string accountLabel(const std::string& accountID) const;
    // First letter of every white-space separated word upper case, the rest lower case.
    static std::string capitalized(const std::string& text);

    // --- New mail (app_model_new_mail.cpp) ---

    // After a sync of `folder`: unread count, smart counts, the list, a body prefetch, the status line
    // and the announcement. Never fails.
    void handleNewMail(const AccountSyncer::FolderReport& report,
                       const std::shared_ptr<AccountRuntime>& runtime, const std::string& folder);
    // With `read`, the report's stored rows in its order, read since the store last changed.
    void announceNewMail(const AccountSyncer::FolderReport& report,
                         const std::shared_ptr<AccountRuntime>& runtime,
                         std::optional<std::vector<StoredMessage>> read = std::nullopt);
    // Whether the visible list can hold messages of the account's folder, so a report of it rebuilds
    // the list.
    static bool listShowsFolder(const std::optional<FolderRef>& selected, bool searching,
                                const std::string& account, const std::string& folder);
    static Task<void> prefetchNewBodiesTask(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                                            std::weak_ptr<AppModel> model);
    static Task<void> newMailNoticeTask(std::vector<StoredMessage> candidates,
                                        std::shared_ptr<AccountSyncer> syncer,
                                        std::vector<StoredMessage> toAnnounce,
                                        std::optional<std::string> label,
                                        std::shared_ptr<MailNotifier> notifier);

    // --- Other processes (app_model_external_watch.cpp) ---

    // The watch for changes made by other processes; does nothing while it runs or without a store.
    void startExternalWatch();
    // `lastVersion` is the database's version when the lists were last read.
    static Task<void> externalWatchTask(std::weak_ptr<AppModel> model, std::shared_ptr<MailStore> store,
                                        std::int64_t lastVersion);
    // Serves body requests, commits queued changes and refreshes the lists. Never fails.
    static Task<void> handleExternalChange(std::shared_ptr<AppModel> model);

    // Rebuilds `drafts` and `scheduled` from the store; nothing when it is not open.
    void reloadDraftsAndScheduled();

    // --- Drafts (app_model_compose.cpp) ---
    // Operations started by the user never throw: failures go to `lastError` and `status` ("Error").

    // The selected message's account, the selected folder's account, or the first account.
    std::optional<AccountConfig> accountForNewMessage() const;
    // A new message (no kind) or a reply, reply to all or forward of the selected message, stored as a
    // new draft of the account; its id, or nothing.
    static Task<std::optional<std::int64_t>> createDraft(std::shared_ptr<AppModel> model,
                                                         std::optional<ComposeFactory::Kind> kind);
    struct Prefilled {
        OutgoingMessage message;
        // The account to send it from.
        std::string accountID;
        bool operator==(const Prefilled&) const = default;
    };
    // As createDraft, without storing anything.
    static Task<std::optional<Prefilled>> prefillMessage(std::shared_ptr<AppModel> model,
                                                         std::optional<ComposeFactory::Kind> kind);
    // Nothing (and nothing stored) when the link is not a mailto: link.
    static Task<std::optional<std::int64_t>> draftFromMailto(std::shared_ptr<AppModel> model,
                                                             std::string url);
    // One message is selected and it lies in its connected account's Drafts folder.
    bool selectionIsDraft() const;
    // The local draft linked to the selected server draft, made when there is none.
    static Task<std::optional<std::int64_t>> editOpenDraft(std::shared_ptr<AppModel> model);
    // Nothing, and no error text, when the store is closed or the draft is gone or unreadable.
    static Task<std::optional<AccountSyncer::LoadedDraft>> loadDraft(std::shared_ptr<AppModel> model,
                                                                     std::int64_t draftID);
    std::optional<std::string> draftAccountID(std::int64_t draftID) const;
    // Replaces the draft's message, keeping its account, note and server link. False when the draft is
    // gone or the write failed.
    static Task<bool> saveDraftRecord(std::shared_ptr<AppModel> model, std::int64_t draftID,
                                      OutgoingMessage message);
    // Nothing written, nothing attached, no server copy and no text beyond the account's signature.
    bool isBlankDraft(std::int64_t draftID, const OutgoingMessage& message) const;
    // The draft's account is configured and has an outgoing server.
    bool canSendDraft(std::int64_t draftID) const;
    // In the background: puts the draft in the connected account's Drafts folder, replacing its earlier
    // copy there.
    void uploadDraftToServer(std::int64_t draftID);
    // In the background: deletes the draft, and its server copy once the account is connected.
    void discardDraft(std::int64_t draftID);
    // Stores the message as a new draft of the connected account and uploads it.
    static Task<void> saveDraft(std::shared_ptr<AppModel> model, OutgoingMessage message,
                                std::string accountID);
    // The connected account's syncer; otherwise one over no server, for work on the store alone;
    // nothing when the store is closed.
    std::shared_ptr<AccountSyncer> syncerOrOffline(const std::string& accountID) const;
    // The account's signature; none when it cannot be read.
    std::optional<std::string> signatureOf(const std::string& accountID) const;

    // --- Senders and aliases (app_model_senders.cpp) ---

    // Every own address of every account that can send, account by account.
    std::vector<Sender> senders() const;
    // Sets the sender, moving the draft to the sender's account and swapping the signature when the
    // account changes; the saved message, or nothing.
    static Task<std::optional<OutgoingMessage>> changeDraftSender(std::shared_ptr<AppModel> model,
                                                                  std::int64_t draftID,
                                                                  OutgoingMessage message, Sender sender);
    // The addresses of the text that hold an "@" become the account's aliases (none when empty).
    void setAliases(const std::string& text, const std::string& email);

    // --- Templates (app_model_templates.cpp) ---

    void saveTemplate(const std::string& name, const std::string& subject, const std::string& body);
    void deleteTemplate(const MailTemplate& mailTemplate);

    // --- Sending (app_model_send.cpp) ---

    // Queues the draft's message 10 seconds ahead with an undo offer and flushes after 10.5 seconds.
    static Task<bool> sendDraft(std::shared_ptr<AppModel> model, std::int64_t draftID,
                                OutgoingMessage message);
    // Queues the draft's message for `date`, at least 10 seconds ahead.
    static Task<bool> scheduleSend(std::shared_ptr<AppModel> model, std::int64_t draftID,
                                   OutgoingMessage message, Timestamp date);
    // Queues a message written outside a draft, as sendDraft does.
    static Task<bool> sendOutgoing(std::shared_ptr<AppModel> model, OutgoingMessage message,
                                   std::string accountID);
    // Undo send: takes the still-queued message back into a new draft and asks for it to be opened.
    static Task<void> cancelSend(std::shared_ptr<AccountSyncer> syncer, std::int64_t outgoingID,
                                 std::shared_ptr<AppModel> model);
    // Takes a scheduled or retrying message back into a draft and asks for it to be opened.
    void editScheduled(const ScheduledSummary& summary);
    // After `delay` seconds, sends the account's due messages and reports what was sent, retried or
    // returned to drafts.
    static Task<void> flushOutbox(std::weak_ptr<AppModel> model, std::string accountID, double delay);
    // Two seconds later, syncs the account's Sent folders.
    static Task<void> syncAfterSend(std::shared_ptr<AccountSyncer> syncer, std::weak_ptr<AppModel> model);
    // Shows a failed operation: its text (or the fallback) in lastError, and "Error" as the status.
    void showFailure(const std::exception_ptr& failure, const std::string& fallback);
    // The store reported its damage: kept in `storeDamage` and shown in `lastError`.
    void showStoreDamage(const std::string& text);
    void clearLastError();
    // "1 s" when due, seconds up to 89, then rounded minutes.
    static std::string retryWaitText(std::int64_t seconds);
    // --- Attachments of the open message (app_model_attachments.cpp) ---

    // Programs and web pages are refused in `lastError`; any other attachment gets a new temporary copy
    // that becomes `previewURL`.
    void quickLookAttachment(const MailAttachment& attachment);
    // The same refusal, then a new temporary copy opened with its default program.
    void openAttachment(const MailAttachment& attachment);
    // Writes the attachment where the user chooses in the save panel.
    void saveAttachment(const MailAttachment& attachment);
    // Writes every attachment into the folder the user chooses, never replacing a file: a taken name gets
    // " 2", " 3", ... before its extension.
    void saveAllAttachments(const std::vector<MailAttachment>& list);
    // Writes the attachment into `folder` under its name or the first free numbered one, failing rather
    // than replacing a file that appears meanwhile; gives the path written. Throws
    // TemporaryAttachments::InvalidName or std::system_error.
    static std::filesystem::path saveWithoutReplacing(const std::filesystem::path& folder,
                                                      const MailAttachment& attachment);

    // --- Search (app_model_search.cpp) ---

    // Cancels the running server search and clears its status; for a search text of 2 or more
    // characters that the store answered starts a new one over the syncers of the accounts connected
    // now.
    void startServerSearch();
    // The body of `serverSearchTask`: after 0.7 seconds of an unchanged text, asks every syncer for at
    // most 50 hits, all at once, and merges them into the list with one status line. Writes nothing once
    // the text changed or the task was cancelled.
    static Task<void> searchServers(std::weak_ptr<AppModel> model, std::string text,
                                    std::vector<std::shared_ptr<AccountSyncer>> syncers);
    // The palette's matches on this computer: at most `limit` rows, one per account and Message-ID.
    std::vector<StoredMessage> searchLocal(const std::string& text, std::size_t limit) const;
    // The user picked a palette match: selects it where it is listed, else shows it in the inbox view or
    // its own folder, else in the search results for the palette's text.
    void openSearchResult(const StoredMessage& message, const std::string& paletteText);
    // Shows the message in the inbox view, else in its own folder, and selects it.
    void showMessage(const StoredMessage& message);
    // The id of the listed row standing for the message: the row itself, else its conversation's row.
    std::optional<std::int64_t> listedRowID(const StoredMessage& message) const;

    // --- Invitations (app_model_invitations.cpp) ---

    // How long mail queued without a compose window waits in the outbox for undo.
    static constexpr double outboxHoldSeconds = 10;

    // Queues the answer to the open invitation's organizer, from the user's address among its attendees
    // (else the account address), and offers its undo; returns at once.
    void answerInvite(CalendarInvite::Answer answer);
    static Task<void> answerInviteTask(std::weak_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                                       OutgoingMessage reply, CalendarInvite answered,
                                       CalendarInvite::Answer answer, std::string accountID);
    // Opens the invitation as "invitation.ics" with its default program.
    void openInvitationFile();
    // Queues `mail` in the account's outbox, held there for undo; on failure the model shows the error
    // and the result is empty.
    static Task<std::optional<SendTicket>>
    holdInOutbox(std::weak_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer, OutgoingMessage mail);
    // The undo offer of mail queued without a compose window, and the account's outbox flush once the
    // hold is over.
    void offerSendUndo(const std::string& label, const SendTicket& ticket, const std::string& accountID);
    // Clears the undo offer of a message from this account once it has left the outbox: a message that
    // went out cannot be taken back, and the window says it was sent.
    void dropSentUndoOffer(const std::string& accountID);
    // The account address, named with the display name unless that is empty or the address itself.
    static MailAddress accountSender(const AccountConfig& account);

    // --- Remote images (app_model_remote_images.cpp) ---

    void loadImagesOnce();
    // Puts the sender on the image-sender list and loads the open message's images.
    void alwaysLoadImagesFromSender();
    // Takes the address off the list; the open message of that sender shows its blocked body again.
    void forgetImageSender(const std::string& address);

    // --- Unsubscribe (app_model_unsubscribe.cpp) ---

    // The unsubscribe address is not exactly one plain address, or carries control characters that
    // would add header lines.
    class UnsafeUnsubscribeMail : public std::runtime_error {
    public:
        explicit UnsafeUnsubscribeMail(const std::string& description);
    };

    // Leaves the open message's mailing list the way its header prefers; returns at once.
    void unsubscribe();
    static Task<void> oneClickUnsubscribeTask(std::weak_ptr<AppModel> model, std::string url,
                                              std::string accountID, std::string name);
    static Task<void> unsubscribeByMailTask(std::weak_ptr<AppModel> model, AccountConfig account,
                                            UnsubscribeMethod::Email method,
                                            std::shared_ptr<AccountSyncer> syncer, std::string name);
    // The unsubscribe mail from the account to `to`: subject cut to 200 characters, text to 1000.
    // Throws UnsafeUnsubscribeMail.
    static OutgoingMessage unsubscribeMail(const AccountConfig& account, const std::string& to,
                                           const std::string& subject, const std::string& text);

    // Opens an http, https or mailto address in the browser, after a browser entry in the network
    // ledger when it names a host; false when nothing was opened (app_model_browser.cpp).
    bool openInBrowser(const std::string& url, const std::string& reason);

    // --- Sign-in codes and message reveal (app_model_sign_in_codes.cpp) ---

    // Copies the sign-in code of the message, opening the store and fetching the body from the server
    // first when needed. Silent when any step finds nothing; never throws.
    static Task<void> copyCode(std::shared_ptr<AppModel> model, std::int64_t rowID);
    // The sign-in code of the single open message, once its body is loaded.
    std::optional<std::string> signInCodeOfOpenMessage() const;
    void copyOpenMessageCode();
    // Shows the inbox view (the account's inbox with one account, else All Inboxes, no tab) and selects
    // the message's row when it is listed there.
    void revealMessage(std::optional<std::int64_t> rowID);
    // The code without any white space on the clipboard as a secret, and "Code copied".
    void putCodeOnClipboard(const std::string& code);

    // --- Adding and removing accounts (app_model_accounts.cpp) ---

    // Puts the account at the end of "accounts.json" (in place of an entry with the same address) and
    // into `accounts`, and closes the add-account sheet; it does not connect it. Throws
    // AccountsFile::Failure, leaving the file and `accounts` as they were.
    void addAccount(const AccountConfig& account);
    // Takes the account off this computer: its connection, local mail, keyring items, colour, agent
    // setting, file entry and counts. Never throws: failures are shown in `lastError`.
    static Task<void> removeAccount(std::shared_ptr<AppModel> model, AccountConfig account);

    // --- OAuth sign-in in the browser (app_model_oauth.cpp) ---

    // Signs in with the provider in the default browser, proves the tokens with an IMAP login, keeps them
    // in the keyring, adds the account and connects it. Throws every failure unchanged (OAuthError
    // "Sign-in timed out." after 300 seconds without an answer), setting neither `lastError` nor an error
    // status; nothing is stored before the IMAP login succeeded.
    static Task<void> signInWithOAuth(std::shared_ptr<AppModel> model, OAuthProvider provider,
                                      AccountConfig::AuthKind kind, std::string email, ServerEndpoint imap,
                                      ServerEndpoint smtp);
    static constexpr std::chrono::seconds signInTimeout{300};

    // --- Account set-up sign-ins (app_model_sign_in.cpp) ---

    // What an OAuth sign-in hands to signInWithOAuth.
    struct OAuthSignInPlan {
        OAuthProvider provider;
        AccountConfig::AuthKind kind = AccountConfig::AuthKind::google;
        std::string email;
        ServerEndpoint imap;
        ServerEndpoint smtp;
    };
    // Google's fixed servers for any address. Throws OAuthError without a Google client id.
    OAuthSignInPlan googleSignInPlan(const std::string& address) const;
    // microsoftServers' endpoints. Throws OAuthError without a Microsoft client id.
    OAuthSignInPlan microsoftSignInPlan(const std::string& address) const;
    // The build carries a Google or a Microsoft client id (through `buildValue`).
    bool hasGoogleClientID() const;
    bool hasMicrosoftClientID() const;

    // Sign in through the browser; fail before touching anything without the build's client id.
    static Task<void> signInWithGoogle(std::shared_ptr<AppModel> model, std::string address);
    static Task<void> signInWithMicrosoft(std::shared_ptr<AppModel> model, std::string address);
    // Proves an IMAP login with the password, keeps it in the keyring, adds the account and connects it.
    // Throws ServerPortError for a port outside 1-65535 before anything else, then the store's, the
    // client's, the keyring's, the file's or the connection's failure.
    static Task<void> signInWithPassword(std::shared_ptr<AppModel> model, AccountConfig account,
                                         std::string password);

    // --- Sender brand logos (app_model_logos.cpp) ---

    static constexpr std::int64_t logoLookupsPerRun = 60;
    static constexpr std::size_t logoMessagesPerJob = 150;
    static constexpr std::chrono::hours logoCacheLifetime{24 * 30};

    // Starts the logo job unless logos are off, one runs, there is no rasteriser, or the store is closed.
    void loadLogos();
    // The logo PNG of the message's verified sender; none while logos are off.
    const std::vector<std::uint8_t>* senderLogo(const StoredMessage& message) const;
    static Task<void> logoJob(std::weak_ptr<AppModel> model, std::shared_ptr<MailStore> store,
                              std::shared_ptr<NetworkLedger> ledger, std::vector<StoredMessage> messages);

    // --- Update check (app_model_update.cpp) ---

    // Starts one check of the site's release list; nothing without a site host or while one runs.
    void checkForUpdates();
    // Opens the notice's download page, when it has one, and clears the notice.
    void openUpdateDownloadPage();
    static Task<void> updateCheckTask(std::shared_ptr<AppModel> model, std::string host,
                                      std::string runningVersion);

private:
    explicit AppModel(Environment environment);
    TaskHandle startConnectTaskWith(const AccountConfig& account,
                                    std::optional<AsyncStream<bool>::Input> done,
                                    RunLoop::Duration firstWait = RunLoop::Duration::zero());
    // Sessions of an account that broke the protocol one soon after the other: how many, the last when.
    struct BrokenSessions {
        int count = 0;
        RunLoop::TimePoint last;
    };
    std::map<std::string, BrokenSessions> brokenSessions_;
    static Task<void> catchUpTaskBody(std::weak_ptr<AppModel> model, RunLoop::Duration delay);
    // Takes the account's runtime out, stops its tasks (and the selected folder's watch when it is
    // the account's) and closes its session in the background.
    void dropRuntime(const std::string& address);
    void installEffects();

public:
    // --- AI cards, ask turns and gathering mail for a question (defined in the AI library) ---

    using AICardOperation = std::function<Task<AICard>(std::shared_ptr<const AIProvider>)>;
    using StepSink = std::function<void(const std::string& label, const std::string& detail)>;
    // (question, answer), oldest first.
    using AskExchange = std::pair<std::string, std::string>;

    // A provider for the current aiConfig, built afresh.
    Task<std::shared_ptr<const AIProvider>> aiProvider() const;
    // None when the message's body is not among conversationBodies.
    std::optional<AIMail> aiMail(const StoredMessage& message, bool dropQuoted) const;
    // The open conversation, oldest first (undated first).
    std::vector<AIMail> conversationMails() const;
    static AIMail aiMailOf(const StoredMessage& message, std::string text);
    static Task<AICard> summaryCard(std::shared_ptr<const AIProvider> provider, std::vector<AIMail> mails);
    static Task<AICard> translationCard(std::shared_ptr<const AIProvider> provider, AIMail mail,
                                        std::string language);
    // Cancels the running card task and starts one for the open message; returns at once.
    void runAICard(std::string busy, AICardOperation operation);
    void finishAICard(std::optional<std::int64_t> noted);
    bool selectionNames(std::optional<std::int64_t> noted) const;
    // Never throws; empty on any failure (reported in lastError).
    static Task<std::vector<std::string>> suggestReplies(std::shared_ptr<AppModel> model);
    // The translation card of the selected message into the user's language; nothing when no single
    // message is selected or its body is not loaded. Returns at once.
    void translateSelectedMessage();
    // The summary card of the open conversation; nothing when none of its bodies is loaded. Returns at
    // once.
    void summarizeConversation();
    struct Rewrite {
        // The answer, trimmed; never empty.
        std::string text;
        // The leading part of the given text that was sent: all of it, or its first 6,000 characters
        // (on this computer) or 30,000 (elsewhere). Only this part is to be replaced.
        std::string sent;
        bool operator==(const Rewrite&) const = default;
    };
    // Never throws; none after a failure or an empty answer (then lastError says why). Changes neither
    // status nor the card.
    static Task<std::optional<Rewrite>> rewriteText(std::shared_ptr<AppModel> model, std::string text,
                                                    RewriteStyle style);

    void askQuestion(const std::string& question, std::optional<std::string> accountID = std::nullopt);
    void newConversation();
    void confirmProposal(const std::string& turnID);
    void cancelProposal(const std::string& turnID);
    // The latest messages of the first `maximum` To Reply conversations, read off the loop.
    static Task<std::vector<StoredMessage>> toReplyMessages(std::shared_ptr<AppModel> model,
                                                            std::size_t maximum);
    std::optional<std::string> greetingName() const;
    // Finds the turn and changes it in place; nothing when it is gone.
    void updateTurn(const std::string& turnID, const std::function<void(AskTurn&)>& change);
    void setTurnError(const std::string& turnID, const std::string& text);
    void appendStep(const std::string& turnID, const std::string& label, const std::string& detail);

    // Never throws: a failing read is an empty result for its source.
    QuestionGathering gatherForQuestion(const ChatPlan& plan, const std::vector<std::string>& accounts,
                                        MailStore& store, bool onDevice, const StepSink& sink) const;
    static std::vector<StoredMessage> collectChatMail(const std::vector<StoredMessage>& messages,
                                                      const std::optional<std::string>& note,
                                                      const std::vector<std::string>& accounts,
                                                      std::optional<Timestamp> limit, GatheringSet& set);
    static std::string countText(std::int64_t count, const std::string& singular, const std::string& plural);

private:
    static Task<void> aiCardTask(std::weak_ptr<AppModel> model, AICardOperation operation,
                                 std::optional<std::int64_t> noted);
    static Task<void> askTurnTask(std::weak_ptr<AppModel> model, std::string turnID, std::string question,
                                  std::vector<AskExchange> history, std::vector<StoredMessage> listed,
                                  std::shared_ptr<MailStore> store, std::vector<std::string> accounts);
    // Writing a new `searchText` clears the selection and the server hits, rebuilds the list and
    // restarts the server search (app_model_search.cpp).
    void installSearchEffects();
    // The follow-up work of the selected folder, the selection and the inbox tab.
    void installSelectionEffects();

    Environment environment_;
    Keychain keychain_;
};

std::string_view toRaw(AppModel::ImageState state);

} // namespace tolvex
