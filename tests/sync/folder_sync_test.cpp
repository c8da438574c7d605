// One folder sync per path: each row shapes the scripted server (after an optional earlier sync), runs
// one sync and checks the exact server calls, the report and the folder row it leaves.
#include "store/records/pending_change.h"
#include "sync/sync_trace.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

using Report = AccountSyncer::FolderReport;
using Check = AccountSyncer::FolderReport::Check;

// With uid 0 the fake numbers the message itself, from its next free UID. Tests that need a
// certain UID pass it.
RemoteHeader header(std::uint32_t uid = 0) {
    RemoteHeader made;
    made.uid = uid;
    made.subject = "Hello";
    made.fromName = "Someone";
    made.fromAddress = "someone@example.org";
    return made;
}

// Both ends are included, so uids(801, 1000) holds 200 values. It is empty when `from` is above
// `to`.
std::vector<std::int64_t> uids(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> made;
    for (std::int64_t uid = from; uid <= to; ++uid)
        made.push_back(uid);
    return made;
}

// Adds trace capture, folder set-up and row access to the shared syncer fixture. Tests call
// addFolder first, because a sync needs both the server folder and its stored row.
class FolderSync : public SyncerFixture<> {
public:
    // The rows of the table reach the fixture through these.
    using SyncerFixture::fake;
    using SyncerFixture::store;
    using SyncerFixture::syncer;

    // The sink captures this fixture and appends under the mutex that trace() takes as well. It is
    // in place before the test body, so the lines of an earlier sync are captured too.
    void SetUp() override {
        SyncTrace::setSink([this](const std::string& line) {
            const std::lock_guard guard(traceMutex_);
            trace_.push_back(line);
        });
        // The arrival rows count on the 4: a message that stays hidden costs the first ask for
        // headers plus four more. Another number here changes the calls they expect.
        syncer().setArrivalRetries(4, std::chrono::milliseconds(1));
    }
    // The sink holds a pointer to this fixture, so it has to be replaced before the fixture is
    // destroyed.
    void TearDown() override { SyncTrace::setSink({}); }

    // A server folder of `count` messages (UIDs 1 to count) and its never-synced row.
    void addFolder(const std::string& name, std::optional<FolderRole> role, int count,
                   bool condstore = true) {
        fake().addFolder({name, role, true}, 7);
        for (int i = 0; i < count; ++i)
            fake().addMessage(name, header());
        fake().setCondstore(name, condstore);
        // A sync of a folder without this row fails with unknownFolder. The role is saved as its
        // raw text, or left out when there is none, and no sync state is set, which makes the next
        // sync an initial one.
        store().saveFolders(
            {storedFolder(account, name, role ? std::optional<std::string>(toRaw(*role)) : std::nullopt)});
    }

    // The fetched optional is dereferenced without a check, so the folder must have been saved
    // before.
    StoredFolder row(const std::string& name) { return *store().fetchFolder(account, name); }

    // Returns a copy made under the lock, so callers can search it without holding the mutex.
    std::vector<std::string> trace() {
        const std::lock_guard guard(traceMutex_);
        return trace_;
    }

    std::mutex traceMutex_;
    std::vector<std::string> trace_;
};

