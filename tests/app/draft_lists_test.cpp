// The drafts and scheduled lists, filing senders under a tab, leaving To Reply, and the inline reply
// with its undo.
#include "app/actions_fixture.h"
#include "sync/fake_smtp_transport.h"

namespace tolvex::test {
namespace {

using std::chrono::seconds;

// The two inline reply tests connect this account themselves, each with its own fake session and
// an outgoing transport.
constexpr const char* carol = "carol@example.com";

// An empty subject is passed on as it is, which is how the tests reach the "(no subject)" text of
// both lists.
OutgoingMessage letter(const std::string& subject) {
    return OutgoingMessage::make(MailAddress::make("Alice", "alice@example.com"),
                                 {MailAddress::make("Bo", "bo@example.org")}, {}, {}, subject, "Hi.\n", {},
                                 std::nullopt, {});
}

// The model, the text and the result slot are taken by value, so the coroutine keeps its own
// copies while it is suspended. The answer goes into a shared optional that stays empty until
// sendInlineReply has finished.
Task<void> replyInline(std::shared_ptr<AppModel> model, std::string text,
                       std::shared_ptr<std::optional<bool>> sent) {
    const bool queued = co_await AppModel::sendInlineReply(model, text, std::nullopt);
    *sent = queued;
}

class DraftLists : public ActionsFixture {
protected:
    // Runs the reply until the loop has nothing left to do. An empty result means the coroutine
    // was still waiting at that point, so comparing with true or false also checks that it
    // finished.
    std::optional<bool> reply(const std::string& text) {
        auto sent = std::make_shared<std::optional<bool>>();
        spawn(loop, replyInline(model, text, sent));
        loop.runUntilIdle();
        return *sent;
    }
};

// Five messages are queued and two are listed. The claimed one, the one due in 30 seconds and the
// one with an unreadable payload stay out; the one due in 90 seconds and the failed one are shown.
TEST_F(DraftLists, ScheduledMailIsListedWhenItWaitsLongerThanItsUndoDelayOrForARetry) {
    const Timestamp now = currentTimestamp();
    const OutgoingRecord sending =
        store->enqueueOutgoing(alice, letter("Being sent").jsonPayload(), now, std::nullopt);
    // Claiming one second ahead takes the message due now, which from here on counts as being
    // sent. It has to happen before the others are queued for the size check to speak of this
    // message alone.
    ASSERT_EQ(store->claimDueOutgoing(alice, now + seconds(1)).size(), 1u);
    static_cast<void>(sending);
    store->enqueueOutgoing(alice, letter("Undo delay").jsonPayload(), now + seconds(30), std::nullopt);
    store->enqueueOutgoing(alice, letter("Later").jsonPayload(), now + seconds(90), std::nullopt);
    const OutgoingRecord failed =
        store->enqueueOutgoing(alice, letter("").jsonPayload(), now + seconds(20), std::nullopt);
    // The retry is due in 25 seconds, sooner than the "Undo delay" message that is left out. It is
    // therefore the recorded failure, not the waiting time, that puts this one on the list.
    store->retryOutgoing(*failed.id, "Mailbox full", now + seconds(25));
    // A lone brace is not complete JSON. The record waits longest of the five, yet it must neither
    // be listed nor stop the reload.
    store->enqueueOutgoing(alice, Bytes{'{'}, now + seconds(120), std::nullopt);

    model->reloadDraftsAndScheduled();
    const std::vector<AppModel::ScheduledSummary>& listed = model->scheduled.get();
    // The retry due after 25 seconds comes before the message due after 90, although it was queued
    // later.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].subject, "(no subject)");
    EXPECT_EQ(listed[0].retryReason, "Mailbox full");
    EXPECT_EQ(listed[1].subject, "Later");
    EXPECT_EQ(listed[1].to, "Bo <bo@example.org>");
    EXPECT_EQ(listed[1].retryReason, std::nullopt);
}

// Bob's draft is saved first and listed last, so the order goes by account and not by the time of
// saving.
TEST_F(DraftLists, DraftsOfEveryAccountAreListedAccountByAccount) {
    addAccount("bob@example.net");
    store->saveDraft(
        DraftRecord(std::nullopt, "bob@example.net", letter("Bob's draft").jsonPayload(), std::nullopt));
    store->saveDraft(DraftRecord(std::nullopt, alice, letter("").jsonPayload(), std::string("Came back")));
    // An unreadable draft stays on the list under "(no subject)", whereas the scheduled list
    // leaves out a payload it cannot read. This is why three drafts are expected below.
    store->saveDraft(DraftRecord(std::nullopt, alice, Bytes{'x'}, std::nullopt));
    model->reloadDraftsAndScheduled();
    const std::vector<AppModel::DraftSummary>& listed = model->drafts.get();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].accountEmail, alice);
    // Both of Alice's drafts show the same text, so their order among themselves is not pinned
    // down here.
    EXPECT_EQ(listed[0].subject, "(no subject)");
    EXPECT_EQ(listed[1].accountEmail, alice);
    EXPECT_EQ(listed[1].subject, "(no subject)");
    EXPECT_EQ(listed[2].subject, "Bob's draft");
}

