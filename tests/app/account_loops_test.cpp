// The per-account loops on virtual time: the inbox watch and its restarts, the inbox re-check, the Sent
// folder sync, the snoozed-mail return with the outbox flush and the selected folder's watch.
#include "app/scripted_account.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using Report = AccountSyncer::FolderReport;

// Sets no addedUIDs, so a positive count made here has no stored messages behind it;
// LoopsFixture::arrived fills in both.
Report report(std::string folder, std::int64_t added, Report::Check check = Report::Check::full) {
    Report made;
    made.folder = std::move(folder);
    made.added = added;
    made.check = check;
    return made;
}

// One connected account per test. The connect happens in the constructor, so the first INBOX watch
// is already open, at second 0, when a test body starts.
struct LoopsFixture : AccountsFixture {
    AccountConfig config = account("ann@example.org");
    std::shared_ptr<AccountRuntime> runtime;
    std::shared_ptr<ScriptedSyncer> syncer;
    RunLoop::TimePoint start;

    // An empty list keeps the connector's own folders, so it cannot stand for an account without
    // folders. The folders have to be set before the connect, which takes the runtime's list from
    // them.
    explicit LoopsFixture(std::vector<RemoteFolder> folders = {}) {
        if (!folders.empty()) {
            connector->setFolders(std::move(folders));
        }
        addAccount(config);
        // Taken before the connect, so that calls made while connecting count as second 0.
        start = loop.now();
        runtime = connect(config);
        // Asked for after the connect. A reconnect would give the account another syncer, while
        // this pointer stays with the first one.
        syncer = connector->syncer(config.email);
    }

    // A report of `count` unread inbox messages stored from UID `first` on, as a sync stores them.
    Report arrived(std::int64_t first, std::int64_t count, Report::Check check) {
        Report made = report("INBOX", count, check);
        // The range is half open: first 1 and count 3 store UIDs 1, 2 and 3, and a count of 0
        // stores nothing.
        for (std::int64_t uid = first; uid < first + count; ++uid) {
            StoredMessage message;
            message.accountID = config.email;
            message.mailbox = "INBOX";
            message.uid = uid;
            message.messageID = "<" + std::to_string(uid) + "@example.net>";
            model->store.get()->saveMessages({message});
            made.addedUIDs.push_back(uid);
        }
        return made;
    }

    // Gives one entry per recorded call, so a comparison with a list checks the number of calls as
    // well as their times.
    std::vector<double> seconds(const std::string& what) const {
        return secondsAfter(start, syncer->times(what));
    }

    // The index counts the INBOX watches in the order they were opened, from 0. If the loop has
    // not opened that many, at() throws. Running until idle lets the failure be handled without
    // moving the virtual clock.
    void failWatch(int index) {
        syncer->watchInputs("INBOX")
            .at(static_cast<std::size_t>(index))
            .fail(std::make_exception_ptr(std::runtime_error("The connection to 127.0.0.1 was lost.")));
        loop.runUntilIdle();
    }
};

// The watch opens again at 15, 45, 105, 225, 525 and 825 seconds, each time counted from the
// failure before it.
TEST(AccountLoops, AFailedInboxWatchCatchesUpAndRestartsAfterGrowingWaits) {
    LoopsFixture fixture;
    ASSERT_EQ(fixture.seconds("watch INBOX"), std::vector<double>{0});
    // The repeated 300 shows that the wait stops growing there.
    const std::vector<int> waits = {15, 30, 60, 120, 300, 300};
    double now = 0;
    std::vector<double> expected = {0};
    for (std::size_t failure = 0; failure < waits.size(); ++failure) {
        // Counted anew in each round, because the five-second inbox check adds syncs of its own
        // while the clock advances. No time passes inside failWatch, so the one extra sync is the
        // catch-up.
        const std::size_t syncsBefore = fixture.syncer->count("sync INBOX");
        fixture.failWatch(static_cast<int>(failure));
        EXPECT_EQ(fixture.syncer->count("sync INBOX"), syncsBefore + 1) << "catch-up " << failure;
        fixture.loop.advance(std::chrono::seconds(waits[failure]));
        fixture.loop.runUntilIdle();
        now += waits[failure];
        expected.push_back(now);
        // Fatal on a mismatch, since the next round fails the watch that must have been opened
        // here.
        ASSERT_EQ(fixture.seconds("watch INBOX"), expected) << failure;
    }
}

