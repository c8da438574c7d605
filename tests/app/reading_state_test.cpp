// Opening a message: its body, invitation and conversation bodies, the remote-image decision, and a
// late body that must never reach another selection.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";
// The same name goes into the mail's Authentication-Results header and, in SetUp, to the syncer.
// If the two differed, the verdicts written by htmlMail would come from a server the syncer was
// not told about.
constexpr const char* receiver = "mx.example.com";

// An HTML mail with one remote image; `results` is the receiving server's verdict on the sender.
Bytes htmlMail(const RemoteHeader& header, const std::string& results) {
    std::string text;
    if (!results.empty()) {
        text += "Authentication-Results: " + std::string(receiver) + "; " + results + "\r\n";
    }
    // The header must have a messageID, since the optional is dereferenced unchecked. The blank
    // line after Content-Type ends the mail's headers; the img tag in the body is its one remote
    // reference.
    text += "From: Ann <" + header.fromAddress + ">\r\nSubject: " + header.subject +
            "\r\nMessage-ID: " + *header.messageID +
            "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
            "<p>Hi<img src=\"https://img.example.net/banner.png\" width=\"300\"></p>\r\n";
    return rawMail(text);
}

class ReadingState : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        server = &addAccount(alice);
        // Set before any mail is delivered, so the first sync already knows whose verdicts to
        // read.
        syncer(alice)->setReceivingServer(receiver);
    }

    // Delivers, syncs and lists the inbox; returns the listed row of the message.
    StoredMessage listed(const RemoteHeader& header, Bytes raw = {}) {
        const std::uint32_t uid = deliver(*server, "INBOX", header, std::move(raw));
        sync(alice, "INBOX");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        model->reloadMessageList(true);
        for (const StoredMessage& message : model->messages.get()) {
            if (message.uid == uid) {
                return message;
            }
        }
        // ADD_FAILURE marks the test as failed without leaving the function, because the fatal
        // ASSERT macros need a void return type. The caller goes on with an empty message, so
        // later failures can follow from this one.
        ADD_FAILURE() << "not listed: " << header.subject;
        return {};
    }

    // Selecting only starts the work; running the loop until it is idle lets the fetches and the
    // model's updates finish, so a test can check the result right after.
    void open(const StoredMessage& message) {
        model->selectMessage(message.id);
        loop.runUntilIdle();
    }

    FakeIMAPSession* server = nullptr;
};

TEST_F(ReadingState, RemoteImagesLoadOnlyForListedOrVerifiedSendersAsTheTableSays) {
    struct Case {
        const char* name;
        bool onList;
        bool loadVerified;
        bool verified;
        AppModel::ImageState state;
    };
    // The listed rows show that being on the list is not enough: with dmarc=fail the state is
    // senderNotVerified even though the setting is on. The first row has the setting off and still
    // loads, so a listed and verified sender does not depend on it.
    const std::vector<Case> cases = {
        {"listed and verified", true, false, true, AppModel::ImageState::loadedForSender},
        {"listed, not verified", true, true, false, AppModel::ImageState::senderNotVerified},
        {"verified with the setting on", false, true, true, AppModel::ImageState::loadedVerified},
        {"not verified with the setting on", false, true, false, AppModel::ImageState::blocked},
        {"setting off, not listed", false, false, true, AppModel::ImageState::blocked},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string from = "sender" + std::to_string(++n) + "@shop.example";
        if (test.onList) {
            store->addImageSender(from);
        }
        model->loadVerifiedImages = test.loadVerified;
        const RemoteHeader header =
            mailHeader("img" + std::to_string(n), "Offer " + std::to_string(n), n, from);
        const std::string verdict =
            test.verified ? "dmarc=pass header.from=shop.example" : "dmarc=fail header.from=shop.example";
        const StoredMessage row = listed(header, htmlMail(header, verdict));
        // Counted after delivery and sync but before opening, so the difference checked below
        // comes from opening the message alone.
        const std::size_t eventsBefore = store->fetchNetworkEvents(100).size();
        open(row);

        EXPECT_EQ(model->imageState.get(), test.state);
        ASSERT_TRUE(model->body->has_value());
        const bool loaded = test.state == AppModel::ImageState::loadedForSender ||
                            test.state == AppModel::ImageState::loadedVerified;
        EXPECT_EQ(model->body.get()->remoteBlocked == 0, loaded);
        EXPECT_GT(store->fetchBody(*row.id)->remoteBlocked, 0) << "the stored body stays blocked";
        EXPECT_GT(model->conversationBodies->at(*row.id).remoteBlocked, 0);
        const std::vector<NetworkEvent> events = store->fetchNetworkEvents(100);
        // Fatal on a mismatch, because events.front() below needs at least one event. In the third
        // case an older event is in the list too; the detail with "Offer 3" then proves that
        // front() is the newest.
        ASSERT_EQ(events.size(), eventsBefore + (loaded ? 1 : 0));
        if (loaded) {
            EXPECT_EQ(events.front().kind, "remoteContent");
            EXPECT_EQ(events.front().host, "img.example.net");
            EXPECT_TRUE(events.front().encrypted);
            EXPECT_EQ(events.front().detail, "Images in \"" + header.subject + "\"");
            EXPECT_EQ(events.front().accountID, alice);
        }
    }

    // Nothing blocked: nothing to decide, even for a listed sender.
    store->addImageSender("plain@shop.example");
    const RemoteHeader header = mailHeader("plain", "Plain", 1, "plain@shop.example");
    open(listed(header));
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::blocked);
}

