// Preview texts of listed rows without a stored body: which rows qualify, the pause that gathers them,
// batches of six with the newest requests first, and rows whose download failed.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;

// Checks which listed rows have a preview fetched, and when. SetUp syncs an INBOX of twelve
// messages, selects it and clears the server's call log, so that later rawMessage calls stem from
// previews. The tests then request previews, move the loop's time by hand and compare the UIDs in
// the log with those of the requested rows, while the model's queue and task show what is still
// waiting.
constexpr const char* alice = "alice@example.com";

class Previews : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        server = &addAccount(alice);
        for (int n = 1; n <= 10; ++n) {
            deliver(*server, "INBOX", mailHeader("p" + std::to_string(n), "Row " + std::to_string(n), n));
        }
        RemoteHeader large = mailHeader("big", "Large", 30);
        // Over the size limit for previews, so this row must never enter the queue.
        large.size = 2'000'000;
        deliver(*server, "INBOX", large);
        RemoteHeader unknown = mailHeader("unknown", "Unknown size", 31);
        // A message whose size is not known still qualifies; only a known size can rule a row out.
        unknown.size = std::nullopt;
        deliver(*server, "INBOX", unknown);
        sync(alice, "INBOX");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        loop.runUntilIdle();
        server->clearCalls();
    }

    // Returns a copy of the row as the model lists it now, so a test must call it again after a
    // download to see the new snippet.
    StoredMessage listed(const std::string& subject) const {
        for (const StoredMessage& message : model->messages.get()) {
            if (message.subject == subject) {
                return message;
            }
        }
        ADD_FAILURE() << subject;
        return {};
    }

    std::set<std::string> fetchedUIDs() const {
        std::set<std::string> uids;
        for (const std::string& call : server->calls("rawMessage")) {
            // Takes what follows the first space of a logged call as the UID. Collecting into a
            // set drops the order, so the tests prove which rows a batch held, not their order
            // within it.
            uids.insert(call.substr(call.find(' ') + 1));
        }
        return uids;
    }

    static std::set<std::string> uidsOf(const std::vector<StoredMessage>& rows) {
        std::set<std::string> uids;
        for (const StoredMessage& row : rows) {
            uids.insert(std::to_string(row.uid));
        }
        return uids;
    }

    FakeIMAPSession* server = nullptr;
};

TEST_F(Previews, RowsArriveInBatchesOfSixNewestRequestsFirstAfterAPause) {
    std::vector<StoredMessage> requested;
    for (int n = 1; n <= 10; ++n) {
        requested.push_back(listed("Row " + std::to_string(n)));
        model->requestPreview(requested.back());
        // The second request for the same row changes nothing: the queue holds 10 entries below,
        // not 20.
        model->requestPreview(requested.back());
    }
    EXPECT_EQ(model->previewQueue->size(), 10u);
    EXPECT_TRUE(model->previewTask.get());

    // One millisecond short of the 200 ms pause nothing has been fetched yet.
    loop.advance(milliseconds(199));
    EXPECT_TRUE(server->calls("rawMessage").empty());
    loop.advance(milliseconds(1));
    // Indexes 4 to 9 are rows 5 to 10, the six requested last. The four older requests stay
    // queued.
    const std::vector<StoredMessage> lastSix(requested.begin() + 4, requested.end());
    EXPECT_EQ(fetchedUIDs(), uidsOf(lastSix));
    EXPECT_EQ(model->previewQueue->size(), 4u);
    EXPECT_FALSE(listed("Row 10").snippet.empty());
    EXPECT_TRUE(model->downloadedRows->contains(*listed("Row 10").id));

    server->clearCalls();
    // The remaining four follow within another 200 ms, after the log was cleared to keep the
    // batches apart.
    loop.advance(milliseconds(200));
    const std::vector<StoredMessage> firstFour(requested.begin(), requested.begin() + 4);
    EXPECT_EQ(fetchedUIDs(), uidsOf(firstFour));
    loop.runUntilIdle();
    EXPECT_FALSE(model->previewTask.get());

    // Rows whose body is stored need no preview.
    EXPECT_FALSE(model->needsPreview(listed("Row 3")));
}

TEST_F(Previews, OnlyRowsOfConnectedAccountsWithinTheSizeLimitAreQueued) {
    EXPECT_FALSE(model->needsPreview(listed("Large")));
    EXPECT_TRUE(model->needsPreview(listed("Unknown size")));
    model->requestPreview(listed("Large"));
    EXPECT_TRUE(model->previewQueue->empty());
    EXPECT_FALSE(model->previewTask.get());

    // Copied while the account is still connected. Row 1 is small enough, so the missing runtime
    // is what rules it out.
    const StoredMessage row = listed("Row 1");
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
    EXPECT_FALSE(model->needsPreview(row));
}

TEST_F(Previews, AFailedDownloadIsNotTriedAgainUntilAnotherFolderIsChosen) {
    // Fails one download only, so a second try would succeed; the row is held back by
    // previewFailed, not by the server.
    server->failNext("rawMessage", std::make_exception_ptr(std::runtime_error("Server unavailable")));
    const StoredMessage row = listed("Row 1");
    model->requestPreview(row);
    loop.advance(milliseconds(200));
    loop.runUntilIdle();
    EXPECT_TRUE(model->previewFailed->contains(*row.id));
    EXPECT_FALSE(model->needsPreview(row));
    // The failure is kept in previewFailed and does not show up as the model's last error.
    EXPECT_FALSE(model->lastError->has_value());

    // Leaving the folder and coming back lets the row qualify again. The loop does not run in
    // between, so this takes effect as the folder is set.
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    EXPECT_TRUE(model->needsPreview(listed("Row 1")));
}

} // namespace
} // namespace tolvex::test