TEST(AccountLoops, AWatchEndingNormallyOrCancelledOrUnregisteredDuringItsWaitIsNotRestarted) {
    {
        LoopsFixture fixture;
        fixture.syncer->watchInputs("INBOX").at(0).finish();
        // Twice the longest restart wait, so a restart could not hide behind a wait still running.
        fixture.loop.advance(std::chrono::seconds(600));
        EXPECT_EQ(fixture.syncer->count("watch INBOX"), 1u);
    }
    {
        LoopsFixture fixture;
        fixture.failWatch(0);
        // Stops inside the first wait of 15 seconds, so that the cancel meets a loop that is
        // waiting.
        fixture.loop.advance(std::chrono::seconds(5));
        fixture.runtime->inboxTask.cancel();
        fixture.loop.advance(std::chrono::seconds(600));
        EXPECT_EQ(fixture.syncer->count("watch INBOX"), 1u);
    }
    {
        LoopsFixture fixture;
        fixture.failWatch(0);
        // The fixture still holds the runtime, so it is the missing registration that prevents the
        // restart and not the runtime's destruction.
        fixture.model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
        fixture.loop.advance(std::chrono::seconds(600));
        EXPECT_EQ(fixture.syncer->count("watch INBOX"), 1u);
    }
}

TEST(AccountLoops, WatchReportsGoToNewMailHandlingWhateverTheirCheck) {
    LoopsFixture fixture;
    // The same unchanged check makes the periodic sync ignore a report, as the next test shows;
    // from the watch it still announces the two messages.
    fixture.syncer->watchInputs("INBOX").at(0).yield(fixture.arrived(1, 2, Report::Check::unchanged));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "2 new for ann@example.org");
}

TEST(AccountLoops, TheInboxIsCheckedFiveSecondsAfterEachCheckAndUnchangedReportsAreIgnored) {
    LoopsFixture fixture;
    // The report claims three added messages although its check is unchanged, so the empty status
    // below shows that the check decides and not the count. It answers all three syncs.
    fixture.syncer->setSyncReport(fixture.arrived(1, 3, Report::Check::unchanged));
    fixture.loop.advance(std::chrono::seconds(15));
    // The first check comes after five seconds and not at once, since the connect has just set the
    // account up.
    EXPECT_EQ(fixture.seconds("sync INBOX"), (std::vector<double>{5, 10, 15}));
    EXPECT_EQ(fixture.model->status.get(), "");

    // Something changed but nothing was added: the unread counts are published again and no new
    // mail is announced.
    fixture.syncer->setSyncReport(report("INBOX", 0, Report::Check::changedSince));
    NotificationCount unread(fixture.model->unread);
    fixture.loop.advance(std::chrono::seconds(5));
    EXPECT_GE(unread.count, 1);
    EXPECT_EQ(fixture.model->status.get(), "");
    // UID 4 follows the three messages stored above.
    fixture.syncer->setSyncReport(fixture.arrived(4, 1, Report::Check::full));
    fixture.loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(fixture.model->status.get(), "1 new for ann@example.org");

    // The check ends with its runtime.
    fixture.model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
    // Six more checks would fit into the 30 seconds if the loop went on.
    const std::size_t checks = fixture.syncer->count("sync INBOX");
    fixture.loop.advance(std::chrono::seconds(30));
    EXPECT_EQ(fixture.syncer->count("sync INBOX"), checks);
}

TEST(AccountLoops, SentFoldersSyncAtOnceThenEveryThreeMinutes) {
    LoopsFixture fixture;
    fixture.loop.advance(std::chrono::seconds(400));
    EXPECT_EQ(fixture.seconds("syncSent"), (std::vector<double>{0, 180, 360}));
    // The cancel comes at second 400; without it, passes at 540 and 720 would follow.
    fixture.runtime->backgroundTask.cancel();
    fixture.loop.advance(std::chrono::seconds(400));
    EXPECT_EQ(fixture.syncer->count("syncSent"), 3u);
}

