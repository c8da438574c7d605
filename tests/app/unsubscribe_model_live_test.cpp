// Mail queued by the model without a compose window, through a real SMTP server (aiosmtpd), and the
// one-click unsubscribe request to a scripted list site; both on 127.0.0.1 and started by the test.
#include "app/open_message_fixture.h"
#include "net/site_stub.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

// A small iCalendar request with the CRLF line ends the format demands. The attendee is the test
// account, so the model has someone to answer for, and the organizer is the one to be answered.
std::string invitation() {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:review-7@example.org\r\n"
           "SUMMARY:Design review\r\nDTSTART:20270105T100000Z\r\nDTEND:20270105T110000Z\r\n"
           "ORGANIZER;CN=Olga:mailto:olga@example.org\r\nATTENDEE:mailto:me@example.com\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

// Two clocks matter here: the loop's time, which a test moves by hand, and the wall clock, which
// has to be waited for.
class MailHeldInTheOutbox : public ::testing::Test, public OpenMessageFixture {
protected:
    void SetUp() override {
        // The peer throws when its server cannot be started; that is reported as a missing peer
        // and not as a failure of the model.
        try {
            peer = std::make_unique<SMTPTestPeer>(SMTPTestPeer::Security::none, "PLAIN,LOGIN");
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("no SMTP test server: ") + error.what());
        }
        // The port is known only once the peer runs, so the account comes second.
        addAccount("me@example.com",
                   std::make_unique<LiveSMTPTransport>(
                       ServerEndpoint{"127.0.0.1", peer->port(), TransportSecurity::plainText}, "alice",
                       "secret-pw", model->ledger.get(), "me@example.com"));
    }

    void openMail(RemoteHeader header) {
        // The callers pass an empty name, so a counter gives each mail its own message ID: held-1,
        // held-2 and so on. The header is taken by value because it is changed here.
        header.messageID = "<held-" + std::to_string(++delivered) + "@example.org>";
        openMessage(deliver("me@example.com", "INBOX", header));
    }
    void answerInvitation() {
        openMail(mailHeader("", "Invitation: Design review", 4, "olga@example.org"));
        const std::string calendar = invitation();
        // The invitation is put into the model directly, after the mail it belongs to has been
        // opened.
        model->invite = CalendarInvite::parse(std::vector<std::uint8_t>(calendar.begin(), calendar.end()));
        model->answerInvite(CalendarInvite::Answer::accepted);
        loop.runUntilIdle();
    }
    void unsubscribeByMail() {
        RemoteHeader header = mailHeader("", "This week", 3, "news@list.example");
        header.fromName = "News Weekly";
        // Only a mail address is offered and the one-click flag stays off, so unsubscribing has to
        // queue a mail.
        header.listUnsubscribe = "<mailto:leave@list.example?subject=leave>";
        openMail(header);
        model->unsubscribe();
        loop.runUntilIdle();
    }
    // Waits on the wall clock until `span` after `start` has passed, then moves the loop's time on.
    void passUntil(std::chrono::steady_clock::time_point start, std::chrono::milliseconds span,
                   RunLoop::Duration virtualStep) {
        // Returns at once if the moment has already passed, so a slow machine does not wait twice.
        std::this_thread::sleep_until(start + span);
        loop.advance(virtualStep);
        loop.runUntilIdle();
    }

    std::unique_ptr<SMTPTestPeer> peer;
    int delivered = 0;
};

TEST_F(MailHeldInTheOutbox, AnInvitationReplyAndAnUnsubscribeMailGoOutAfterTheHold) {
    answerInvitation();
    unsubscribeByMail();
    // Both are queued by now: their holds end within 10 seconds of here, however long queueing took.
    const auto start = std::chrono::steady_clock::now();
    // The loop's time jumps by the whole hold while the wall clock has hardly moved, and still no
    // mail may leave.
    loop.advance(10s);
    loop.runUntilIdle();
    EXPECT_TRUE(peer->messages().empty());

    // Now both clocks stand at least 10.6 seconds after the start: the loop has made 10 s and 0.6
    // s, and the wall clock has really been waited for.
    passUntil(start, 10600ms, 600ms);
    const std::vector<ReceivedMessage> received = peer->messages();
    ASSERT_EQ(received.size(), 2u) << peer->log();
    // The mails arrive in the order in which they were queued, which the two indexes rely on.
    EXPECT_NE(received[0].raw.find("Accepted: Design review"), std::string::npos);
    EXPECT_NE(received[1].raw.find("Subject: leave"), std::string::npos);
    EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());
}