TEST_F(ReadingState, ABodyThatArrivesAfterTheSelectionMovedOnIsDropped) {
    const StoredMessage first = listed(mailHeader("a", "First", 2));
    const StoredMessage second = listed(mailHeader("b", "Second", 1));
    const std::shared_ptr<FakeIMAPSession::Gate> gate = server->holdNext("rawMessage");
    model->selectMessage(first.id);
    // While the first fetch waits at the gate, the user opens the second message.
    std::thread user([&] {
        // Waiting here makes sure the first fetch has begun. The new selection is posted before
        // the gate opens, so it is queued ahead of anything the first fetch hands to the loop
        // afterwards. It goes through the loop because this thread must not touch the model
        // itself.
        gate->waitUntilEntered();
        loop.post([&] { model->selectMessage(second.id); });
        gate->open();
    });
    loop.runUntilIdle();
    // After the join, both the post and the gate opening have happened; the second run handles
    // what reached the loop after the first one went idle. The join also keeps the lambda's
    // references valid.
    user.join();
    loop.runUntilIdle();

    ASSERT_TRUE(model->body->has_value());
    EXPECT_EQ(model->body.get()->messageRowID, *second.id);
    EXPECT_EQ(model->conversationBodies->size(), 1u);
    EXPECT_TRUE(model->conversationBodies->contains(*second.id));
    EXPECT_EQ(model->conversation->size(), 1u);
    // The first body was stored all the same; it is just not shown.
    EXPECT_TRUE(store->fetchBody(*first.id).has_value());
}

