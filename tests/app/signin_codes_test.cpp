/*
 * Checks how sign-in codes get from a mail to the clipboard, and how the model jumps from a
 * message to its row in the list. A test delivers mail through the fixture, lets the model look it
 * up or fetch its body, and then reads the recorded clipboard, the status or the selection.
 * Copying by row id is asynchronous, so its results may be read only after runToEnd has returned.
 * The model, the store and the desktop are shared within a test, so what one step leaves behind
 * has to be reset before the next is judged.
 */
#include "app/open_message_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

class SignInCodes : public ::testing::Test, public OpenMessageFixture {
protected:
    // A sign-in mail on the account's server, synced but its body not fetched.
    std::int64_t deliverCode(const std::string& email, const std::string& code,
                             const std::string& mailbox = "INBOX") {
        // The name contains the code, so two deliveries in one test make two different mails.
        const RemoteHeader header =
            mailHeader("code-" + code, "Your sign-in code", 1, "login@service.example");
        return deliver(email, mailbox, header, plainMail(header, "Your verification code is " + code + "."));
    }
};

TEST_F(SignInCodes, TheCodeGoesToTheClipboardAsASecretWithoutWhiteSpace) {
    // The space and the tab are both dropped on the way: "12 34\t56" becomes "123456".
    model->putCodeOnClipboard("12 34\t56");
    EXPECT_EQ(desktop->clipboard, "123456");
    EXPECT_TRUE(desktop->clipboardSecret);
    EXPECT_EQ(model->status.get(), "Code copied");
}

TEST_F(SignInCodes, ABodyNeverFetchedIsFetchedWhenTheAccountIsConnected) {
    addAccount("me@example.com");
    const std::int64_t row = deliverCode("me@example.com", "123 456");
    // Secures the premise: if the body were stored already, the copy below would prove nothing
    // about fetching.
    ASSERT_FALSE(store->fetchBody(row).has_value());

    runToEnd(loop, AppModel::copyCode(model, row));
    EXPECT_EQ(desktop->clipboard, "123456");
    EXPECT_EQ(model->status.get(), "Code copied");
    EXPECT_TRUE(store->fetchBody(row).has_value());

    // Not connected: nothing is copied.
    const std::int64_t later = deliverCode("me@example.com", "654321");
    // An empty set of runtimes takes the connection away while the message stays in the store. The
    // clipboard and the status still hold the first copy, so both are cleared to make a second
    // copy visible.
    model->runtimes = AppModel::Runtimes();
    desktop->clipboard.reset();
    model->status = std::string();
    runToEnd(loop, AppModel::copyCode(model, later));
    EXPECT_FALSE(desktop->clipboard.has_value());
    EXPECT_EQ(model->status.get(), "");

    // No such message, or a message without a code: silent.
    runToEnd(loop, AppModel::copyCode(model, 9999));
    EXPECT_FALSE(desktop->clipboard.has_value());
}

TEST_F(SignInCodes, RightAfterLaunchTheStoreIsOpenedToCopyTheCode) {
    // A first run leaves a store with a fetched sign-in mail behind.
    TempDir data;
    // Only the data folder differs from the fixture's environment; the desktop stays the same, so
    // the clipboard can be read there later.
    AppModel::Environment fresh = environment();
    fresh.dataFolder = data.path();
    std::int64_t row = 0;
    {
        // The block ends the first model and its syncer before a second model opens the same
        // folder.
        const auto first = AppModel::make(fresh);
        ASSERT_TRUE(runToEnd(loop, AppModel::openStore(first)).value);
        auto session = std::make_unique<FakeIMAPSession>();
        session->addFolder({"INBOX", FolderRole::inbox, true}, 7);
        const RemoteHeader header = mailHeader("launch", "Verify your sign-in", 1, "login@service.example");
        // The code stands only in the body, not in the subject, so a copy depends on the body
        // having been stored.
        session->addMessage("INBOX", header, plainMail(header, "Use code 482913 to sign in."));
        // The session is moved into the syncer, so its folder and message have to be added before
        // this.
        AccountSyncer syncer("me@example.com", first->store.get(), std::move(session),
                             MailHTMLPipeline::standard(), 200, nullptr, true);
        // The order matters: the folder must be known before it is synced, and the message must be
        // synced before its row can be looked up.
        syncer.refreshFolders();
        syncer.sync("INBOX");
        row = *first->store.get()->fetchMessageByUID("me@example.com", "INBOX", 1)->id;
        // Stores the body now, because the second model gets no account and could not fetch it.
        syncer.fetchBody("INBOX", 1);
    }
    loop.runUntilIdle();

    const auto launched = AppModel::make(fresh);
    // A freshly made model has no store; copyCode has to open it before it can look up the row.
    ASSERT_FALSE(launched->store.get());
    runToEnd(loop, AppModel::copyCode(launched, row));
    EXPECT_TRUE(launched->store.get());
    EXPECT_EQ(desktop->clipboard, "482913");
    EXPECT_EQ(launched->status.get(), "Code copied");
}