TEST_F(MailHeldInTheOutbox, NothingGoesOutWhenUndoneWithinTheHold) {
    const auto start = std::chrono::steady_clock::now();
    answerInvitation();
    // Each mail is taken back before the next is queued, so each undo has just one mail to act on.
    model->undo();
    loop.runUntilIdle();
    unsubscribeByMail();
    model->undo();
    loop.runUntilIdle();
    EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());

    // The loop has not been advanced before, so one step of 11 s covers the hold of 10 s. An empty
    // outbox alone would not show that no timer is left to send something.
    passUntil(start, 10600ms, 11s);
    EXPECT_TRUE(peer->messages().empty()) << peer->log();
}

class OneClickUnsubscribe : public ::testing::Test, public OpenMessageFixture {};

TEST_F(OneClickUnsubscribe, PostsExactlyOnceToTheList) {
    std::unique_ptr<SiteStub> site;
    try {
        site = std::make_unique<SiteStub>(std::vector<std::string>{"list.example.com"});
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("no list site stub: ") + error.what());
    }
    site->setAnswers({{"/u/42", {200, "You are unsubscribed."}}});
    // The model takes its environment when it is made, so the changes come first and the fixture's
    // model is then replaced. It keeps the same store, and the account is added last so that it
    // joins the new model.
    AppModel::Environment made = environment();
    made.unsubscribeHTTP = std::make_shared<LedgeredHTTP::Configuration>();
    // The stub shows a certificate of its own, which is accepted only because it is named as the
    // trust anchor here.
    made.unsubscribeHTTP->trustAnchorFile = site->certificate();
    made.unsubscribeHTTP->connectTo = {site->connectTo("list.example.com")};
    // The name must resolve to a public address, as one in a private network is refused. The
    // connection itself still goes to the local stub through connectTo.
    made.unsubscribeAddresses = [](const std::string&) { return std::vector<std::string>{"203.0.113.10"}; };
    model = AppModel::make(std::move(made));
    model->store = store;
    model->ledger = std::make_shared<NetworkLedger>(store);
    addAccount("me@example.com");

    RemoteHeader header = mailHeader("oneclick", "This week", 3, "news@list.example.com");
    header.fromName = "News Weekly";
    header.listUnsubscribe = "<mailto:leave@list.example.com>, <https://list.example.com/u/42>";
    // Both a mail and a web address are offered; this flag makes the model post to the web
    // address, and the outbox stays empty.
    header.listUnsubscribePost = true;
    openMessage(deliver("me@example.com", "INBOX", header));
    model->unsubscribe();
    // "Error" ends the wait too, so a failed request shows its message below and does not keep the
    // loop running.
    loop.runUntil(
        [&] { return model->status->starts_with("Unsubscribed") || model->status.get() == "Error"; });

    EXPECT_EQ(model->status.get(), "Unsubscribed from News Weekly") << model->lastError->value_or("");
    const std::vector<std::string> requests = site->requests();
    ASSERT_EQ(requests.size(), 1u);
    const nlohmann::json request = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/u/42");
    EXPECT_EQ(request["body"], "List-Unsubscribe=One-Click");
    EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());
    std::vector<NetworkEvent> rows;
    // The ledger can hold other kinds of events as well, so only the unsubscribe rows are counted.
    for (const NetworkEvent& event : store->fetchNetworkEvents(20)) {
        if (event.kind == "unsubscribe") {
            rows.push_back(event);
        }
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].accountID, "me@example.com");
}

} // namespace
} // namespace tolvex::test