// One row of the table. The rows are filled by position, so a field added or moved here shifts the
// values of every row. The test uses a row in this order: folder, earlier sync, `change`, the sync
// under test, the common checks, `check`.
struct Path {
    std::string name;
    std::string folder;
    std::optional<FolderRole> role;
    int messages;
    // When false, the folder offers no mod-sequence, so a later sync has to compare the flags of
    // all UIDs it knows.
    bool condstore = true;
    // Runs one sync before `change`, so the row under test was synced before.
    bool syncedBefore = true;
    // Runs before the recorded calls are cleared, so a sync made in here does not show up in
    // `calls`. It may be null.
    std::function<void(FolderSync&)> change;
    // "{H}" stands for the mod-sequence stored by the earlier sync.
    std::vector<std::string> calls;
    // Rows leave its folder empty, and the test fills it in from `folder` before comparing.
    Report report;
    // Runs after the common checks, so it may go on to sync again and inspect the result. It may
    // be null.
    std::function<void(FolderSync&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing row instead
// of the bytes of the struct.
void PrintTo(const Path& path, std::ostream* out) {
    *out << path.name;
}

class FolderSyncPaths : public FolderSync, public ::testing::WithParamInterface<Path> {};

TEST_P(FolderSyncPaths, MakesTheCallsOfItsPathAndReportsWhatItDid) {
    const Path& path = GetParam();
    addFolder(path.folder, path.role, path.messages, path.condstore);
    // Stays "none" when no mod-sequence was stored. A row that uses "{H}" then expects a call
    // ending in "none", and the mismatch shows the cause.
    std::string modSeq = "none";
    // The mod-sequence is read before `change` runs, because the expected calls ask for changes
    // since the value of the earlier sync, not since the one the server has after the change.
    if (path.syncedBefore) {
        syncer().sync(path.folder);
        if (const std::optional<std::int64_t> stored = row(path.folder).highestModSeq)
            modSeq = std::to_string(*stored);
    }
    if (path.change)
        path.change(*this);
    // Drops the calls of the earlier sync and of `change`, so the exact comparison below covers
    // one sync.
    fake().clearCalls();

    const Report report = syncer().sync(path.folder);

    std::vector<std::string> expected;
    for (std::string call : path.calls) {
        // Replaces the first placeholder only, and 3 is its length. With a stored value of 12,
        // "changedFlagsInUIDRange 1:3 {H}" becomes "changedFlagsInUIDRange 1:3 12".
        if (const auto at = call.find("{H}"); at != std::string::npos)
            call.replace(at, 3, modSeq);
        expected.push_back(call);
    }
    EXPECT_EQ(fake().calls(), expected);
    Report wanted = path.report;
    wanted.folder = path.folder;
    EXPECT_EQ(report, wanted);
    // From here to `check`, the expectations hold for all rows: whichever path the sync took, the
    // folder stays selected and its row takes over the server's UID validity and next UID.
    EXPECT_EQ(syncer().selectedFolder(), path.folder);
    const StoredFolder after = row(path.folder);
    EXPECT_TRUE(after.lastSyncedAt.has_value());
    EXPECT_EQ(after.uidValidity, fake().folder(path.folder).uidValidity);
    EXPECT_EQ(after.uidNext, fake().folder(path.folder).uidNext);
    if (path.check)
        path.check(*this);
}

// Queues the change without sending it, so the server still has the old flag when the next sync
// runs. The account is the fixed "acct-1".
void markSeenLocally(FolderSync& test, const std::string& folder, std::int64_t uid) {
    test.store().enqueueChange(PendingChange("acct-1", folder, PendingChange::Kind::markSeen, {uid},
                                             std::nullopt, currentTimestamp()));
}

// `count` messages on the server numbered from `firstUID` up.
void addMessagesFrom(FolderSync& test, std::uint32_t firstUID, int count) {
    // The next UID has to be set before the messages are added, since they take their numbers from
    // it: 5001 with a count of 201 gives 5001 to 5201.
    test.fake().setUIDNext("Archive", firstUID);
    for (int i = 0; i < count; ++i)
        test.fake().addMessage("Archive", header());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderSyncPaths,
    ::testing::Values(
        Path{"EmptyFolderFirstSync",
             "Archive",
             std::nullopt,
             0,
             true,
             false,
             nullptr,
             {"select Archive", "headersInSequenceRange 200 0"},
             Report{.isInitial = true},
             [](FolderSync& test) {
                 // A windowLow of 1 says that the window reaches the start of the folder. An empty
                 // folder counts as reached too.
                 const StoredFolder row = test.row("Archive");
                 EXPECT_EQ(row.windowLow, 1);
                 EXPECT_EQ(row.messageCount, 0);
             }},
        Path{"FirstWindowOf200",
             "Archive",
             std::nullopt,
             1000,
             true,
             false,
             nullptr,
             {"select Archive", "headersInSequenceRange 200 1000"},
             Report{.added = 200, .addedUIDs = uids(801, 1000), .isInitial = true},
             [](FolderSync& test) {
                 // The newest 200 of 1,000 messages are those from 1000 - 200 + 1 = 801 up. The
                 // message count is the server's total of 1,000, not the 200 rows that were
                 // stored.
                 const StoredFolder row = test.row("Archive");
                 EXPECT_EQ(row.windowLow, 801);
                 EXPECT_EQ(row.messageCount, 1000);
                 // The server's value is unsigned and the stored one signed, hence the cast.
                 EXPECT_EQ(row.highestModSeq,
                           static_cast<std::int64_t>(*test.fake().folder("Archive").highestModSeq));
                 EXPECT_EQ(test.store().fetchUIDs("acct-1", "Archive").size(), 200U);
             }},
        Path{"FirstSyncOfASmallFolderReachesItsStart",
             "Archive",
             std::nullopt,
             150,
             true,
             false,
             nullptr,
             {"select Archive", "headersInSequenceRange 200 150"},
             Report{.added = 150, .addedUIDs = uids(1, 150), .isInitial = true},
             [](FolderSync& test) { EXPECT_EQ(test.row("Archive").windowLow, 1); }},
        // UIDs from 5001: a window that holds the whole folder still reaches its start.
        Path{"FirstWindowHoldingAFolderWhoseUIDsStartHigh",
             "Archive",
             std::nullopt,
             0,
             true,
             false,
             [](FolderSync& test) { addMessagesFrom(test, 5001, 200); },
             {"select Archive", "headersInSequenceRange 200 200"},
             Report{.added = 200, .addedUIDs = uids(5001, 5200), .isInitial = true},
             [](FolderSync& test) { EXPECT_EQ(test.row("Archive").windowLow, 1); }},
        Path{"FirstWindowOneShortOfAFolderWhoseUIDsStartHigh",
             "Archive",
             std::nullopt,
             0,
             true,
             false,
             [](FolderSync& test) { addMessagesFrom(test, 5001, 201); },
             {"select Archive", "headersInSequenceRange 200 201"},
             Report{.added = 200, .addedUIDs = uids(5002, 5201), .isInitial = true},
             [](FolderSync& test) { EXPECT_EQ(test.row("Archive").windowLow, 5002); }},
        Path{"FullCheckWithoutCondstore",
             "Archive",
             std::nullopt,
             5,
             false,
             true,
             [](FolderSync& test) {
                 // The three changes leave the server's count at 5 - 1 + 1 = 5, so the count alone
                 // would not reveal them. The flags of 1:5 show that 5 is gone and 2 has changed,
                 // and the new message gets UID 6 because 5 is not used again.
                 test.fake().removeMessage("Archive", 5);
                 test.fake().setFlags("Archive", {2, true, true, false});
                 test.fake().addMessage("Archive", header());
             },
             {"select Archive", "flagsInUIDRange 1:5", "headersInUIDRange 6:6"},
             Report{.added = 1, .flagChanges = 1, .deleted = 1, .addedUIDs = {6}},
             [](FolderSync& test) {
                 EXPECT_EQ(test.store().fetchUIDs("acct-1", "Archive"),
                           (std::set<std::int64_t>{1, 2, 3, 4, 6}));
                 EXPECT_TRUE(test.store().fetchMessageByUID("acct-1", "Archive", 2)->flagged);
                 // With no mod-sequence stored, there is nothing to ask changes since, and the
                 // next sync has to compare all flags again.
                 EXPECT_EQ(test.row("Archive").highestModSeq, std::nullopt);
                 EXPECT_EQ(test.row("Archive").windowLow, 1);
             }},
        // Nothing can lie above the highest possible UID: the newest messages are fetched instead.
        Path{"HighestPossibleUIDFetchesTheWindow",
             "Archive",
             std::nullopt,
             1,
             false,
             false,
             [](FolderSync& test) {
                 // 4294967295 is the largest value of 32 bits, so a range starting one above it
                 // cannot be written. The row has no earlier sync of its own, so it syncs here,
                 // after both messages exist. The window fetched later holds only known messages,
                 // hence the empty report.
                 test.fake().addMessage("Archive", header(4294967295U));
                 test.syncer().sync("Archive");
             },
             {"select Archive", "flagsInUIDRange 1:4294967295", "headersInSequenceRange 200 2"},
             Report{},
             [](FolderSync& test) {
                 EXPECT_EQ(test.store().fetchUIDs("acct-1", "Archive"),
                           (std::set<std::int64_t>{1, 4294967295}));
             }},
        Path{"ServerWithoutUIDNextIsAskedUpToTheTop",
             "Archive",
             std::nullopt,
             2,
             true,
             true,
             [](FolderSync& test) {
                 // The message is added while the next UID is still known and so gets UID 3. With
                 // the next UID then gone, the upper end of the range is the highest possible UID
                 // instead of 3.
                 test.fake().addMessage("Archive", header());
                 test.fake().setUIDNext("Archive", 0);
             },
             {"select Archive", "changedFlagsInUIDRange 1:2 {H}", "headersInUIDRange 3:4294967295"},
             Report{.added = 1, .check = Check::changedSince, .addedUIDs = {3}},
             nullptr},
        Path{"HugeModSequenceIsStoredCapped",
             "Archive",
             std::nullopt,
             1,
             true,
             false,
             [](FolderSync& test) { test.fake().setHighestModSeq("Archive", 18446744073709551615ULL); },
             {"select Archive", "headersInSequenceRange 200 1"},
             Report{.added = 1, .addedUIDs = {1}, .isInitial = true},
             [](FolderSync& test) { EXPECT_EQ(test.row("Archive").highestModSeq, 9223372036854775807LL); }},
        Path{"ChangedSinceFetchesChangedFlagsAndWhatIsNew",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // The flag change is found through the mod-sequence and the new message through
                 // its UID. The 3 stored messages plus 1 added match the server's count of 4, so
                 // no full flag comparison follows.
                 test.fake().setFlags("Archive", {2, true, false, false});
                 test.fake().addMessage("Archive", header());
             },
             {"select Archive", "changedFlagsInUIDRange 1:3 {H}", "headersInUIDRange 4:4"},
             Report{.added = 1, .flagChanges = 1, .check = Check::changedSince, .addedUIDs = {4}},
             [](FolderSync& test) {
                 EXPECT_TRUE(test.store().fetchMessageByUID("acct-1", "Archive", 2)->seen);
                 // No local change is queued, so the stored mod-sequence may catch up with the
                 // server's. The row with a queued flag change shows the opposite case.
                 EXPECT_EQ(test.row("Archive").highestModSeq,
                           static_cast<std::int64_t>(*test.fake().folder("Archive").highestModSeq));
             }},
        Path{"UnchangedFolderCostsTheSelectAlone",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             nullptr,
             {"select Archive"},
             Report{.check = Check::unchanged},
             nullptr},
        Path{"NewUIDValidityStartsTheFolderOver",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // This change names UID 1 under the old UID validity. Under a new one the same
                 // number can belong to another message.
                 markSeenLocally(test, "Archive", 1);
                 test.fake().setUIDValidity("Archive", 9);
             },
             {"select Archive", "headersInSequenceRange 200 3"},
             Report{.added = 3, .wasReset = true, .addedUIDs = {1, 2, 3}, .isInitial = true},
             [](FolderSync& test) {
                 // The queued change has to go with the old rows, or it would be applied to
                 // whatever message now has UID 1.
                 EXPECT_TRUE(test.store().fetchPendingUIDs("acct-1", "Archive").empty());
                 // The row was built anew from the server, which knows nothing of the local
                 // change, so the message is unseen again.
                 EXPECT_FALSE(test.store().fetchMessageByUID("acct-1", "Archive", 1)->seen);
                 EXPECT_EQ(test.row("Archive").windowLow, 1);
             }},
        Path{"ArrivalAsksUntilTheCountedMessageShows",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // The server counts 4 messages, but UID 4 stays out of the first two fetches. The
                 // ask for 4:4 and the first wider one come back without it, and the second wider
                 // one brings it, which makes two more asks.
                 test.fake().addMessage("Archive", header(4));
                 test.fake().holdBackFromFetches("Archive", 4, 2);
             },
             {"select Archive", "changedFlagsInUIDRange 1:3 {H}", "headersInUIDRange 4:4",
              "headersInUIDRange 4:4294967295", "headersInUIDRange 4:4294967295"},
             Report{.added = 1, .check = Check::changedSince, .addedUIDs = {4}},
             [](FolderSync& test) {
                 // The count may move to 4 because the late message was stored in the end.
                 EXPECT_EQ(test.row("Archive").messageCount, 4);
                 const std::vector<std::string> trace = test.trace();
                 // The trace holds the lines of the earlier sync as well, so the line is searched
                 // for rather than the whole list compared.
                 EXPECT_NE(std::find(trace.begin(), trace.end(),
                                     "Archive: counted but not fetchable at first; 2 more ask(s)"),
                           trace.end());
             }},
        Path{"ArrivalThatNeverShowsHoldsTheCountBack",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // Holding back 100 fetches outlasts the one ask and its four repeats. The server
                 // then counts 4 where 3 are stored, so the flags of 1:3 are compared as well. The
                 // stored count stays at 3 and does not claim a message that was not received.
                 test.fake().addMessage("Archive", header(4));
                 test.fake().holdBackFromFetches("Archive", 4, 100);
             },
             {"select Archive", "changedFlagsInUIDRange 1:3 {H}", "headersInUIDRange 4:4",
              "headersInUIDRange 4:4294967295", "headersInUIDRange 4:4294967295",
              "headersInUIDRange 4:4294967295", "headersInUIDRange 4:4294967295", "flagsInUIDRange 1:3"},
             Report{.check = Check::changedSince},
             [](FolderSync& test) { EXPECT_EQ(test.row("Archive").messageCount, 3); }},
        Path{"CountVerificationFindsAnExpungedMessage",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) { test.fake().removeMessage("Archive", 2); },
             {"select Archive", "flagsInUIDRange 1:3"},
             Report{.deleted = 1, .check = Check::changedSince},
             [](FolderSync& test) {
                 // Only the count gives the removal away: the server has 2 messages, the store 3.
                 // The flags of 1:3 come back for 1 and 3, so UID 2 is deleted. The report says
                 // changedSince although no changed flags were asked for.
                 EXPECT_EQ(test.store().fetchUIDs("acct-1", "Archive"), (std::set<std::int64_t>{1, 3}));
                 EXPECT_EQ(test.row("Archive").messageCount, 2);
             }},
        Path{"CountVerificationWithOneExpungedAndOneAdded",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // One removed and one added leave the server's count at 3, equal to the count of
                 // the earlier sync. The difference shows only after UID 4 is stored: the store
                 // then holds 4 messages against the server's 3, and comparing the flags finds UID
                 // 1 gone.
                 test.fake().removeMessage("Archive", 1);
                 test.fake().addMessage("Archive", header());
             },
             {"select Archive", "changedFlagsInUIDRange 1:3 {H}", "headersInUIDRange 4:4",
              "flagsInUIDRange 1:3"},
             Report{.added = 1, .deleted = 1, .check = Check::changedSince, .addedUIDs = {4}},
             nullptr},
        // A row stored before the first sync is listed like any other and its tabs are read with the new.
        Path{"InboxFirstSyncReadsTheTabsOfStoredAndNewMessages",
             "INBOX",
             FolderRole::inbox,
             3,
             true,
             false,
             [](FolderSync& test) {
                 // UID 1 is stored although the folder was not synced yet, so its flags are asked
                 // for and only 2 and 3 count as added. The tabs are still read for 1:3, as the
                 // stored message has none from the server so far.
                 test.store().saveMessages({storedMessage("acct-1", "INBOX", 1)});
                 // Only UID 2 is in a tab. UIDs 1 and 3 stay unplaced, so the remaining tabs are
                 // asked too, and one message counts as retabbed.
                 test.fake().setTabs(
                     std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::promotions, {2}}});
             },
             {"select INBOX", "flagsInUIDRange 1:1", "headersInSequenceRange 200 3", "tabUIDs primary 1:3",
              "tabUIDs promotions 1:3", "tabUIDs updates 1:3", "tabUIDs social 1:3", "tabUIDs forums 1:3"},
             Report{.added = 2, .addedUIDs = {2, 3}, .isInitial = true, .retabbed = 1},
             [](FolderSync& test) {
                 EXPECT_EQ(test.store().fetchMessageByUID("acct-1", "INBOX", 2)->category,
                           MailCategory::promos);
                 // Being listed here is what marks the tabs as read in full, so that later syncs
                 // can limit themselves to new messages.
                 EXPECT_EQ(test.syncer().tabbedFolders(), (std::set<std::string>{"INBOX"}));
             }},
        Path{"InboxLaterSyncReadsTheTabsOfNewMessagesOnly",
             "INBOX",
             FolderRole::inbox,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // The primary tab already places UID 4, the only new message, so the expected
                 // calls end there and leave out the other tabs.
                 test.fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::primary, {4}}});
                 test.fake().addMessage("INBOX", header());
             },
             {"select INBOX", "changedFlagsInUIDRange 1:3 {H}", "headersInUIDRange 4:4",
              "tabUIDs primary 4:4"},
             Report{.added = 1, .check = Check::changedSince, .addedUIDs = {4}},
             nullptr},
        Path{"InboxUnchangedSkipsTheTabsOnceRead",
             "INBOX",
             FolderRole::inbox,
             3,
             true,
             true,
             nullptr,
             {"select INBOX"},
             Report{.check = Check::unchanged},
             nullptr},
        Path{"QueuedFlagChangeHoldsTheModSequenceBack",
             "Archive",
             std::nullopt,
             3,
             true,
             true,
             [](FolderSync& test) {
                 // The two sides now disagree on UID 1: locally it is seen and not flagged, on the
                 // server unseen and flagged. The queued change wins, so the server's flags are
                 // not applied and the report counts no flag change.
                 markSeenLocally(test, "Archive", 1);
                 test.fake().setFlags("Archive", {1, false, true, false});
             },
             {"select Archive", "changedFlagsInUIDRange 1:3 {H}"},
             Report{.check = Check::changedSince},
             [](FolderSync& test) {
                 const StoredMessage message = *test.store().fetchMessageByUID("acct-1", "Archive", 1);
                 EXPECT_TRUE(message.seen);
                 EXPECT_FALSE(message.flagged);
                 // Were the server's value stored, the flag set on UID 1 would lie before it and
                 // later syncs would not be told of it again.
                 EXPECT_LT(test.row("Archive").highestModSeq,
                           static_cast<std::int64_t>(*test.fake().folder("Archive").highestModSeq));
                 // The next sync asks again for what changed since the older value.
                 test.fake().clearCalls();
                 test.syncer().sync("Archive");
                 EXPECT_EQ(test.fake().calls("changedFlagsInUIDRange").size(), 1U);
             }}),
    [](const ::testing::TestParamInfo<Path>& info) { return info.param.name; });