TEST_F(ReadingState, OpeningAConversationLoadsTheOpenBodyFirstThenTheOthersNewestFirst) {
    std::string previous;
    std::vector<std::uint32_t> uids;
    for (int n = 1; n <= 3; ++n) {
        RemoteHeader header = mailHeader("t" + std::to_string(n), "Offsite", 30 - n);
        // Each message answers the one before, so the three form one conversation, and the list is
        // expected to show a single row for them.
        if (!previous.empty()) {
            header.inReplyTo = previous;
        }
        previous = *header.messageID;
        Bytes raw;
        // Only the newest message, the one opened below, carries the calendar request, so the
        // invitation has to come from the open body.
        if (n == 3) {
            raw = rawMail(
                "From: ann@example.org\r\nSubject: Offsite\r\nMessage-ID: " + *header.messageID +
                "\r\nMIME-Version: 1.0\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\n"
                "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:offsite-1\r\n"
                "SUMMARY:Offsite\r\nORGANIZER:mailto:ann@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        }
        uids.push_back(deliver(*server, "INBOX", header, raw));
    }
    sync(alice, "INBOX");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    ASSERT_EQ(model->messages->size(), 1u);
    server->clearCalls();
    open(model->messages->front());

    const std::vector<std::string> fetched = {"rawMessage " + std::to_string(uids[2]),
                                              "rawMessage " + std::to_string(uids[1]),
                                              "rawMessage " + std::to_string(uids[0])};
    EXPECT_EQ(server->calls("rawMessage"), fetched);
    EXPECT_EQ(model->conversation->size(), 3u);
    EXPECT_EQ(model->conversationBodies->size(), 3u);
    EXPECT_EQ(model->attachments->size(), 3u);
    ASSERT_TRUE(model->invite->has_value());
    EXPECT_EQ(model->invite.get()->uid, "offsite-1");
    EXPECT_TRUE(model->downloadedRows->contains(*model->messages->front().id));

    // Opening it again needs no server.
    server->clearCalls();
    // The selection is cleared first, so that selecting the same row again counts as a change and
    // its bodies are loaded anew, this time from the store.
    model->selectMessage(std::nullopt);
    open(model->messages->front());
    EXPECT_TRUE(server->calls("rawMessage").empty());
}

TEST_F(ReadingState, AFailedConversationFetchKeepsTheBodiesSoFarAndReportsTheError) {
    std::string previous;
    std::vector<std::uint32_t> uids;
    for (int n = 1; n <= 3; ++n) {
        RemoteHeader header = mailHeader("f" + std::to_string(n), "Thread", 30 - n);
        if (!previous.empty()) {
            header.inReplyTo = previous;
        }
        previous = *header.messageID;
        uids.push_back(deliver(*server, "INBOX", header));
    }
    sync(alice, "INBOX");
    // The open message's body is stored; the next one fetched (the middle one) fails.
    syncer(alice)->fetchBody("INBOX", uids[2]);
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    server->clearCalls();
    // Armed after the fetchBody above, which would otherwise use up the one failure. Opening then
    // finds uids[2] in the store, fails on uids[1] and does not go on to uids[0], so a single call
    // is recorded.
    server->failNext("rawMessage", std::make_exception_ptr(std::runtime_error("The connection was lost.")));
    open(model->messages->front());

    EXPECT_EQ(server->calls("rawMessage"), std::vector<std::string>{"rawMessage " + std::to_string(uids[1])});
    EXPECT_EQ(model->conversationBodies->size(), 1u);
    EXPECT_EQ(model->lastError.get(), "The connection was lost.");
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(model->body->has_value());
    EXPECT_FALSE(model->invite->has_value());
    // The open message's own body came: its load did not fail.
    EXPECT_FALSE(model->bodyFailed.get());
}

TEST_F(ReadingState, AFailedBodyLoadIsMarkedUntilAnotherMessageIsOpened) {
    const StoredMessage first = listed(mailHeader("a", "First", 2));
    const StoredMessage second = listed(mailHeader("b", "Second", 1));
    // The failure covers the next fetch only: opening `first` takes it, while opening `second`
    // succeeds and clears bodyFailed.
    server->failNext("rawMessage", std::make_exception_ptr(std::runtime_error("The connection was lost.")));
    open(first);
    EXPECT_FALSE(model->body->has_value());
    EXPECT_TRUE(model->bodyFailed.get());
    EXPECT_EQ(model->lastError.get(), "The connection was lost.");
    open(second);
    EXPECT_TRUE(model->body->has_value());
    EXPECT_FALSE(model->bodyFailed.get());
}

TEST_F(ReadingState, AMessageOfAnAccountWithoutRuntimeShowsNoBody) {
    const StoredMessage row = listed(mailHeader("x", "Offline", 1));
    // The runtimes are removed only after listing, so the row is known but nothing is left that
    // could fetch its body.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
    open(row);
    EXPECT_FALSE(model->body->has_value());
    EXPECT_TRUE(model->conversation->empty());
}

// While the account connects again, its unstored body cannot be fetched: that is the account's
// connection status, never an error of the message.
TEST_F(ReadingState, AnUnstoredBodyOpenedWhileTheAccountReconnectsIsNoError) {
    const StoredMessage row = listed(mailHeader("x", "Away", 1));
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
    // This entry is the difference from the test above: it marks the account as one that lost its
    // connection, so the missing body must leave both lastError and the status text alone.
    model->lostConnections.mutate([](std::set<std::string>& lost) { lost.insert(alice); });
    const std::string statusBefore = model->status.get();
    open(row);
    EXPECT_FALSE(model->body->has_value());
    EXPECT_FALSE(model->lastError->has_value()) << model->lastError->value_or("");
    EXPECT_EQ(model->status.get(), statusBefore);
    EXPECT_NE(model->status.get(), "Error");
}

} // namespace
} // namespace tolvex::test