TEST_F(DraftLists, SendersAreFiledUnderATabAndConversationsLeaveToReply) {
    deliver(*server, "INBOX", mailHeader("bo", "From Bo", 1, "Bo@example.org"));
    deliver(*server, "INBOX", mailHeader("me", "From me", 2, alice));
    sync(alice, "INBOX");
    model->reloadMessageList(true);
    // Three rows make two senders, because Mail 5 and Mail 4 come from the same address. Their
    // other mail leaves the tab with them, so just "From me" remains.
    select({"From Bo", "Mail 5", "Mail 4"});
    model->moveSendersToTab(MailCategory::promos);
    EXPECT_EQ(model->status.get(), "2 senders go to Promos");
    EXPECT_TRUE(model->selection->empty());
    EXPECT_EQ(store->fetchSenderCategory("bo@example.org"), MailCategory::promos);
    EXPECT_EQ(subjects(), std::vector<std::string>{"From me"});

    // The account's own address is not filed: the one selected row gives a count of 0.
    select({"From me"});
    model->moveSendersToTab(MailCategory::social);
    EXPECT_EQ(model->status.get(), "0 senders go to Social");

    // Bo's mail now sits under Promos, so the tab has to be cleared before the row can be selected
    // again.
    model->inboxTab = std::nullopt;
    select({"From Bo"});
    model->moveSendersToTab(MailCategory::updates);
    // A single sender is named by address in place of a count.
    EXPECT_EQ(model->status.get(), "Mail from bo@example.org goes to Updates");

    // Leaving To Reply keeps the selection, unlike moving senders to a tab, which empties it.
    select({"Mail 3"});
    model->dismissFromReplyLists();
    EXPECT_EQ(model->status.get(), "Removed from To Reply");
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 3"});
}

TEST_F(DraftLists, AnInlineReplyWaitsInTheOutboxWithAnOfferThatTakesItBack) {
    // The session is handed over to connect further down, so a reference is kept for filling the
    // server first. Folder and mail must be there before sync, and the row must be listed before
    // it can be selected.
    auto session = std::make_unique<FakeIMAPSession>();
    FakeIMAPSession& carolServer = *session;
    carolServer.addFolder({"INBOX", FolderRole::inbox, true}, 7);
    RemoteHeader header = mailHeader("c1", "Lunch?", 5, "dee@example.org");
    // With no sender name, the label of the undo offer has to fall back on the address.
    header.fromName = "";
    deliver(carolServer, "INBOX", header);
    connect(carol, std::move(session), 200, std::make_unique<FakeSMTPTransport>());
    sync(carol, "INBOX");
    model->selectedFolder = FolderRef::folder(carol, "INBOX");
    model->selectMessage(*model->messages->front().id);
    loop.runUntilIdle();

    EXPECT_EQ(reply("Yes, noon works."), true);
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Sending reply to dee@example.org");
    const std::vector<OutgoingRecord> queued = store->fetchOutgoing(carol);
    ASSERT_EQ(queued.size(), 1u);
    const OutgoingMessage message = OutgoingMessage::fromJsonPayload(queued[0].payload);
    // A result of 0 from rfind with position 0 means that the text starts with the reply; whatever
    // follows it, such as a quote, is not checked here.
    EXPECT_EQ(message.text.rfind("Yes, noon works.", 0), 0u);
    EXPECT_EQ(message.to.at(0).address, "dee@example.org");

    // Undoing takes the message out of the outbox and keeps its content as a draft, whose id is
    // put in draftToOpen. Both halves are checked, since dropping the record alone would lose what
    // was written.
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Sending cancelled");
    EXPECT_TRUE(store->fetchOutgoing(carol).empty());
    ASSERT_TRUE(model->draftToOpen->has_value());
    EXPECT_TRUE(store->fetchDraft(*model->draftToOpen.get()).has_value());

    // Without a connected account nothing is sent.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.erase(carol); });
    // The expected value is false and not empty: the reply must finish and report that nothing was
    // queued, not wait for a connection.
    EXPECT_EQ(reply("Again"), false);
}

TEST_F(DraftLists, AnInlineReplyToAnHTMLOnlyMessageQuotesItsText) {
    auto session = std::make_unique<FakeIMAPSession>();
    FakeIMAPSession& carolServer = *session;
    carolServer.addFolder({"INBOX", FolderRole::inbox, true}, 7);
    const RemoteHeader header = mailHeader("h1", "Our new menu", 5, "dee@example.org");
    // The mail has an HTML part and an inline image but no plain text part, so the quoted text can
    // come from nowhere but the HTML.
    deliver(carolServer, "INBOX", header,
            rawMail("From: Dee <dee@example.org>\r\nTo: carol@example.com\r\nSubject: Our new menu\r\n"
                    "Message-ID: <h1@example.org>\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
                    "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                    "<html><body><p>Soup <b>every</b> Friday.</p><img src=\"cid:logo\"></body></html>\r\n"
                    "--rel\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--rel--\r\n"));
    connect(carol, std::move(session), 200, std::make_unique<FakeSMTPTransport>());
    sync(carol, "INBOX");
    model->selectedFolder = FolderRef::folder(carol, "INBOX");
    model->selectMessage(*model->messages->front().id);
    loop.runUntilIdle();

    EXPECT_EQ(reply("Count me in."), true);
    const std::vector<OutgoingRecord> queued = store->fetchOutgoing(carol);
    ASSERT_EQ(queued.size(), 1u);
    const std::string text = OutgoingMessage::fromJsonPayload(queued[0].payload).text;
    // The bold tags vanish without breaking the line, the image adds nothing within the sentence,
    // and the line gets the "> " quote mark.
    EXPECT_NE(text.find("> Soup every Friday."), std::string::npos) << text;
}

} // namespace
} // namespace tolvex::test