// The folder exists on the server, so the error comes from the missing row alone.
TEST_F(FolderSync, AFolderWithoutARowFailsBeforeAnyServerCall) {
    fake().addFolder({"Lost", std::nullopt, true}, 7);
    // The error is caught by hand because its value is compared, which EXPECT_THROW cannot do.
    try {
        syncer().sync("Lost");
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        EXPECT_EQ(error, AccountSyncer::SyncError::unknownFolder("Lost"));
    }
    EXPECT_TRUE(fake().calls().empty());
    // The session must be given back on this early failure too, or later work on it would find it
    // busy.
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(FolderSync, AFailingSelectWritesNothingAndLeavesTheSelectionAlone) {
    addFolder("Archive", std::nullopt, 3);
    // The failure is used up by one call, so the second sync below succeeds on the same session.
    fake().failNext("select", std::make_exception_ptr(std::runtime_error("connection lost")));
    EXPECT_THROW(syncer().sync("Archive"), std::runtime_error);
    EXPECT_EQ(syncer().selectedFolder(), std::nullopt);
    // Without a sync time the folder still counts as not synced, which is why the next try reports
    // an initial sync.
    EXPECT_FALSE(row("Archive").lastSyncedAt.has_value());
    // The next try is a first sync again.
    EXPECT_TRUE(syncer().sync("Archive").isInitial);
}

// A sync of the folder still open since a select that verified it asks for its status instead of opening
// it again; a select of another folder, or a failure, makes the next sync select it.
TEST_F(FolderSync, TheFolderStillOpenIsAskedForItsStatusInsteadOfSelectedAgain) {
    addFolder("INBOX", FolderRole::inbox, 3);
    addFolder("Archive", std::nullopt, 2);
    // Has to be turned on for this test. The rows of the table sync an open folder a second time
    // and still expect a select.
    fake().refreshSelectedFolder(true);
    // The steps share one session and build on each other: what a step expects depends on the
    // folder the step before left open, so they cannot be reordered.
    struct Step {
        const char* name;
        std::function<void()> before;
        std::string opening;
        bool fails = false;
        std::int64_t added = 0;
    };
    const Step steps[] = {
        {"the first sync", [] {}, "select INBOX", false, 3},
        {"the next sync", [] {}, "refreshSelected INBOX"},
        {"after new mail", [this] { fake().addMessage("INBOX", header()); }, "refreshSelected INBOX", false,
         1},
        {"after another folder was synced", [this] { syncer().sync("Archive"); }, "select INBOX"},
        {"whose status fails",
         [this] { fake().failNext("refreshSelected", std::make_exception_ptr(std::runtime_error("gone"))); },
         "refreshSelected INBOX", true},
        {"after the failure", [] {}, "select INBOX"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Runs before the calls are cleared, so the sync of Archive in one of the steps is not
        // mistaken for the opening of INBOX.
        step.before();
        fake().clearCalls();
        if (step.fails) {
            EXPECT_THROW(syncer().sync("INBOX"), std::runtime_error);
        } else {
            EXPECT_EQ(syncer().sync("INBOX").added, step.added);
        }
        // front() on an empty list is undefined, so the test must stop here if nothing was called.
        ASSERT_FALSE(fake().calls().empty());
        // Only the opening is compared, since fetches may follow it, as they do after new mail.
        EXPECT_EQ(fake().calls().front(), step.opening);
    }
}

TEST_F(FolderSync, AFailingTabRefreshIsDroppedAndTriedInFullNextTime) {
    addFolder("INBOX", FolderRole::inbox, 2);
    // An empty map still lets the tabs be asked for, but none of them holds a message.
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{});
    fake().failNext("tabUIDs", std::make_exception_ptr(std::runtime_error("search failed")));
    const Report first = syncer().sync("INBOX");
    // The messages are kept although the tabs failed: the sync returns its report instead of
    // throwing.
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.retabbed, 0);
    EXPECT_TRUE(syncer().tabbedFolders().empty());
    fake().clearCalls();
    syncer().sync("INBOX");
    // Nothing new has arrived, yet the whole range 1:2 is asked, because the failed refresh left
    // the folder unlisted.
    EXPECT_EQ(fake().calls("tabUIDs").front(), "tabUIDs primary 1:2");
    EXPECT_EQ(syncer().tabbedFolders(), (std::set<std::string>{"INBOX"}));
}