TEST_F(SignInCodes, TheOpenMessageOffersItsCodeOnceItsBodyIsLoaded) {
    addAccount("me@example.com");
    const std::int64_t row = deliverCode("me@example.com", "777888");
    const std::int64_t other = deliver("me@example.com", "INBOX", mailHeader("x", "Lunch?", 2));
    model->messages = store->fetchMessagesByID({row, other});
    model->selection = std::set<std::int64_t>{row};
    // The message is selected, but without a loaded body there is no text to take a code from.
    EXPECT_FALSE(model->signInCodeOfOpenMessage().has_value());

    // The sign-in mail was delivered first, so it has UID 1 in the inbox.
    model->body = syncer("me@example.com").fetchBody("INBOX", 1);
    EXPECT_EQ(model->signInCodeOfOpenMessage(), "777888");
    model->copyOpenMessageCode();
    EXPECT_EQ(desktop->clipboard, "777888");

    // The body is still loaded here, so it is the selection alone that withdraws the code: two
    // rows or none offer nothing.
    model->selection = std::set<std::int64_t>{row, other};
    EXPECT_FALSE(model->signInCodeOfOpenMessage().has_value());
    model->selection = std::set<std::int64_t>();
    EXPECT_FALSE(model->signInCodeOfOpenMessage().has_value());
}

TEST_F(SignInCodes, RevealingChoosesTheInboxViewAndSelectsTheConversationRow) {
    addAccount("me@example.com");
    RemoteHeader first = mailHeader("t1", "Plans", 30);
    const std::int64_t opening = deliver("me@example.com", "INBOX", first);
    RemoteHeader reply = mailHeader("t2", "Re: Plans", 10);
    // Both headers point at the first mail, which joins the two into one conversation with a
    // single row in the list.
    reply.inReplyTo = first.messageID;
    reply.references = first.messageID;
    const std::int64_t latest = deliver("me@example.com", "INBOX", reply);
    const std::int64_t archived = deliver("me@example.com", "Archive", mailHeader("t3", "Elsewhere", 5));

    // One account: its inbox, with the tab filter cleared.
    model->selectedFolder = FolderRef::folder("me@example.com", "INBOX");
    model->inboxTab = std::nullopt;
    model->reloadMessageList(true);
    // Sets a tab filter after the list is loaded, so that revealing has something to clear.
    model->inboxTab = MailCategory::primary;
    model->revealMessage(opening);
    EXPECT_EQ(model->selectedFolder.get(), FolderRef::folder("me@example.com", "INBOX"));
    EXPECT_FALSE(model->inboxTab->has_value());
    // The row of a conversation has the id of its latest mail, so revealing the older one must
    // select the newer id.
    ASSERT_EQ(model->listedRowID(*store->fetchMessagesByID({opening}).begin()), latest);
    EXPECT_EQ(model->selection.get(), std::set<std::int64_t>{latest});

    // Outside the inbox folders nothing is selected.
    model->selection = std::set<std::int64_t>();
    model->revealMessage(archived);
    EXPECT_TRUE(model->selection->empty());

    // Two accounts: All Inboxes.
    addAccount("work@example.com");
    model->revealMessage(opening);
    EXPECT_EQ(model->selectedFolder.get(), FolderRef::allInboxes());
    // Without a message to reveal, the chosen folder stays as it was.
    model->revealMessage(std::nullopt);
    EXPECT_EQ(model->selectedFolder.get(), FolderRef::allInboxes());
}

} // namespace
} // namespace tolvex::test
