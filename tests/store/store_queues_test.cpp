/*
 * Exercises the store's queues of server changes, outgoing messages, drafts and snoozes against a
 * SQLite database, and the plain list and enum conversions without one. The two state machine
 * tests replay a table of steps on one freshly queued record, then compare the stored row and its
 * side effects with the table. Beside the store's own calls, tests reach the same database through
 * raw SQL to count rows, to plant values the store must reject, and to install triggers that abort
 * a write so that a rollback can be observed. Due times are passed in as arguments, so checks
 * around them are exact to the millisecond and do not wait on the clock.
 */
#include "store_test_support.h"

#include <SQLiteCpp/Exception.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace tolvex::test {
namespace {

using Kind = PendingChange::Kind;
using State = OutgoingRecord::State;
using std::chrono::milliseconds;

// The 250 ms part matters: a store that kept only whole seconds would fail the equality and
// one-millisecond-early checks built on this value.
const Timestamp kNotBefore = at(1'700'000'000) + milliseconds(250);

// Copies exactly the characters the view covers, with embedded NULs kept and no terminator added,
// so a view of 18 characters gives 18 bytes.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Gives every queue suite a way past the store's API to the tables below it. Values that no store
// method returns, such as the sending mark, are checked this way.
class QueueStoreTest : public StoreTest {
protected:
    // Both open the store first, so the schema exists.
    std::int64_t count(const std::string& sql) {
        store();
        // The result is dereferenced unchecked, so the query must yield a row. COUNT(*) always
        // does; a plain column select works only while the table holds a matching row.
        return raw().read([&](SQLConnection& db) { return *db.fetchOne<std::int64_t>(sql); });
    }
    void rawWrite(const std::string& sql) {
        store();
        // Runs as a script, so one call may hold several statements separated by semicolons.
        raw().write([&](SQLConnection& db) { db.executeScript(sql); });
    }
    // Lists what a reader of the mailbox would see. Rows hidden by a queued change are left out
    // here, while fetchUIDs still returns them; comparing the two tells hidden from deleted.
    std::vector<std::int64_t> visibleUIDs(const std::string& accountID, const std::string& mailbox) {
        std::vector<std::int64_t> uids;
        // The limit of 1000 is far above the few rows these tests store, so a missing UID means a
        // hidden or deleted row, not a cut-off list.
        for (const StoredMessage& message : store().fetchMessages(accountID, mailbox, 1000))
            uids.push_back(message.uid);
        // Sorting makes the comparison independent of the order in which the store lists messages.
        std::sort(uids.begin(), uids.end());
        return uids;
    }
};

// --- Records without a database ---

TEST(QueueRecords, UIDListIsSortedDecimalTextAndReadsBackLeniently) {
    // The order is numeric. Sorted as text, 100 would come before 30 and 4.
    EXPECT_EQ(PendingChange::makeUIDList({30, 4, 100}), "4,30,100");
    EXPECT_EQ(PendingChange::makeUIDList({}), "");
    // Duplicates are kept and negative numbers are accepted, so the list is sorted but not made
    // unique.
    EXPECT_EQ(PendingChange::makeUIDList({5, -1, 5}), "-1,5,5");
    // The constructor stores the same sorted text, so the caller's order is lost: 30, 4, 100 reads
    // back as 4, 30, 100.
    const PendingChange change("a", "INBOX", Kind::flag, {30, 4, 100}, std::nullopt, kNotBefore);
    EXPECT_EQ(change.uidList, "4,30,100");
    EXPECT_EQ(change.uids(), (std::vector<std::int64_t>{4, 30, 100}));
    // A record has no id until enqueueChange returns a stored copy. The store's other calls rely
    // on that to recognise an unsaved change.
    EXPECT_FALSE(change.id || change.lastError);
    EXPECT_EQ(change.attempts, 0);

    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Each piece between commas must be one whole decimal number with at most one sign, or it is
    // dropped while the rest is still read. Spaces are not trimmed, so " 7,8 ,9" gives only 9. A
    // number one past either end of the 64-bit range is dropped, not clamped, and the written
    // order is kept, unlike in makeUIDList.
    const struct {
        std::string_view text;
        std::vector<std::int64_t> uids;
    } cases[] = {
        {"12,abc,,40", {12, 40}},
        {"", {}},
        {",,,", {}},
        {"40,12", {40, 12}},
        {" 7,8 ,9", {9}},
        {"+3,-4,007", {3, -4, 7}},
        {"+-5,--5,-+5,+,-,5x,0x10,1.5,1e3", {}},
        {"9223372036854775807,9223372036854775808", {max}},
        {"-9223372036854775808,-9223372036854775809", {min}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PendingChange::parseUIDList(testCase.text), testCase.uids) << testCase.text;
}

// The raw strings are what the database and JSON hold, so changing one would make rows already
// stored unreadable.
TEST(QueueRecords, KindsHaveTheirRawValuesAndDerivedProperties) {
    const struct {
        Kind kind;
        std::string_view raw;
        bool move, hides, flags;
        // Only the flag kinds have an opposite. A move or an expunge has none.
        std::optional<Kind> opposite;
    } cases[] = {
        {Kind::markSeen, "markSeen", false, false, true, Kind::markUnseen},
        {Kind::markUnseen, "markUnseen", false, false, true, Kind::markSeen},
        {Kind::flag, "flag", false, false, true, Kind::unflag},
        {Kind::unflag, "unflag", false, false, true, Kind::flag},
        {Kind::move, "move", true, true, false, std::nullopt},
        {Kind::expunge, "expunge", false, true, false, std::nullopt},
    };
    // Each kind is checked in both directions, for the raw text and for JSON, so the two forms
    // cannot drift apart.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.raw));
        EXPECT_EQ(toRaw(testCase.kind), testCase.raw);
        EXPECT_EQ(fromRaw<Kind>(testCase.raw), testCase.kind);
        EXPECT_EQ(isMove(testCase.kind), testCase.move);
        EXPECT_EQ(hidesMessages(testCase.kind), testCase.hides);
        EXPECT_EQ(changesFlags(testCase.kind), testCase.flags);
        EXPECT_EQ(opposite(testCase.kind), testCase.opposite);
        EXPECT_EQ(nlohmann::json(testCase.kind), nlohmann::json(std::string(testCase.raw)));
        EXPECT_EQ(nlohmann::json(std::string(testCase.raw)).get<Kind>(), testCase.kind);
    }
    // Matching is exact: a capital letter, a trailing space or an empty string gives no kind
    // instead of a near match.
    for (const std::string_view unknown : {"Move", "move ", "", "seen"})
        EXPECT_EQ(fromRaw<Kind>(unknown), std::nullopt) << unknown;
    // A string that names no kind raises the conversion's own invalid_argument. A number fails
    // earlier, when the JSON library is asked for a string, and so raises type_error.
    EXPECT_THROW(nlohmann::json("Flag").get<Kind>(), std::invalid_argument);
    EXPECT_THROW(nlohmann::json(3).get<Kind>(), nlohmann::json::type_error);
    EXPECT_EQ(fromRaw<State>("sending"), State::sending);
    // There is no state for a message that has been sent, because its row is deleted at that
    // point.
    EXPECT_EQ(fromRaw<State>("sent"), std::nullopt);
}

// --- Queue of server changes ---

class ChangeQueue : public QueueStoreTest {};

// The two fail steps are the same call, failChange, with its last argument false for a retry and
// true for giving up.
enum class ChangeStep { claim, release, complete, failRetry, failGiveUp, cancel };
// What became of UIDs 1 and 2 after the steps. Hidden rows are still in the table but not listed,
// visible rows carry no hiding mark, and deleted rows are gone. With flagsSet the local flag keeps
// the new value even after the change is given up.
enum class RowsAfter { flagsSet, hidden, visible, deleted };

// Every case queues one change for UIDs 1, 2 and 9, runs its steps in order, then checks the queue
// row, the messages it names and the messages it must leave alone.
TEST_F(ChangeQueue, StateMachine) {
    using S = ChangeStep;
    // The cases fix which transitions exist. Only an unclaimed move can be cancelled, a release
    // makes it cancellable again, and claiming an already claimed change still succeeds.
    // Completing or giving up works without a prior claim.
    const struct {
        const char* name;
        Kind kind;
        // Steps with the boolean result expected of claim and cancel.
        std::vector<std::pair<ChangeStep, bool>> steps;
        // When this is false the row must be gone, and the next three fields are not looked at.
        bool queued;
        bool sending;
        std::int64_t attempts;
        std::optional<std::string> lastError;
        RowsAfter rows;
    } cases[] = {
        {"queued move cancelled",
         Kind::move,
         {{S::cancel, true}, {S::cancel, false}, {S::claim, false}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::visible},
        {"claimed move cannot be cancelled",
         Kind::move,
         {{S::claim, true}, {S::cancel, false}},
         true,
         true,
         0,
         std::nullopt,
         RowsAfter::hidden},
        {"released move can be cancelled",
         Kind::move,
         {{S::claim, true}, {S::release, {}}, {S::cancel, true}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::visible},
        {"claimed move completed",
         Kind::move,
         {{S::claim, true}, {S::complete, {}}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::deleted},
        {"failed move retried",
         Kind::move,
         {{S::claim, true}, {S::failRetry, {}}, {S::claim, true}},
         true,
         true,
         1,
         "failure 1",
         RowsAfter::hidden},
        {"move given up",
         Kind::move,
         {{S::claim, true}, {S::failGiveUp, {}}, {S::claim, false}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::visible},
        {"expunge cannot be cancelled",
         Kind::expunge,
         {{S::cancel, false}},
         true,
         false,
         0,
         std::nullopt,
         RowsAfter::hidden},
        {"expunge completed",
         Kind::expunge,
         {{S::complete, {}}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::deleted},
        {"expunge given up",
         Kind::expunge,
         {{S::failGiveUp, {}}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::visible},
        {"flag cannot be cancelled",
         Kind::flag,
         {{S::cancel, false}},
         true,
         false,
         0,
         std::nullopt,
         RowsAfter::flagsSet},
        {"claim of a claimed change",
         Kind::markSeen,
         {{S::claim, true}, {S::claim, true}},
         true,
         true,
         0,
         std::nullopt,
         RowsAfter::flagsSet},
        {"released keeps attempts",
         Kind::markUnseen,
         {{S::claim, true}, {S::release, {}}},
         true,
         false,
         0,
         std::nullopt,
         RowsAfter::flagsSet},
        {"failed twice",
         Kind::unflag,
         {{S::claim, true}, {S::failRetry, {}}, {S::failRetry, {}}, {S::cancel, false}},
         true,
         false,
         2,
         "failure 2",
         RowsAfter::flagsSet},
        {"flag completed keeps the flag",
         Kind::flag,
         {{S::claim, true}, {S::complete, {}}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::flagsSet},
        {"flag given up keeps the flag",
         Kind::flag,
         {{S::failGiveUp, {}}},
         false,
         false,
         0,
         std::nullopt,
         RowsAfter::flagsSet},
    };
    for (const auto& testCase : cases) {
        // Names the case in failure output, since all cases share the same assertion lines.
        SCOPED_TRACE(testCase.name);
        closeAll();
        rawWrite("DELETE FROM message; DELETE FROM pending_change;");
        // UIDs 1 and 2 are the targets and 3 is the bystander in the same mailbox. The Archive row
        // and account b's row reuse the UIDs 1 and 2, so an update that forgot the mailbox or the
        // account would reach them.
        store().saveMessages(
            {makeMessage("a", "INBOX", 1, "<1@x>", at(1)), makeMessage("a", "INBOX", 2, "<2@x>", at(2)),
             makeMessage("a", "INBOX", 3, "<3@x>", at(3)), makeMessage("a", "Archive", 1, "<4@x>", at(4)),
             makeMessage("b", "INBOX", 2, "<5@x>", at(5))});
        // Every row starts with the opposite of what a flag change sets.
        const bool setsTrue = testCase.kind == Kind::markSeen || testCase.kind == Kind::flag;
        // Picks the column under test. Moves and expunges make both booleans false, so they fall
        // in with unflag and start with flagged = 1 and seen = 0.
        const bool seenField = testCase.kind == Kind::markSeen || testCase.kind == Kind::markUnseen;
        // Without this a change could seem to work by doing nothing. For markUnseen the rows start
        // with seen = 1 and flagged = 0, for flag with both 0.
        rawWrite(std::string("UPDATE message SET seen = ") + (seenField && !setsTrue ? "1" : "0") +
                 ", flagged = " + (!seenField && !setsTrue ? "1" : "0"));

        // UID 9 has no local message. It must stay in the stored list all the same, because the
        // list describes work for the server and not the rows found here.
        const PendingChange queued = store().enqueueChange(PendingChange(
            "a", "INBOX", testCase.kind, {2, 1, 9},
            isMove(testCase.kind) ? std::optional<std::string>("Archive") : std::nullopt, kNotBefore));
        ASSERT_TRUE(queued.id);
        EXPECT_EQ(queued.uidList, "1,2,9");
        // The returned record must equal the row as read back, id included, as later steps and
        // comparisons build on it.
        EXPECT_EQ(store().fetchPendingChanges("a"), std::vector<PendingChange>{queued});

        // Numbers the error texts, so that "failure 2" proves a second failure replaced the first
        // error instead of keeping it.
        int failures = 0;
        // Later steps depend on the state left by earlier ones. The expected value is compared for
        // claim and cancel only; the empty braces in other steps just mean false.
        for (const auto& [step, expected] : testCase.steps) {
            switch (step) {
            case S::claim:
                EXPECT_EQ(store().claimChange(queued), expected) << "claim";
                break;
            case S::cancel:
                EXPECT_EQ(store().cancelChange(*queued.id), expected) << "cancel";
                break;
            case S::release:
                store().releaseChange(queued);
                break;
            case S::complete:
                store().completeChange(queued);
                break;
            case S::failRetry:
                // A retry keeps the row, adds one to its attempts, stores the error and clears the
                // sending mark. Two retries after one claim therefore end with attempts 2 and
                // sending 0.
                store().failChange(queued, "failure " + std::to_string(++failures), false);
                break;
            case S::failGiveUp:
                // Giving up removes the queue row and brings hidden messages back, but does not
                // restore a changed flag to its old value.
                store().failChange(queued, "final", true);
                break;
            }
        }

        const std::vector<PendingChange> pending = store().fetchPendingChanges("a");
        if (testCase.queued) {
            // Starting from the queued record means that every other field, including the UID list
            // and notBefore, must have survived the steps unchanged.
            PendingChange expected = queued;
            expected.attempts = testCase.attempts;
            expected.lastError = testCase.lastError;
            EXPECT_EQ(pending, std::vector<PendingChange>{expected});
            // The table was emptied at the start of the case, so this reads the single row of the
            // change.
            EXPECT_EQ(count("SELECT sending FROM pending_change"), testCase.sending ? 1 : 0);
            // notBefore never moves: due at exactly that time, not a millisecond before.
            EXPECT_EQ(store().fetchDueChanges("a", kNotBefore), std::vector<PendingChange>{expected});
            EXPECT_TRUE(store().fetchDueChanges("a", kNotBefore - milliseconds(1)).empty());
        } else {
            EXPECT_TRUE(pending.empty());
            EXPECT_TRUE(store().fetchDueChanges("a", kNotBefore).empty());
        }

        switch (testCase.rows) {
        case RowsAfter::flagsSet:
            for (const std::int64_t uid : {1, 2, 3}) {
                const StoredMessage message = *store().fetchMessageByUID("a", "INBOX", uid);
                // UID 3 was not in the change and must keep its starting value. For unflag, UIDs 1
                // and 2 read false and UID 3 still reads true.
                const bool value = uid == 3 ? !setsTrue : setsTrue;
                EXPECT_EQ(seenField ? message.seen : message.flagged, value) << uid;
            }
            EXPECT_EQ(visibleUIDs("a", "INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
            break;
        case RowsAfter::hidden:
            EXPECT_EQ(visibleUIDs("a", "INBOX"), std::vector<std::int64_t>{3});
            // The hidden rows must still be known by UID, or it would look as if the messages had
            // been removed.
            EXPECT_EQ(store().fetchUIDs("a", "INBOX"), (std::set<std::int64_t>{1, 2, 3}));
            // All three messages start unseen, so a count of 1 shows that hidden messages are left
            // out of the unread count.
            EXPECT_EQ(store().countUnread("a", "INBOX"), 1);
            break;
        case RowsAfter::visible:
            EXPECT_EQ(visibleUIDs("a", "INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
            // Checks the mark itself, so a row that is listed but still tied to a finished change
            // would fail.
            EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE hiddenByChange IS NOT NULL"), 0);
            break;
        case RowsAfter::deleted:
            // fetchUIDs also returns hidden rows, so a UID missing here has really been deleted.
            EXPECT_EQ(store().fetchUIDs("a", "INBOX"), std::set<std::int64_t>{3});
            break;
        }
        // Same UIDs in another mailbox or account are never touched.
        EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE (accountID = 'b' OR mailbox = 'Archive') AND "
                        "hiddenByChange IS NULL AND seen = " +
                        std::string(seenField && !setsTrue ? "1" : "0") +
                        " AND flagged = " + (!seenField && !setsTrue ? "1" : "0")),
                  2);
    }
}

// Queue order is the order of enqueueing and not of due time. The expunge is due an hour before
// the first flag change but was queued after it, so it comes last.
TEST_F(ChangeQueue, DueChangesComeInQueueOrderAtExactTimes) {
    const PendingChange later =
        store().enqueueChange(PendingChange("a", "INBOX", Kind::flag, {1}, std::nullopt, kNotBefore));
    const PendingChange tooLate = store().enqueueChange(
        PendingChange("a", "INBOX", Kind::flag, {2}, std::nullopt, kNotBefore + milliseconds(1)));
    const PendingChange earlier = store().enqueueChange(
        PendingChange("a", "Sent", Kind::expunge, {3}, std::nullopt, kNotBefore - std::chrono::hours(1)));
    // Due long before the asked time, but in another account, so it must not turn up in the
    // results for account a.
    store().enqueueChange(PendingChange("b", "INBOX", Kind::flag, {1}, std::nullopt, at(0)));
    // Claiming the change first shows that a claim does not drop it from the due list.
    ASSERT_TRUE(store().claimChange(earlier));
    EXPECT_EQ(store().fetchDueChanges("a", kNotBefore), (std::vector<PendingChange>{later, earlier}));
    EXPECT_EQ(store().fetchDueChanges("a", kNotBefore + milliseconds(1)),
              (std::vector<PendingChange>{later, tooLate, earlier}));
    EXPECT_EQ(store().fetchPendingChanges("a").size(), 3u);
    EXPECT_TRUE(store().fetchDueChanges("c", kNotBefore).empty());
    // Stored to the millisecond: what enqueue returns is what a fetch reads.
    const PendingChange fine("a", "INBOX", Kind::flag, {1}, std::nullopt,
                             kNotBefore + std::chrono::microseconds(1500));
    const PendingChange stored = store().enqueueChange(fine);
    // The time is cut down, not rounded: 1500 microseconds past kNotBefore is stored as 1
    // millisecond past it. The returned record holds the cut value, or it would differ from a
    // later fetch.
    EXPECT_EQ(stored.notBefore, kNotBefore + milliseconds(1));
    EXPECT_EQ(store().fetchPendingChanges("a").back(), stored);
}

TEST_F(ChangeQueue, EmptyListsAndChangesWithoutIdTouchNothing) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1))});
    // An expunge without UIDs is still queued, but it hides nothing. An empty list must not turn
    // into a condition that matches the whole mailbox.
    const PendingChange empty =
        store().enqueueChange(PendingChange("a", "INBOX", Kind::expunge, {}, std::nullopt, kNotBefore));
    EXPECT_EQ(empty.uidList, "");
    EXPECT_TRUE(empty.uids().empty());
    EXPECT_EQ(visibleUIDs("a", "INBOX"), std::vector<std::int64_t>{1});

    // The change names a real message, so any of the following calls that acted on it without an
    // id would show up in the queue.
    PendingChange unsaved("a", "INBOX", Kind::move, {1}, "Trash", kNotBefore);
    EXPECT_FALSE(store().claimChange(unsaved));
    store().releaseChange(unsaved);
    store().failChange(unsaved, "x", true);
    store().failChange(unsaved, "x", false);
    store().completeChange(unsaved);
    EXPECT_EQ(store().fetchPendingChanges("a"), std::vector<PendingChange>{empty});
    // An id that matches no row gives false, not an exception.
    EXPECT_FALSE(store().cancelChange(*empty.id + 100));
}

// A message row points to one hiding change at a time, and the newest move owns it.
TEST_F(ChangeQueue, ALaterMoveTakesOverRowsAnEarlierOneHid) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1)),
                          makeMessage("a", "INBOX", 2, "<2@x>", at(2)),
                          makeMessage("a", "INBOX", 3, "<3@x>", at(3))});
    const PendingChange first =
        store().enqueueChange(PendingChange("a", "INBOX", Kind::move, {1, 2}, "Archive", kNotBefore));
    // Takes UIDs 1 and 2 over from the first move and adds UID 3.
    const PendingChange second =
        store().enqueueChange(PendingChange("a", "INBOX", Kind::move, {2, 1, 3}, "Trash", kNotBefore));
    // Cancelling shows only rows still tied to the cancelled change, and by now there are none. If
    // the first move had kept its rows, UIDs 1 and 2 would reappear while their move to Trash was
    // still waiting.
    EXPECT_TRUE(store().cancelChange(*first.id));
    EXPECT_TRUE(visibleUIDs("a", "INBOX").empty());
    EXPECT_TRUE(store().cancelChange(*second.id));
    EXPECT_EQ(visibleUIDs("a", "INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
}

// Only flag changes count, and only for the asked account and mailbox. Each of the other rows
// queued here breaks one of these conditions.
TEST_F(ChangeQueue, PendingUIDsAreThoseOfQueuedFlagChanges) {
    store().enqueueChange(PendingChange("a", "INBOX", Kind::move, {1, 2}, "Archive", kNotBefore));
    store().enqueueChange(PendingChange("a", "INBOX", Kind::flag, {5, 3}, std::nullopt, kNotBefore));
    store().enqueueChange(PendingChange("a", "INBOX", Kind::markUnseen, {3, 7}, std::nullopt, kNotBefore));
    store().enqueueChange(PendingChange("a", "INBOX", Kind::expunge, {8}, std::nullopt, kNotBefore));
    store().enqueueChange(PendingChange("a", "Sent", Kind::flag, {9}, std::nullopt, kNotBefore));
    store().enqueueChange(PendingChange("b", "INBOX", Kind::flag, {10}, std::nullopt, kNotBefore));
    // Planted by raw SQL because makeUIDList takes numbers and could not produce such text. The
    // unreadable pieces are skipped and 11 and 12 still count.
    rawWrite("INSERT INTO pending_change (accountID, mailbox, kind, uidList, notBefore, createdAt) "
             "VALUES ('a', 'INBOX', 'markSeen', '11,junk,,12', '2024-01-01 00:00:00.000', "
             "'2024-01-01 00:00:00.000')");
    // UID 3 is in two changes but appears once. UIDs 1, 2 and 8 belong to a move and an expunge, 9
    // to another mailbox and 10 to another account.
    EXPECT_EQ(store().fetchPendingUIDs("a", "INBOX"), (std::set<std::int64_t>{3, 5, 7, 11, 12}));
    EXPECT_TRUE(store().fetchPendingUIDs("a", "Drafts").empty());
}

TEST_F(ChangeQueue, UnknownKindFailsEveryReadThatMeetsIt) {
    // 'Move' differs from a known kind only by its capital letter, which is enough to make the row
    // undecodable.
    rawWrite("INSERT INTO pending_change (accountID, mailbox, kind, uidList, notBefore, createdAt) "
             "VALUES ('a', 'INBOX', 'Move', '1', '2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000')");
    EXPECT_THROW(store().fetchPendingChanges("a"), RowDecodingError);
    EXPECT_THROW(store().fetchDueChanges("a", kNotBefore), RowDecodingError);
    EXPECT_THROW(store().fetchPendingUIDs("a", "INBOX"), RowDecodingError);
    // This is the first row of the table, so its id is 1. Cancelling has to know the kind before
    // it can decide, so it fails as well.
    EXPECT_THROW(store().cancelChange(1), RowDecodingError);
    // Account b's query does not reach the bad row, so one damaged row does not block the other
    // accounts.
    EXPECT_TRUE(store().fetchPendingChanges("b").empty());
}

TEST_F(ChangeQueue, FailedLocalUpdateLeavesNoQueueRow) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1))});
    // Lets the queue insert go through but aborts the update that would hide the message. Both
    // belong to one transaction, so the insert must be undone too.
    rawWrite("CREATE TRIGGER refuse BEFORE UPDATE ON message BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store().enqueueChange(PendingChange("a", "INBOX", Kind::move, {1}, "Trash", kNotBefore)),
                 SQLite::Exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_change"), 0);
    // A queue row without hidden messages, or hidden messages without a queue row, would leave the
    // mailbox wrong, so both sides are checked.
    EXPECT_EQ(visibleUIDs("a", "INBOX"), std::vector<std::int64_t>{1});
}