// A first window of more than 1,000 messages comes newest first in chunks of 1,000, saved as they
// arrive, each row filed under its sender's chosen category.
TEST_F(FolderSync, ALargeFirstWindowIsFetchedInChunksAndSavedWhole) {
    // Replaces the syncer of the fixture to get a window of 2,500. The raw pointer is taken before
    // the session moves into the syncer, and the folder is added afterwards so that it lands in
    // the new fake.
    auto session = std::make_unique<FakeIMAPSession>();
    fake_ = session.get();
    syncer_ = std::make_unique<AccountSyncer>(account, store_, std::move(session),
                                              MailHTMLPipeline::standard(), 2500, nullptr, true);
    addFolder("Archive", std::nullopt, 3000);
    // Set before the sync, because the test expects the category on rows that this sync stores.
    store().setSenderCategory("someone@example.org", MailCategory::forums);

    const Report report = syncer().sync("Archive");

    // The second number is the highest sequence number of a chunk: 3000, then 2000, then 1000. The
    // last chunk asks for 500, the rest of 2,500, and so covers 501 to 1000.
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select Archive", "headersInSequenceRange 1000 3000",
                                                        "headersInSequenceRange 1000 2000",
                                                        "headersInSequenceRange 500 1000"}));
    // The chunks run from newest to oldest, but the UIDs within a chunk ascend: 2001 to 3000, 1001
    // to 2000, 501 to 1000.
    std::vector<std::int64_t> newestFirst = uids(2001, 3000);
    for (const auto& older : {uids(1001, 2000), uids(501, 1000)})
        newestFirst.insert(newestFirst.end(), older.begin(), older.end());
    EXPECT_EQ(report,
              (Report{.folder = "Archive", .added = 2500, .addedUIDs = newestFirst, .isInitial = true}));
    const std::vector<StoredMessage> stored = store().fetchMessages(account, "Archive", 3000);
    ASSERT_EQ(stored.size(), 2500U);
    // ASSERT stops at the first wrong row instead of reporting up to 2,500 of them.
    for (const StoredMessage& message : stored)
        ASSERT_EQ(message.category, MailCategory::forums) << message.uid;
    // 3000 - 2500 + 1 = 501, the oldest message of the last chunk.
    EXPECT_EQ(row("Archive").windowLow, 501);
    EXPECT_EQ(row("Archive").messageCount, 3000);
}

