// The watch on the database for what other processes recorded, with a real second process.
#include "app/scripted_account.h"
#include "store/mail_store.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// A connected account with a scripted syncer and one stored message, UID 7, whose body has not
// been fetched. The syncer records its calls, which is how the tests see whether the watch
// reacted.
struct WatchFixture : AccountsFixture {
    AccountConfig config = account("ann@example.org");
    std::shared_ptr<ScriptedSyncer> syncer;
    std::int64_t rowID = 0;

    WatchFixture() {
        addAccount(config);
        connect(config);
        syncer = connector->syncer(config.email);
        syncer->setBody([](const std::string&, std::int64_t) { return StoredBody(); });
        StoredMessage message;
        message.accountID = config.email;
        message.mailbox = "INBOX";
        message.uid = 7;
        message.subject = "Report";
        model->store.get()->saveMessages({message});
        // The row id is given by the store on saving, so it is read back by UID; the local message
        // does not have it.
        rowID = *model->store.get()->fetchMessageByUID(config.email, "INBOX", 7)->id;
    }

    // Passes the store's own key on as hex, since the second process has to open the same
    // encrypted file.
    void writeFromAnotherProcess(bool old = false) {
        std::string hex;
        const std::string key = secrets->read(Keychain::storeKeyService, "default").value();
        // The unsigned type matters: a byte 0x80 prints as "80", while a negative char would be
        // widened and print as "ffffff80", of which the buffer keeps just "ff".
        for (const unsigned char byte : key) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        const CommandResult result = runCommand(
            shellQuote(EXTERNAL_WRITER_PATH) + " " + shellQuote((folder / "mail.sqlite").string()) + " " +
            hex + " " + std::to_string(rowID) + " " + config.email + " 7" + (old ? " old" : ""));
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
};

TEST(ExternalWatch, AnotherProcessesBodyRequestAndQueuedChangeAreServedAtTheNextPoll) {
    WatchFixture fixture;
    const std::size_t commitsBefore = fixture.syncer->count("replayPendingChanges");
    fixture.writeFromAnotherProcess();
    // Times are measured on the loop's clock, which the test moves by hand, so no real waiting is
    // involved.
    const RunLoop::TimePoint written = fixture.loop.now();
    fixture.loop.advance(std::chrono::seconds(3));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.syncer->count("fetchBody INBOX 7"), 1u);
    // A served request is also removed from the store, so it is not fetched again.
    EXPECT_TRUE(fixture.model->store.get()->fetchBodyRequests(120).empty());
    const std::vector<double> commits =
        AccountsFixture::secondsAfter(written, fixture.syncer->times("replayPendingChanges"));
    ASSERT_EQ(commits.size(), commitsBefore + 1);
    // Six more seconds bring exactly one further replay, 5.5 seconds after the one the other
    // process's change set off.
    fixture.loop.advance(std::chrono::seconds(6));
    const std::vector<double> later =
        AccountsFixture::secondsAfter(written, fixture.syncer->times("replayPendingChanges"));
    ASSERT_EQ(later.size(), commitsBefore + 2);
    EXPECT_DOUBLE_EQ(later.back() - later[later.size() - 2], 5.5);
}

TEST(ExternalWatch, ARequestOlderThanTwoMinutesIsDroppedUnserved) {
    WatchFixture fixture;
    fixture.writeFromAnotherProcess(true);
    fixture.loop.advance(std::chrono::seconds(3));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.syncer->count("fetchBody INBOX 7"), 0u);
    // Asking with a limit of 120 seconds would hide a request three minutes old even if it were
    // still stored. The huge limit shows that it was really deleted.
    EXPECT_TRUE(fixture.model->store.get()->fetchBodyRequests(1e9).empty());
}

TEST(ExternalWatch, TheProcessesOwnWritesStartNoReactionAndTheWatchStartsOnce) {
    WatchFixture fixture;
    // A second start must leave the running task in place, which comparing the handles shows.
    const TaskHandle watch = fixture.model->externalWatch.get();
    fixture.model->startExternalWatch();
    EXPECT_EQ(fixture.model->externalWatch.get(), watch);
    // This request is written through the model's own store. It stays there unserved after ten
    // seconds, so the watch tells its own process's writes from those of others.
    fixture.model->store.get()->requestBody(fixture.rowID);
    fixture.loop.advance(std::chrono::seconds(10));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.syncer->count("fetchBody INBOX 7"), 0u);
    EXPECT_EQ(fixture.model->store.get()->fetchBodyRequests(120).size(), 1u);
}

} // namespace
} // namespace tolvex::test
