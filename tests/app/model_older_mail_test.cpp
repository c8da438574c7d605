// Paging the list back into mail that is only on the server, and the test of whether there is any.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";

// Each test first fills INBOX, which also syncs it once and in most tests shows the start of
// paging: the newest 200 messages are stored and the rest are only on the server.
class OlderMail : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override { server = &addAccount(alice); }

    // `count` messages in INBOX, oldest first; with `oneThread` every one answers the first.
    void fillInbox(int count, bool oneThread) {
        // The last argument of mailHeader falls as n grows, from 9'999 for Mail 1 to 9'100 for
        // Mail 900, which makes Mail 1 the oldest.
        for (int n = 1; n <= count; ++n) {
            RemoteHeader header =
                mailHeader("o" + std::to_string(n), "Mail " + std::to_string(n), 10'000 - n);
            if (oneThread && n > 1) {
                // With every later message naming the first, the list shows one row however many
                // are stored. That lets the stored mail grow while the list does not.
                header.inReplyTo = "<o1@example.org>";
                header.references = "<o1@example.org>";
            }
            deliver(*server, "INBOX", header);
        }
        sync(alice, "INBOX");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
    }

    // Counts messages in the store, not rows of the list. 100'000 only has to be above what a test
    // delivers, or the count would be cut off.
    std::size_t storedCount() { return store->fetchMessages(alice, "INBOX", 100'000).size(); }

    FakeIMAPSession* server = nullptr;
};

TEST_F(OlderMail, APageBackStopsOnceTheListGrewAndRaisesTheLimitByWhatWasStored) {
    fillInbox(900, false);
    ASSERT_EQ(model->messages->size(), 200u);
    ASSERT_TRUE(model->hasOlderMail.get());
    model->loadOlderMail();
    EXPECT_TRUE(model->loadingOlder.get());
    loop.runUntilIdle();
    EXPECT_FALSE(model->loadingOlder.get());
    // The syncer asks for 200 and takes what the first range of UIDs holds.
    const auto stored = static_cast<std::int64_t>(storedCount());
    EXPECT_GT(stored, 200);
    EXPECT_LT(stored, 900);
    // The limit starts at 500 and rises by what the page added to the first 200. If 400 were
    // stored now, it would be 500 + 400 - 200 = 700.
    EXPECT_EQ(model->listLimit.get(), 500 + stored - 200);
    EXPECT_EQ(static_cast<std::int64_t>(model->messages->size()), stored);
    EXPECT_TRUE(model->hasOlderMail.get());

    model->loadOlderMail();
    loop.runUntilIdle();
    EXPECT_EQ(model->messages->size(), 900u);
    // Both pages together added 700 messages to the first 200, so the limit is 500 + 700.
    EXPECT_EQ(model->listLimit.get(), 1'200);
    EXPECT_FALSE(model->hasOlderMail.get());
    // Nothing older: a further request does nothing.
    model->loadOlderMail();
    EXPECT_FALSE(model->loadingOlder.get());
}

TEST_F(OlderMail, StoredMailPastTheLimitIsListedDownToTheOldestWithoutTheServer) {
    fillInbox(5'000, false);
    // Going straight to the syncer until it reports the start of the folder stores all 5'000
    // messages without paging the list.
    while (!syncer(alice)->loadOlder("INBOX", 200).reachedStart) {
    }
    // Shown again, as after a restart: the list starts at its first 500 rows.
    show(FolderRef::folder(alice, "Archive"));
    show(FolderRef::folder(alice, "INBOX"));
    ASSERT_EQ(model->messages->size(), 500u);
    ASSERT_TRUE(model->hasOlderMail.get());
    server->clearCalls();
    // The cap of 100 pages lets the test fail instead of hanging if hasOlderMail never turned
    // false.
    for (int page = 0; page < 100 && model->hasOlderMail.get(); ++page) {
        model->loadOlderMail();
        loop.runUntilIdle();
    }
    EXPECT_EQ(model->messages->size(), 5'000u);
    EXPECT_EQ(model->messages->back().subject, "Mail 1");
    EXPECT_EQ(model->listLimit.get(), 5'000);
    EXPECT_FALSE(model->hasOlderMail.get());
    // The calls were cleared after the folder was shown, so every further row came from the store.
    EXPECT_TRUE(server->calls("headersInUIDRange").empty());
}

TEST_F(OlderMail, PassesRepeatWhileTheListDoesNotGrowButAtMostFiveTimes) {
    fillInbox(2'300, true);
    ASSERT_EQ(model->messages->size(), 1u);
    server->clearCalls();
    model->loadOlderMail();
    loop.runUntilIdle();
    EXPECT_EQ(server->calls("headersInUIDRange").size(), 5u);
    // The first sync stored 200 and the five passes 2'000 more, which also takes the limit from
    // 500 to 2'500. 100 messages are still only on the server, so older mail stays on offer.
    EXPECT_EQ(storedCount(), 2'200u);
    EXPECT_EQ(model->listLimit.get(), 2'500);
    EXPECT_EQ(model->messages->size(), 1u);
    EXPECT_TRUE(model->hasOlderMail.get());
    EXPECT_FALSE(model->loadingOlder.get());
}

TEST_F(OlderMail, AFailureEndsThePageBackWithItsTextUnlessTheFolderChanged) {
    fillInbox(300, false);
    server->failNext("headersInUIDRange", std::make_exception_ptr(std::runtime_error("Server unavailable")));
    model->status = std::string("Idle");
    model->loadOlderMail();
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "Older mail could not be loaded: Server unavailable");
    // The failure goes to lastError alone; the status set beforehand is left as it was.
    EXPECT_EQ(model->status.get(), "Idle");
    EXPECT_EQ(model->listLimit.get(), 500);
    EXPECT_FALSE(model->loadingOlder.get());

    // The user goes to another folder while the next one waits at the server.
    model->lastError = std::nullopt;
    const auto gate = server->holdNext("headersInUIDRange");
    server->failNext("headersInUIDRange", std::make_exception_ptr(std::runtime_error("Server unavailable")));
    model->loadOlderMail();
    std::thread user([&] {
        gate->waitUntilEntered();
        // The folder change is posted before the gate opens, so it is queued before the held
        // request can fail. The failure then belongs to a folder no longer shown, and its text is
        // dropped.
        loop.post([&] { model->selectedFolder = FolderRef::flagged(); });
        gate->open();
    });
    loop.runUntilIdle();
    user.join();
    // Handles whatever was posted after the first run went idle and before the thread ended.
    loop.runUntilIdle();
    EXPECT_FALSE(model->lastError->has_value());
    EXPECT_EQ(model->listLimit.get(), 500);
    EXPECT_FALSE(model->loadingOlder.get());
}

TEST_F(OlderMail, OlderMailIsOfferedForSyncedFoldersNotStoredDownToTheirFirstMessage) {
    struct Case {
        const char* name;
        bool synced;
        std::optional<std::int64_t> windowLow;
        bool older;
    };
    // A folder that was never synced offers nothing, even with a window at 40. For a synced one
    // only a window that reaches down to 1 rules out older mail; an unknown window counts as
    // possibly having more.
    const std::vector<Case> cases = {{"never synced", false, 40, false},
                                     {"stored to the start", true, 1, false},
                                     {"window unknown", true, std::nullopt, true},
                                     {"window above the start", true, 40, true}};
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    for (const Case& test : cases) {
        StoredFolder folder = *store->fetchFolder(alice, "Archive");
        folder.lastSyncedAt = test.synced ? std::optional<Timestamp>(currentTimestamp()) : std::nullopt;
        folder.windowLow = test.windowLow;
        store->updateFolder(folder);
        model->reloadMessageList(true);
        EXPECT_EQ(model->hasOlderMail.get(), test.older) << test.name;
    }
    // The last case left older mail on offer, so the change to false comes from the search text
    // alone. loadOlderMail then has to do nothing as well.
    model->searchText = std::string("anything");
    model->reloadMessageList(true);
    EXPECT_FALSE(model->hasOlderMail.get());
    model->loadOlderMail();
    EXPECT_FALSE(model->loadingOlder.get());
}

} // namespace
} // namespace tolvex::test
