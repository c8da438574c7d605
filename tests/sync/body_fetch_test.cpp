// Fetching a message's body when it is opened, and prefetching bodies in batches by size, each batch under
// its own hold of the session lock with an opened message served in between. The folder is selected only
// when it is not the one selected since a verifying select.
#include "syncer_test_support.h"

#include "platform/cancellation_error.h"

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace tolvex::test {
namespace {

// Polls until the given number of calls queue for the session, so a test can fix their order
// before it opens a gate. ASSERT_LT returns from this helper only; after a timeout the calling
// test runs on, already marked as failed.
void waitForWaiters(const AccountSyncer& syncer, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (syncer.sessionWaiterCount() < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waiters never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The body line ends in CRLF, which the parsed text keeps and the snippet drops; the tests compare
// both.
Bytes rawMessage(std::uint32_t uid) {
    const std::string text = "From: Ada <ada@example.org>\r\nSubject: Message " + std::to_string(uid) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody of message " +
                             std::to_string(uid) + "\r\n";
    return Bytes(text.begin(), text.end());
}

// Server and store both start with UIDVALIDITY 7 for INBOX, so a select verifies until a test sets
// the server's value to 8.
class BodyFetch : public SyncerFixture<> {
protected:
    BodyFetch() {
        fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
        storeSyncedFolder("INBOX", "inbox", 7);
    }

    // Three of these fill a prefetch batch.
    static constexpr std::int64_t thirdOfABatch = AccountSyncer::prefetchBatchBytes / 3;

    // A message on the server and its stored row without body; returns the row id.
    std::int64_t addMessage(std::uint32_t uid, std::optional<std::int64_t> size = thirdOfABatch) {
        RemoteHeader header;
        header.uid = uid;
        header.subject = "Message " + std::to_string(uid);
        fake().addMessage("INBOX", header, rawMessage(uid));
        StoredMessage row = storedMessage(account, "INBOX", uid, "ada@example.org");
        // Prefetching goes by this stored size, not by the length of the raw message, so short
        // texts can stand for large messages and fill batches.
        row.size = size;
        store().saveMessages({row});
        return *store().fetchMessageByUID(account, "INBOX", uid)->id;
    }

    // Keeps the order of the UIDs given, which is the order the tests expect the fetches in. Each
    // UID must have a stored row, as the result is dereferenced unchecked.
    std::vector<StoredMessage> rows(const std::vector<std::uint32_t>& uids) {
        std::vector<StoredMessage> found;
        for (const std::uint32_t uid : uids)
            found.push_back(*store().fetchMessageByUID(account, "INBOX", uid));
        return found;
    }

    // Needs the message row to exist. Where a row may be gone, the tests ask fetchBody with a row
    // id taken earlier.
    bool hasBody(std::uint32_t uid) {
        return store().fetchBody(*store().fetchMessageByUID(account, "INBOX", uid)->id).has_value();
    }
};

TEST_F(BodyFetch, FetchesOnceStoresAndThenServesFromTheStore) {
    const std::int64_t id = addMessage(3);

    const StoredBody body = syncer().fetchBody("INBOX", 3);
    EXPECT_EQ(body.messageRowID, id);
    EXPECT_EQ(body.raw, rawMessage(3));
    EXPECT_EQ(body.text, "Body of message 3\r\n");
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select INBOX", "rawMessage 3"}));
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 3)->snippet, "Body of message 3");
    EXPECT_FALSE(syncer().isSessionBusy());

    // Stored now: no lock, no server, even when the server is gone.
    fake().clearCalls();
    fake().failAlways("select", std::make_exception_ptr(std::runtime_error("unreachable")));
    EXPECT_EQ(syncer().fetchBody("INBOX", 3).raw, rawMessage(3));
    // INBOX is still selected, so the failing select alone would not stop a rawMessage call; the
    // empty call list rules that out too.
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(BodyFetch, UnknownMessagesServerErrorsAndRenumberedFolders) {
    try {
        syncer().fetchBody("INBOX", 99);
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        EXPECT_EQ(error, AccountSyncer::SyncError::unknownMessage(99));
    }
    // The UID is looked up in the store first, so an unknown one costs no server call.
    EXPECT_TRUE(fake().calls().empty());

    const std::int64_t id = addMessage(4);
    fake().failNext("rawMessage", std::make_exception_ptr(std::runtime_error("connection lost")));
    EXPECT_THROW(syncer().fetchBody("INBOX", 4), std::runtime_error);
    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_FALSE(store().fetchBody(id));

    // The failed fetch above also dropped the remembered selection. The next fetch therefore
    // selects INBOX again and meets 8 where the store holds 7.
    fake().setUIDValidity("INBOX", 8);
    try {
        syncer().fetchBody("INBOX", 4);
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        EXPECT_EQ(error, AccountSyncer::SyncError::folderRenumbered("INBOX"));
    }
    // Rows saved under the old numbering are removed, since their UIDs may now mean other
    // messages.
    EXPECT_FALSE(store().fetchMessageByUID(account, "INBOX", 4));
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(BodyFetch, OverlappingRequestsFetchOnce) {
    addMessage(5);
    // The gate stops the first request inside its server call while it holds the session. The
    // second is then certain to queue, and finds the body stored when its turn comes.
    const auto gate = fake().holdNext("rawMessage");
    auto first = std::async(std::launch::async, [&] { return syncer().fetchBody("INBOX", 5); });
    gate->waitUntilEntered();
    auto second = std::async(std::launch::async, [&] { return syncer().fetchBody("INBOX", 5); });
    waitForWaiters(syncer(), 1);
    gate->open();
    StoredBody a = first.get();
    StoredBody b = second.get();
    // The stored time keeps less precision than the built one.
    b.fetchedAt = a.fetchedAt;
    EXPECT_EQ(a, b);
    EXPECT_EQ(fake().calls("rawMessage").size(), 1u);
}

TEST_F(BodyFetch, PrefetchPassesOverStoredAndLargeMessages) {
    addMessage(1, 1000);
    addMessage(2, 1001);
    addMessage(3, std::nullopt);
    addMessage(4, 10);
    syncer().fetchBody("INBOX", 4);
    fake().clearCalls();

    // At the limit is fetched, one byte over is not, no size counts as small, a body is never refetched.
    // The folder is still selected from the fetch before.
    EXPECT_EQ(syncer().prefetchBodies(rows({1, 2, 3, 4}), "INBOX", 1000), 2);
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"rawMessage 1", "rawMessage 3"}));
    EXPECT_FALSE(hasBody(2));
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 1)->snippet, "Body of message 1");

    // Nothing left: no lock, no server. UIDs the store does not hold are passed over.
    fake().clearCalls();
    fake().failAlways("select", std::make_exception_ptr(std::runtime_error("unreachable")));
    EXPECT_EQ(syncer().prefetchBodiesForUIDs("INBOX", {1, 3, 77}, 1000), 0);
    // UID 2 still has no body, but its stored size of 1001 is over the limit of 1000, so nothing
    // is left to fetch.
    EXPECT_EQ(syncer().prefetchNewestBodies("INBOX", 30, 1000), 0);
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(BodyFetch, AnOpenedMessageIsServedRightAfterTheCurrentBatch) {
    for (std::uint32_t uid = 1; uid <= 7; ++uid)
        addMessage(uid);
    fake().addFolder({"Archive", FolderRole::archive, true});

    const auto gate = fake().holdNext("rawMessage");
    auto prefetch = std::async(std::launch::async, [&] {
        return syncer().prefetchBodies(rows({1, 2, 3, 4, 5, 6, 7}), "INBOX", 1000000);
    });
    gate->waitUntilEntered();
    // Other work queued first waits behind the opened message.
    auto other = std::async(std::launch::async, [&] { return syncer().refreshFolders(); });
    waitForWaiters(syncer(), 1);
    auto opened = std::async(std::launch::async, [&] { return syncer().fetchBody("INBOX", 5); });
    // Both waiters must be queued before the gate opens, or the call order checked below would
    // depend on thread timing.
    waitForWaiters(syncer(), 2);
    gate->open();

    // Seven messages were asked for, but UID 5 was stored by the opened request between batches.
    // The prefetch passes over it and counts 3 + 2 + 1 = 6.
    EXPECT_EQ(prefetch.get(), 6);
    EXPECT_EQ(opened.get().raw, rawMessage(5));
    other.get();
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{
                                  "select INBOX", "rawMessage 1", "rawMessage 2", "rawMessage 3", // batch 1
                                  "rawMessage 5",                                                 // opened
                                  "listFolders",                                                  // queued
                                  "rawMessage 4", "rawMessage 6",                                 // batch 2
                                  "rawMessage 7",                                                 // batch 3
                              }));
    for (std::uint32_t uid = 1; uid <= 7; ++uid)
        EXPECT_TRUE(hasBody(uid)) << uid;
}