TEST_F(FolderSync, TraceLinesFollowTheSync) {
    addFolder("Archive", std::nullopt, 2);
    syncer().sync("Archive");
    // The exact list works because this test syncs once and each test has a fixture, and so a
    // trace, of its own.
    EXPECT_EQ(trace(), (std::vector<std::string>{"Archive: sync starts (has the connection)",
                                                 "Archive: selected, 2 messages", "Archive: 2 new stored"}));
}

TEST_F(FolderSync, AnArrivalWithoutRetriesAsksNothingAndHoldsTheCountBack) {
    addFolder("Archive", std::nullopt, 2);
    syncer().sync("Archive");
    fake().addMessage("Archive", header(3));
    // Held back for a single fetch, the message would show on the first repeat. That it stays
    // missing proves that there was none.
    fake().holdBackFromFetches("Archive", 3, 1);
    syncer().setArrivalRetries(0, std::chrono::milliseconds(1));
    fake().clearCalls();
    const Report report = syncer().sync("Archive");
    EXPECT_EQ(report.added, 0);
    EXPECT_EQ(fake().calls("headersInUIDRange").size(), 1U);
    // The server counts 3, but the row keeps the 2 messages that were received.
    EXPECT_EQ(row("Archive").messageCount, 2);
    for (const std::string& line : trace())
        EXPECT_EQ(line.find("counted but not fetchable"), std::string::npos) << line;
}

} // namespace
} // namespace tolvex::test
