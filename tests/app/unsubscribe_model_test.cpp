/*
 * Checks which way the model takes to leave a mailing list: a queued mail, a page in the browser
 * or a one-click request. A test opens a mail with a chosen List-Unsubscribe header, calls
 * unsubscribe, runs the loop, and reads the outbox, the status, the opened URLs and the network
 * events. The fixture's model is replaced at the start by one whose name lookup stays local.
 * Opening a mail also resets the status, the error and the undo offer, so what is read later comes
 * from unsubscribing.
 */
#include "app/open_message_fixture.h"
#include "sync/fake_smtp_transport.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

class UnsubscribeModel : public ::testing::Test, public OpenMessageFixture {
protected:
    UnsubscribeModel() {
        AppModel::Environment made = environment();
        // Every name leads into this computer, so no one-click request ever leaves it.
        made.unsubscribeAddresses = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
        model = AppModel::make(std::move(made));
        // The new model works on the fixture's store, so delivered mail, the outbox and the ledger
        // are the same for both the helpers and the model.
        model->store = store;
        model->ledger = std::make_shared<NetworkLedger>(store);
        addAccount("me@example.com", std::make_unique<FakeSMTPTransport>());
    }

    void openListMail(const std::string& listUnsubscribe, bool oneClick = false) {
        RemoteHeader header =
            mailHeader("list-" + std::to_string(++delivered), "This week", 3, "news@list.example");
        header.fromName = "News Weekly";
        header.listUnsubscribe = listUnsubscribe;
        header.listUnsubscribePost = oneClick;
        openMessage(deliver("me@example.com", "INBOX", header));
        // "Ready" serves as a mark: a test that still finds it knows that unsubscribing reported
        // nothing.
        model->status = std::string("Ready");
        model->lastError = std::nullopt;
        model->undoOffer = std::nullopt;
    }

    std::vector<NetworkEvent> events(const std::string& kind) {
        std::vector<NetworkEvent> found;
        for (const NetworkEvent& event : store->fetchNetworkEvents(50)) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }

    int delivered = 0;
};

TEST_F(UnsubscribeModel, AMailtoEntryQueuesOneMailHeldForUndo) {
    struct Case {
        std::string header;
        std::string subject;
        std::string text;
    };
    const std::string longSubject(250, 'x');
    // Without the one-click flag the mail address wins over the web address. A missing subject
    // becomes "unsubscribe", "%20" is decoded to a space, and a subject of 250 characters is cut
    // to 200.
    const std::vector<Case> cases = {
        {"<mailto:leave@list.example>, <https://list.example/u>", "unsubscribe", ""},
        {"<mailto:leave@list.example?subject=stop%20please&body=Remove%20me>", "stop please", "Remove me"},
        {"<mailto:leave@list.example?subject=" + longSubject + ">", std::string(200, 'x'), ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.header);
        openListMail(item.header);
        model->unsubscribe();
        // Running until idle does not move the loop's time, so the mail is still held in the
        // outbox and can be inspected.
        loop.runUntilIdle();
        const std::vector<OutgoingMessage> queued = outbox("me@example.com");
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].to,
                  std::vector<MailAddress>{MailAddress::make(std::nullopt, "leave@list.example")});
        EXPECT_EQ(queued[0].from, MailAddress::make("Me", "me@example.com"));
        EXPECT_EQ(queued[0].subject, item.subject);
        EXPECT_EQ(queued[0].text, item.text);
        EXPECT_EQ(model->status.get(), "Unsubscribing from News Weekly");
        ASSERT_TRUE(model->undoOffer->has_value());
        EXPECT_EQ(model->undoOffer.get()->label, "Sending unsubscribe email to leave@list.example");
        EXPECT_EQ(model->undoOffer.get()->target.kind, AppModel::UndoOffer::Target::Kind::send);
        // Undoing also empties the outbox for the next case; otherwise its count of one would not
        // hold.
        model->undo();
        loop.runUntilIdle();
        EXPECT_TRUE(outbox("me@example.com").empty());
    }
    EXPECT_TRUE(desktop->openedURLs.empty());
}