TEST_F(BodyFetch, CancellingEndsAtTheNextBatchAfterStoringTheCurrentOne) {
    for (std::uint32_t uid = 1; uid <= 7; ++uid)
        addMessage(uid);
    std::stop_source stop;
    // Held in the second batch.
    fake().holdNext("rawMessage")->open();
    fake().holdNext("rawMessage")->open();
    fake().holdNext("rawMessage")->open();
    // Gates apply in the order they were made: the three opened ones let UIDs 1 to 3 through, and
    // this one stops UID 4, the first of the second batch.
    const auto gate = fake().holdNext("rawMessage");
    auto prefetch = std::async(std::launch::async, [&] {
        return syncer().prefetchBodies(rows({1, 2, 3, 4, 5, 6, 7}), "INBOX", 1000000, stop.get_token());
    });
    gate->waitUntilEntered();
    stop.request_stop();
    gate->open();
    EXPECT_THROW(prefetch.get(), CancellationError);
    // The stop comes while UID 4 is being fetched, yet UIDs 5 and 6 of the same batch are still
    // fetched and stored. Only UID 7, alone in the third batch, is left out.
    for (std::uint32_t uid = 1; uid <= 6; ++uid)
        EXPECT_TRUE(hasBody(uid)) << uid;
    EXPECT_FALSE(hasBody(7));
    EXPECT_EQ(fake().calls("rawMessage").size(), 6u);
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(BodyFetch, AnUnreadableMessageEndsThePrefetchKeepingWhatWasFetched) {
    addMessage(1);
    RemoteHeader header;
    header.uid = 2;
    // An empty raw message is fetched without error; the failure comes later, when the body is
    // built from it.
    fake().addMessage("INBOX", header, Bytes{});
    StoredMessage unreadable = storedMessage(account, "INBOX", 2);
    unreadable.size = thirdOfABatch;
    store().saveMessages({unreadable});
    for (std::uint32_t uid = 3; uid <= 7; ++uid)
        addMessage(uid);

    EXPECT_ANY_THROW(syncer().prefetchBodies(rows({1, 2, 3, 4, 5, 6, 7}), "INBOX", 1000000));
    EXPECT_TRUE(hasBody(1));
    EXPECT_FALSE(hasBody(2));
    // The rest of its batch is stored all the same, and so is the batch fetched while it was built.
    EXPECT_TRUE(hasBody(3));
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 3)->snippet, "Body of message 3");
    for (std::uint32_t uid = 4; uid <= 6; ++uid)
        EXPECT_TRUE(hasBody(uid)) << uid;
    EXPECT_FALSE(hasBody(7));
    // Two full batches, UIDs 1 to 3 and 4 to 6, were asked for, the unreadable one included. The
    // error surfaces before the third batch, so UID 7 is never requested.
    EXPECT_EQ(fake().calls("rawMessage").size(), 6u);
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(BodyFetch, TheFolderIsSelectedAgainOnlyAfterAnotherSelectOrAFailure) {
    for (std::uint32_t uid = 1; uid <= 6; ++uid)
        addMessage(uid);
    fake().addFolder({"Archive", FolderRole::archive, true}, 7);
    storeSyncedFolder("Archive", "archive", 7);
    const auto selects = [&] { return fake().calls("select").size(); };

    syncer().fetchBody("INBOX", 1);
    syncer().fetchBody("INBOX", 2);
    EXPECT_EQ(syncer().prefetchBodies(rows({3, 4}), "INBOX", 1000000), 2);
    EXPECT_EQ(selects(), 1u);

    // A failed fetch may have lost the selection.
    fake().failNext("rawMessage", std::make_exception_ptr(std::runtime_error("connection lost")));
    EXPECT_THROW(syncer().fetchBody("INBOX", 5), std::runtime_error);
    syncer().fetchBody("INBOX", 5);
    // The failing fetch still used the first selection; only the retry after it selects again,
    // which makes two.
    EXPECT_EQ(selects(), 2u);

    // Another folder's sync selects that folder; the next body selects INBOX and checks it again.
    syncer().sync("Archive");
    // The count is taken after the sync, so the check below does not depend on how many selects a
    // sync makes.
    const std::size_t afterSync = selects();
    fake().setUIDValidity("INBOX", 8);
    try {
        syncer().fetchBody("INBOX", 6);
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        EXPECT_EQ(error, AccountSyncer::SyncError::folderRenumbered("INBOX"));
    }
    // The one extra select is what reveals the new UIDVALIDITY; a fetch trusting the old selection
    // would have missed it.
    EXPECT_EQ(selects(), afterSync + 1);
}