TEST(AccountLoops, SnoozedMailReturnsAndTheOutboxIsFlushedAtOnceThenEveryMinute) {
    LoopsFixture fixture;
    fixture.loop.advance(std::chrono::seconds(130));
    EXPECT_EQ(fixture.seconds("wakeDueSnoozes"), (std::vector<double>{0, 60, 120}));
    // The connect's own flush, then one after each pass, also when nothing was due.
    EXPECT_EQ(fixture.seconds("flushOutbox"), (std::vector<double>{0, 0, 60, 120}));

    // Answers the pass at second 180, as the clock moves from 130 to 190. The next step, to 250,
    // covers the pass at 240 with the plural text.
    fixture.syncer->setWokenSnoozes(1);
    fixture.loop.advance(std::chrono::seconds(60));
    EXPECT_EQ(fixture.model->status.get(), "A snoozed message is back");
    fixture.syncer->setWokenSnoozes(3);
    fixture.loop.advance(std::chrono::seconds(60));
    EXPECT_EQ(fixture.model->status.get(), "3 snoozed messages are back");
}

TEST(AccountLoops, AnAccountWithoutInboxGetsNoInboxWatchOrCheck) {
    // Neither folder has the inbox role. The Sent sync and the snooze pass still run, as they do
    // not depend on an inbox.
    LoopsFixture fixture({{"Sent", FolderRole::sent, true}, {"Lists", std::nullopt, true}});
    fixture.loop.advance(std::chrono::seconds(30));
    EXPECT_EQ(fixture.syncer->count("watch INBOX"), 0u);
    EXPECT_EQ(fixture.syncer->count("sync INBOX"), 0u);
    EXPECT_FALSE(fixture.runtime->inboxTask);
    EXPECT_EQ(fixture.syncer->count("syncSent"), 1u);
    EXPECT_EQ(fixture.syncer->count("wakeDueSnoozes"), 1u);
}

TEST(AccountLoops, TheSelectedFolderIsWatchedUntilTheSelectionChanges) {
    LoopsFixture fixture({{"INBOX", FolderRole::inbox, true}, {"Archive", FolderRole::archive, true}});
    // Selecting the folder starts its watch.
    fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "Archive");
    // Checked before the loop runs: the selection itself sets this text.
    EXPECT_EQ(fixture.model->status.get(), "Syncing Archive...");
    fixture.loop.runUntilIdle();
    // Kept in a variable so that the test can later ask whether this very watch has ended.
    auto input = fixture.syncer->watchInputs("Archive").back();
    input.yield(report("Archive", 0));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "Archive up to date");
    EXPECT_EQ(fixture.syncer->count("prefetch Archive 20 1000000"), 1u);
    input.yield(report("Archive", 2));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "2 new in Archive");

    // Selecting the inbox ends the watch quietly.
    fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "INBOX");
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(input.isEnded());
    EXPECT_FALSE(fixture.model->lastError->has_value());
    // Still the text of the last report, so ending the watch wrote no status.
    EXPECT_EQ(fixture.model->status.get(), "2 new in Archive");

    // A failing watch is shown.
    fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "Archive");
    fixture.loop.runUntilIdle();
    // Set by hand so that the last check can tell that the failure clears it.
    fixture.model->folderAwaitingFirstSync = true;
    // The second selection of Archive opened a new watch, so back() is no longer the ended input
    // from above.
    fixture.syncer->watchInputs("Archive").back().fail(
        std::make_exception_ptr(std::runtime_error("Archive is gone.")));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->lastError.get(), "Archive is gone.");
    EXPECT_EQ(fixture.model->status.get(), "Error");
    EXPECT_FALSE(fixture.model->folderAwaitingFirstSync.get());
}

} // namespace
} // namespace tolvex::test