// A folder-wide change binds far more UIDs than one statement takes.
TEST_F(ChangeQueue, FolderWideChangesAreBoundInSlices) {
    // Built from high to low so that the list also has to be sorted before it is stored.
    std::vector<std::int64_t> uids;
    for (std::int64_t uid = 300'000; uid >= 1; --uid)
        uids.push_back(uid);
    // Stored messages sit at the start, middle and end of the range, so a skipped slice is likely
    // to miss one. UID 300001 lies just outside and must stay untouched.
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1)),
                          makeMessage("a", "INBOX", 150'000, "<2@x>", at(2)),
                          makeMessage("a", "INBOX", 300'000, "<3@x>", at(3)),
                          makeMessage("a", "INBOX", 300'001, "<4@x>", at(4))});
    store().enqueueChange(PendingChange("a", "INBOX", Kind::markSeen, uids, std::nullopt, kNotBefore));
    // Only UID 300001 is still unread.
    EXPECT_EQ(store().countUnread("a", "INBOX"), 1);
    const PendingChange move =
        store().enqueueChange(PendingChange("a", "INBOX", Kind::move, uids, "Archive", kNotBefore));
    EXPECT_EQ(move.uids().size(), 300'000u);
    EXPECT_EQ(visibleUIDs("a", "INBOX"), std::vector<std::int64_t>{300'001});
    // The figure comes from the markSeen change alone; the move over the same UIDs adds nothing.
    EXPECT_EQ(store().fetchPendingUIDs("a", "INBOX").size(), 300'000u);
    EXPECT_TRUE(store().cancelChange(*move.id));
    // Cancelling has to bring back all three hidden messages, beside the one that was not hidden.
    EXPECT_EQ(visibleUIDs("a", "INBOX").size(), 4u);
}

// --- Outbox ---

class Outbox : public QueueStoreTest {};

// undoSend and giveUp both turn the message into a draft. They differ in when they are allowed:
// undo only while the row is queued, giving up also while it is being sent.
enum class OutboxStep { claim, cancel, undoSend, retry, sent, giveUp };

// Each case queues one message, runs its steps, then checks the outbox row and the drafts. A
// message must end up in one place: still in the outbox, in a draft, or in neither once it is sent
// or cancelled.
TEST_F(Outbox, StateMachine) {
    using S = OutboxStep;
    const Timestamp t = kNotBefore;
    const Timestamp retryAt = kNotBefore + std::chrono::minutes(5);
    const milliseconds ms(1);
    // Holds the arguments and the expected result of one step. The defaults let steps that use
    // neither, such as sent, be written with the step alone.
    struct Step {
        OutboxStep step;
        Timestamp time{};      // claim: now; retry: next try
        bool succeeds = false; // claim: took the row; cancel, undo send, give up: returned a record
        std::string text = ""; // retry: error; give up and undo send: note
    };
    // The cases pin the timing and the exclusion: a row is claimable at exactly notBefore and not
    // 1 ms earlier, and a claimed row is not handed out twice. A retry puts it back in the queue,
    // so it can be claimed again at the new time.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::optional<State> state; // none: the row is gone
        // This field, the error and notBefore are compared only when a state is given, because
        // otherwise there is no row to hold them.
        std::int64_t attempts;
        std::optional<std::string> lastError;
        Timestamp notBefore;
        std::optional<std::string> draftNote; // a draft took its place, with this note ("" for none)
    } cases[] = {
        {"queued, not due a millisecond early",
         {{S::claim, t - ms, false}},
         State::queued,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"due at exactly notBefore, claimed once",
         {{S::claim, t, true}, {S::claim, t + ms, false}},
         State::sending,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"cancelled while queued",
         {{S::cancel, {}, true}, {S::claim, t, false}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"cancel while sending is refused",
         {{S::claim, t, true}, {S::cancel, {}, false}},
         State::sending,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"undo send makes a draft",
         {{S::undoSend, {}, true, "undone"}, {S::cancel, {}, false}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         "undone"},
        {"undo send while sending is refused",
         {{S::claim, t, true}, {S::undoSend, {}, false}},
         State::sending,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"attempted and due again at the new time",
         {{S::claim, t, true},
          {S::retry, retryAt, false, "421 busy"},
          {S::claim, retryAt - ms, false},
          {S::claim, retryAt, true}},
         State::sending,
         1,
         "421 busy",
         retryAt,
         std::nullopt},
        {"attempted twice",
         {{S::retry, retryAt, false, "first"}, {S::retry, t, false, "second"}},
         State::queued,
         2,
         "second",
         t,
         std::nullopt},
        {"sent",
         {{S::claim, t, true}, {S::sent}, {S::claim, retryAt, false}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         std::nullopt},
        {"given up while sending",
         {{S::claim, t, true}, {S::giveUp, {}, true, "Could not send"}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         "Could not send"},
        {"given up while queued",
         {{S::giveUp, {}, true, "Rejected"}, {S::giveUp, {}, false, "again"}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         "Rejected"},
        {"gone rows are no error",
         {{S::sent},
          {S::cancel, {}, false},
          {S::undoSend, {}, false},
          {S::giveUp, {}, false, "x"},
          {S::retry, t, false, "x"},
          {S::claim, t, false}},
         std::nullopt,
         0,
         std::nullopt,
         t,
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        closeAll();
        rawWrite("DELETE FROM outgoing; DELETE FROM draft;");
        // The payload ends in a NUL and a byte that is not valid UTF-8. The explicit length of 18
        // keeps both, so storing it as C text would cut or damage it.
        const Bytes payload = bytes(std::string_view("{\"subject\":\"Hi\"}\0\xff", 18));
        const OutgoingRecord queued = store().enqueueOutgoing("a", payload, t, std::nullopt);
        ASSERT_TRUE(queued.id);
        EXPECT_EQ(queued.state, State::queued);
        EXPECT_EQ(queued.attempts, 0);
        // What enqueueing returns must equal the stored row, because cancelling is later compared
        // with this same record.
        EXPECT_EQ(store().fetchOutgoing("a"), std::vector<OutgoingRecord>{queued});
        const std::int64_t id = *queued.id;

        for (const Step& step : testCase.steps) {
            switch (step.step) {
            case S::claim: {
                // Claiming works on the whole account, but its only outgoing row is this one, so
                // the result has one record or none.
                const std::vector<OutgoingRecord> claimed = store().claimDueOutgoing("a", step.time);
                // Has to stop the test on a mismatch, since the first element is read right after.
                ASSERT_EQ(claimed.size(), step.succeeds ? 1u : 0u);
                if (step.succeeds) {
                    // The returned record already shows the new state, so the caller need not read
                    // the row again.
                    EXPECT_EQ(claimed[0].state, State::sending);
                    EXPECT_EQ(claimed[0].payload, payload);
                }
                break;
            }
            case S::cancel: {
                const std::optional<OutgoingRecord> cancelled = store().cancelOutgoing(id);
                EXPECT_EQ(cancelled.has_value(), step.succeeds) << "cancel";
                if (cancelled) {
                    // Cancelling hands back the removed record with its payload, so the caller
                    // still has the message.
                    EXPECT_EQ(*cancelled, queued);
                }
                break;
            }
            case S::undoSend:
                // The step's text becomes the note of the new draft.
                EXPECT_EQ(store().cancelOutgoingToDrafts(id, step.text).has_value(), step.succeeds) << "undo";
                break;
            case S::retry:
                // Also accepted for a row that was not claimed: it counts an attempt, replaces the
                // error and sets notBefore, which may move earlier as well as later.
                store().retryOutgoing(id, step.text, step.time);
                break;
            case S::sent:
                // Deleting a row that is already gone does nothing and raises no error.
                store().deleteOutgoing(id);
                break;
            case S::giveUp:
                EXPECT_EQ(store().moveOutgoingToDrafts(id, step.text).has_value(), step.succeeds)
                    << "give up";
                break;
            }
        }

        const std::vector<OutgoingRecord> rows = store().fetchOutgoing("a");
        if (testCase.state) {
            OutgoingRecord expected = queued;
            expected.state = *testCase.state;
            expected.attempts = testCase.attempts;
            expected.lastError = testCase.lastError;
            expected.notBefore = testCase.notBefore;
            EXPECT_EQ(rows, std::vector<OutgoingRecord>{expected});
            // The list of rows being sent must agree with the state column: one record in state
            // sending, none in state queued.
            EXPECT_EQ(store().fetchSendingOutgoing("a").size(), *testCase.state == State::sending ? 1u : 0u);
        } else {
            EXPECT_TRUE(rows.empty());
        }
        const std::vector<DraftRecord> drafts = store().fetchDrafts("a");
        if (testCase.draftNote) {
            ASSERT_EQ(drafts.size(), 1u);
            // The draft takes the payload byte for byte, including the NUL.
            EXPECT_EQ(drafts[0].payload, payload);
            EXPECT_EQ(drafts[0].note, testCase.draftNote);
            // A draft made from an outgoing message has no copy on the server yet, so it must not
            // carry a link to one.
            EXPECT_FALSE(drafts[0].serverFolder || drafts[0].serverUID);
        } else {
            EXPECT_TRUE(drafts.empty());
        }
    }
}

TEST_F(Outbox, ClaimTakesOnlyTheAccountsDueQueuedRowsInQueueOrder) {
    const OutgoingRecord first = store().enqueueOutgoing("a", bytes("1"), kNotBefore, std::nullopt);
    const OutgoingRecord second =
        store().enqueueOutgoing("a", bytes("2"), kNotBefore - std::chrono::hours(2), std::nullopt);
    // One millisecond too late for the claim below, and queued between the claimed rows, so it
    // also checks that claiming skips over it.
    const OutgoingRecord future =
        store().enqueueOutgoing("a", bytes("3"), kNotBefore + milliseconds(1), std::nullopt);
    const OutgoingRecord other = store().enqueueOutgoing("b", bytes("4"), at(0), std::nullopt);
    const OutgoingRecord third = store().enqueueOutgoing("a", bytes("5"), at(0), std::nullopt);
    // The new time is still an hour before the claim, so the row stays due, now with one attempt
    // and an error for the claim to carry along.
    store().retryOutgoing(*second.id, "timeout", kNotBefore - std::chrono::hours(1));
    ASSERT_EQ(store().claimDueOutgoing("b", kNotBefore).size(), 1u);
    // The earlier claim of another account and the later claim of this one do not meet.
    EXPECT_TRUE(store().claimDueOutgoing("b", kNotBefore).empty());

    // Queue order again decides: first, second and third come in the order they were queued,
    // although third has the earliest due time.
    const std::vector<OutgoingRecord> claimed = store().claimDueOutgoing("a", kNotBefore);
    ASSERT_EQ(claimed.size(), 3u);
    EXPECT_EQ(claimed[0].id, first.id);
    EXPECT_EQ(claimed[1].id, second.id);
    EXPECT_EQ(claimed[2].id, third.id);
    EXPECT_EQ(claimed[1].attempts, 1);
    EXPECT_EQ(claimed[1].lastError, "timeout");
    for (const OutgoingRecord& record : claimed)
        EXPECT_EQ(record.state, State::sending);
    // All rows of the account are listed in queue order, which puts the unclaimed one at index 2.
    // It must be unchanged in every field.
    EXPECT_EQ(store().fetchOutgoing("a")[2], future);
    std::vector<OutgoingRecord> sending = store().fetchSendingOutgoing("a");
    // Sorted by id so that the comparison does not rest on the order of fetchSendingOutgoing. The
    // rows come from the database, so each has an id to dereference.
    std::sort(sending.begin(), sending.end(), [](const auto& l, const auto& r) { return *l.id < *r.id; });
    EXPECT_EQ(sending, claimed);
    EXPECT_EQ(store().fetchSendingOutgoing("b")[0].id, other.id);
}

TEST_F(Outbox, EnqueueTakesTheSentDraftInTheSameTransaction) {
    const DraftRecord draft = store().saveDraft(DraftRecord(std::nullopt, "a", bytes("draft"), std::nullopt));
    // Passing the draft's id removes the draft together with the insert, so the message is not
    // left both as a draft and in the outbox.
    const OutgoingRecord queued = store().enqueueOutgoing("a", bytes("message"), kNotBefore, draft.id);
    EXPECT_EQ(store().fetchDraft(*draft.id), std::nullopt);
    EXPECT_EQ(queued.createdAt, store().fetchOutgoing("a")[0].createdAt);
    // A draft that is already gone does not keep the message from being queued.
    store().enqueueOutgoing("a", bytes("again"), kNotBefore, draft.id);
    EXPECT_EQ(store().fetchOutgoing("a").size(), 2u);

    const DraftRecord kept = store().saveDraft(DraftRecord(std::nullopt, "a", bytes("kept"), std::nullopt));
    // Aborts the outbox insert. If the draft were removed in a transaction of its own, the user's
    // text would then be in neither table.
    rawWrite("CREATE TRIGGER refuse BEFORE INSERT ON outgoing BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store().enqueueOutgoing("a", bytes("lost?"), kNotBefore, kept.id), SQLite::Exception);
    EXPECT_EQ(store().fetchDraft(*kept.id), kept);
}

TEST_F(Outbox, FailuresInsideAClaimOrAnUndoChangeNothing) {
    const OutgoingRecord first = store().enqueueOutgoing("a", bytes("1"), kNotBefore, std::nullopt);
    const OutgoingRecord second = store().enqueueOutgoing("a", bytes("2"), kNotBefore, std::nullopt);
    // Only the second row refuses the update, so the claim fails after it could already have
    // marked the first one.
    rawWrite("CREATE TRIGGER refuse BEFORE UPDATE ON outgoing WHEN new.id = " + std::to_string(*second.id) +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store().claimDueOutgoing("a", kNotBefore), SQLite::Exception);
    // The first row must not stay in state sending: the caller received an exception instead of
    // the record, so nobody would send it.
    EXPECT_TRUE(store().fetchSendingOutgoing("a").empty());

    // Now the failing half is the draft insert. The outgoing row must then stay, or the message
    // would be lost.
    rawWrite("CREATE TRIGGER refuseDraft BEFORE INSERT ON draft BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store().cancelOutgoingToDrafts(*first.id, std::nullopt), SQLite::Exception);
    EXPECT_THROW(store().moveOutgoingToDrafts(*first.id, "note"), SQLite::Exception);
    // Equality with the original records shows that no state, attempt count or error was left
    // behind by the three failed calls.
    EXPECT_EQ(store().fetchOutgoing("a"), (std::vector<OutgoingRecord>{first, second}));
}

TEST_F(Outbox, UnknownStateFailsTheReadsThatMeetIt) {
    store().enqueueOutgoing("a", bytes("1"), kNotBefore, std::nullopt);
    // Gives the row a state that no enum value matches, which the store's own calls cannot write.
    rawWrite("UPDATE outgoing SET state = 'sent'");
    EXPECT_THROW(store().fetchOutgoing("a"), RowDecodingError);
    EXPECT_THROW(store().cancelOutgoing(1), RowDecodingError);
    // Claiming selects queued rows only, so it passes over this one without decoding it and does
    // not throw.
    EXPECT_TRUE(store().claimDueOutgoing("a", kNotBefore).empty());
}

// --- Drafts ---

class Drafts : public QueueStoreTest {};

TEST_F(Drafts, SavingReplacesOnlyTheMessageOfAStoredDraft) {
    const DraftRecord first =
        store().saveDraft(DraftRecord(std::nullopt, "a", bytes("v1"), "from outbox", "Drafts", 7));
    ASSERT_TRUE(first.id);
    EXPECT_EQ(store().fetchDraft(*first.id), first);

    // Every field differs from the stored draft except the id. Only the payload may get through,
    // so an editor holding an old copy cannot undo a change of account or server link.
    DraftRecord edited(first.id, "b", bytes("v2"), "other note", "Elsewhere", 99);
    const DraftRecord saved = store().saveDraft(edited);
    DraftRecord expected = first;
    expected.payload = bytes("v2");
    expected.updatedAt = saved.updatedAt;
    EXPECT_EQ(saved, expected);
    // Not a strict comparison, because both saves can fall into the same millisecond.
    EXPECT_GE(saved.updatedAt, first.updatedAt);
    EXPECT_EQ(store().fetchDraft(*first.id), expected);

    store().deleteDraft(*first.id);
    // A second delete of the same id is no error.
    store().deleteDraft(*first.id);
    // Saving a draft that was deleted meanwhile returns the record as given and does not create
    // the row again. Otherwise a late save could bring back a discarded or already sent draft.
    EXPECT_EQ(store().saveDraft(edited), edited);
    EXPECT_EQ(count("SELECT COUNT(*) FROM draft"), 0);
    EXPECT_EQ(store().fetchDraft(*first.id), std::nullopt);
}

TEST_F(Drafts, ListAndServerLinks) {
    const DraftRecord older = store().saveDraft(DraftRecord(std::nullopt, "a", bytes("1"), std::nullopt));
    const DraftRecord newer = store().saveDraft(DraftRecord(std::nullopt, "a", bytes("2"), std::nullopt));
    store().saveDraft(DraftRecord(std::nullopt, "b", bytes("3"), std::nullopt));
    // Makes the draft with the higher id the one changed longest ago, so that order by time and
    // order by id give different results.
    rawWrite("UPDATE draft SET updatedAt = '2024-01-01 00:00:00.000' WHERE id = " +
             std::to_string(*newer.id));
    EXPECT_EQ(store().fetchDrafts("a")[0].id, older.id);
    // Saving sets updatedAt to the current time, which overrides the old date and moves the draft
    // to the front.
    store().saveDraft(newer);
    std::vector<std::optional<std::int64_t>> ids;
    for (const DraftRecord& draft : store().fetchDrafts("a"))
        ids.push_back(draft.id);
    EXPECT_EQ(ids, (std::vector<std::optional<std::int64_t>>{newer.id, older.id}));

    store().setDraftServerCopy(*older.id, "Drafts", 42);
    EXPECT_EQ(store().fetchDraftByServerCopy("a", "Drafts", 42)->id, older.id);
    // Account, folder and UID must all match. This line varies the UID and the next one the
    // account.
    EXPECT_EQ(store().fetchDraftByServerCopy("a", "Drafts", 43), std::nullopt);
    EXPECT_EQ(store().fetchDraftByServerCopy("b", "Drafts", 42), std::nullopt);
    // Even a move to the account the draft is already in clears the server link.
    store().moveDraftToAccount(*older.id, "a");
    const DraftRecord moved = *store().fetchDraft(*older.id);
    EXPECT_FALSE(moved.serverFolder || moved.serverUID);
    store().setDraftServerCopy(*older.id, "Drafts", 42);
    store().moveDraftToAccount(*older.id, "b");
    EXPECT_EQ(store().fetchDraft(*older.id)->accountID, "b");
    // The copy was in the old account's folder, so its UID must not be found under the new
    // account.
    EXPECT_EQ(store().fetchDraftByServerCopy("b", "Drafts", 42), std::nullopt);
    store().setDraftServerCopy(*newer.id, "Drafts", 5);
    // Passing no folder and no UID removes the link.
    store().setDraftServerCopy(*newer.id, std::nullopt, std::nullopt);
    EXPECT_FALSE(store().fetchDraft(*newer.id)->serverFolder);
    // Calls with an unknown id must not create a row. The count of 3 below is just the drafts
    // saved at the top.
    store().setDraftServerCopy(9999, "Drafts", 1);
    store().moveDraftToAccount(9999, "a");
    EXPECT_EQ(count("SELECT COUNT(*) FROM draft"), 3);
}

// --- Snoozes ---

class Snoozes : public QueueStoreTest {};

// A snooze is identified by account and Message-ID together. a1 and b1 share the Message-ID to
// check that neither replaces nor deletes the other.
TEST_F(Snoozes, DueRowsAndReplacement) {
    const Timestamp t = kNotBefore;
    const SnoozeRecord a1{"a", "<1@x>", "INBOX", t, at(10)};
    const SnoozeRecord a2{"a", "<2@x>", "Work", t - std::chrono::hours(1), at(11)};
    const SnoozeRecord a3{"a", "<3@x>", "INBOX", t + milliseconds(1), at(12)};
    const SnoozeRecord b1{"b", "<1@x>", "INBOX", t - std::chrono::hours(2), at(13)};
    store().saveSnoozes({a1, a2, a3, b1});
    // The order is by due time, not by insertion: a2 is due an hour before a1. a1 is due at
    // exactly t, and a3 is one millisecond too late.
    EXPECT_EQ(store().fetchDueSnoozes("a", t), (std::vector<SnoozeRecord>{a2, a1}));
    EXPECT_EQ(store().fetchDueSnoozes("a", t - milliseconds(1)), std::vector<SnoozeRecord>{a2});
    EXPECT_EQ(store().fetchSnoozes("a"), (std::vector<SnoozeRecord>{a2, a1, a3}));
    EXPECT_EQ(store().fetchSnoozes("b"), std::vector<SnoozeRecord>{b1});

    // Has the same account and Message-ID as a1, so it replaces that row instead of adding one.
    // With its later time it now sorts after a3.
    const SnoozeRecord again{"a", "<1@x>", "Later", t + std::chrono::hours(1), at(20)};
    store().saveSnoozes({again});
    EXPECT_EQ(store().fetchSnoozes("a"), (std::vector<SnoozeRecord>{a2, a3, again}));
    EXPECT_EQ(store().fetchSnoozes("b"), std::vector<SnoozeRecord>{b1});
    // An empty list is accepted and changes nothing.
    store().saveSnoozes({});

    // An empty list deletes no rows, where a missing condition could have emptied the account.
    EXPECT_EQ(store().deleteSnoozes("a", {}), 0);
    // The result counts deleted rows and not the IDs passed in: the repeated ID adds nothing, and
    // neither does <9@x>, which has no row.
    EXPECT_EQ(store().deleteSnoozes("a", {"<1@x>", "<9@x>", "<1@x>", "<1@X>"}), 1);
    EXPECT_EQ(store().fetchSnoozes("b"), std::vector<SnoozeRecord>{b1});
    EXPECT_EQ(store().fetchSnoozes("a"), (std::vector<SnoozeRecord>{a2, a3}));
}

TEST_F(Snoozes, SavesAllOrNoneAndDeletesLongListsInSlices) {
    const SnoozeRecord first{"a", "<1@x>", "INBOX", kNotBefore, at(10)};
    // Lets the first record in and refuses the second, so the first must be rolled back with it.
    rawWrite("CREATE TRIGGER refuse BEFORE INSERT ON snooze WHEN new.messageID = '<2@x>' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store().saveSnoozes({first, {"a", "<2@x>", "INBOX", kNotBefore, at(10)}}),
                 SQLite::Exception);
    EXPECT_TRUE(store().fetchSnoozes("a").empty());
    rawWrite("DROP TRIGGER refuse");

    std::vector<SnoozeRecord> records;
    std::vector<std::string> messageIDs;
    for (int index = 0; index < 300'000; ++index) {
        messageIDs.push_back("<" + std::to_string(index) + "@x>");
        // Stores only every thousandth ID, from 0 to 299000, which makes 300 rows. The other IDs
        // just fill the list until it needs several slices.
        if (index % 1000 == 0)
            records.push_back({"a", messageIDs.back(), "INBOX", kNotBefore, at(10)});
    }
    // The first row's Message-ID again at the end, in another slice: its row counts once.
    messageIDs.push_back("<0@x>");
    store().saveSnoozes(records);
    // The count must be summed over all slices: 300 rows out of 300001 IDs.
    EXPECT_EQ(store().deleteSnoozes("a", messageIDs), 300);
    EXPECT_TRUE(store().fetchSnoozes("a").empty());
}

} // namespace
} // namespace tolvex::test