TEST_F(UnsubscribeModel, SeveralAddressesOrHiddenHeadersSendNothing) {
    struct Case {
        std::string header;
        std::string error;
    };
    const std::string several = "The list's unsubscribe address names more than one recipient, so no "
                                "unsubscribe mail was sent.";
    const std::string hidden =
        "The list's unsubscribe address hides extra mail headers, so no unsubscribe mail was sent.";
    // The escapes count as what they decode to: "%2C" is a comma that separates two recipients,
    // just as the plain semicolon does, and "%0D%0A" is a line break that would start a new
    // header. The break is caught both in the subject and in the address itself.
    const std::vector<Case> cases = {
        {"<mailto:a@list.example%2Cb@other.example>", several},
        {"<mailto:a@list.example;b@other.example>", several},
        {"<mailto:a@list.example?subject=hi%0D%0ABcc:%20victim@other.example>", hidden},
        {"<mailto:a@list.example%0D%0ABcc:victim@other.example>", hidden},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.header);
        openListMail(item.header);
        model->unsubscribe();
        loop.runUntilIdle();
        EXPECT_TRUE(outbox("me@example.com").empty());
        EXPECT_EQ(model->lastError.get(), item.error);
        EXPECT_EQ(model->status.get(), "Error");
        // Nothing was queued, so there is nothing to undo.
        EXPECT_FALSE(model->undoOffer->has_value());
    }
}

TEST_F(UnsubscribeModel, WebPagesOpenInTheBrowserAndOneClickRefusesPrivateNetworks) {
    // Only an http entry, or a mailto without "@" before an https entry: the page opens.
    openListMail("<http://list.example/leave?id=7>");
    model->unsubscribe();
    openListMail("<mailto:nobody>, <https://list.example/u>");
    model->unsubscribe();
    loop.runUntilIdle();
    // Both pages open, in the order asked for. In the second header the mail entry has no "@", so
    // the web address after it is used.
    EXPECT_EQ(desktop->openedURLs,
              (std::vector<std::string>{"http://list.example/leave?id=7", "https://list.example/u"}));
    const std::vector<NetworkEvent> browser = events("browser");
    ASSERT_EQ(browser.size(), 2u);
    for (const NetworkEvent& event : browser) {
        EXPECT_EQ(event.host, "list.example");
        EXPECT_EQ(event.detail, "Unsubscribe page for News Weekly");
        // Opening a page is recorded with its host and purpose but is not tied to an account.
        EXPECT_FALSE(event.accountID.has_value());
    }
    EXPECT_EQ(model->status.get(), "Ready");
    EXPECT_TRUE(outbox("me@example.com").empty());

    // With the one-click flag: a request, never a mail; here refused before it leaves.
    openListMail("<mailto:leave@list.example>, <https://list.example/u>", true);
    model->unsubscribe();
    // The mark set by openListMail is replaced once the model reports something, which ends the
    // wait.
    loop.runUntil([&] { return model->status.get() != "Ready"; });
    EXPECT_EQ(model->lastError.get(), "This unsubscribe address points at a private network.");
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(outbox("me@example.com").empty());
    // The name resolves to this computer and is refused before a request is made, so the ledger
    // has no row for one.
    EXPECT_TRUE(events("unsubscribe").empty());

    // A browser only ever gets web and mail addresses.
    EXPECT_FALSE(model->openInBrowser("file:///etc/passwd", "x"));
    EXPECT_FALSE(model->openInBrowser("javascript:alert(1)", "x"));
    // Still the two pages from above: a refused address returns false and is not handed to the
    // desktop.
    EXPECT_EQ(desktop->openedURLs.size(), 2u);
}

TEST_F(UnsubscribeModel, ByMailNeedsAConnectedAccount) {
    openListMail("<mailto:leave@list.example>");
    // Taken away after the mail is open, so only the connection is missing. The model then stays
    // silent: no queued mail, and the status keeps its mark.
    model->runtimes = AppModel::Runtimes();
    model->unsubscribe();
    loop.runUntilIdle();
    EXPECT_TRUE(outbox("me@example.com").empty());
    EXPECT_EQ(model->status.get(), "Ready");
}

} // namespace
} // namespace tolvex::test