TEST_F(BodyFetch, ABodyWhoseMessageWentDuringItsFetchLeavesTheRestOfItsBatchStored) {
    for (std::uint32_t uid = 1; uid <= 3; ++uid)
        addMessage(uid);
    // The row id is read before the deletion, because the UID no longer leads to a row afterwards.
    const std::int64_t gone = *store().fetchMessageByUID(account, "INBOX", 2)->id;
    fake().holdNext("rawMessage")->open();
    // UID 1 passes the opened gate and UID 2 is held here, so its row is deleted after the
    // prefetch has chosen it but before its body can be saved.
    const auto gate = fake().holdNext("rawMessage");
    auto prefetch = std::async(std::launch::async, [&] {
        return syncer().prefetchBodies(rows({1, 2, 3}), "INBOX", 1000000);
    });
    gate->waitUntilEntered();
    store().deleteMessages(account, "INBOX", {2});
    gate->open();

    // Saving the body of UID 2 fails for want of its row. The error reaches the caller, but only
    // after UIDs 1 and 3 of the batch are stored.
    EXPECT_ANY_THROW(prefetch.get());
    EXPECT_TRUE(hasBody(1));
    EXPECT_TRUE(hasBody(3));
    EXPECT_FALSE(store().fetchBody(gone));
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 1)->snippet, "Body of message 1");
    // A later prefetch has nothing left to fetch.
    fake().clearCalls();
    // UIDs 1 and 3 have bodies and UID 2 has no row any more, so the failed save leaves nothing to
    // be retried.
    EXPECT_EQ(syncer().prefetchNewestBodies("INBOX", 30, 1000000), 0);
    EXPECT_TRUE(fake().calls("rawMessage").empty());
}

} // namespace
} // namespace tolvex::test
