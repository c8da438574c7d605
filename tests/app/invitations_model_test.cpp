/*
 * Opens a delivered message, gives the model a parsed calendar invitation and checks what comes of
 * answering it or opening it as a file. An answer becomes a mail in the store's outbox together
 * with an undo offer, and undoing removes that mail again. Each answer and undo is followed by a
 * run of the loop until idle, because the results are read back only after the queued work has
 * finished. The failing paths check that nothing is queued and where the error is shown.
 */
#include "app/open_message_fixture.h"
#include "app/temporary_attachments.h"
#include "sync/fake_smtp_transport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvex::test {
namespace {

// Leaving out the organizer gives an invitation that still parses but names nobody to send an
// answer to. The UID is the key under which the model remembers the answer.
std::string invitation(const std::string& attendee, bool withOrganizer = true) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:sync-42@example.org\r\n"
           "SUMMARY:Team sync\r\nDTSTART:20270105T100000Z\r\nDTEND:20270105T110000Z\r\n" +
           std::string(withOrganizer ? "ORGANIZER;CN=Olga:mailto:olga@example.org\r\n" : "") +
           "ATTENDEE;CN=Someone:mailto:" + attendee + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class InvitationsModel : public ::testing::Test, public OpenMessageFixture {
protected:
    // Opens a message of the account carrying the invitation.
    void openInvitation(const std::string& email, const std::string& calendar) {
        // The counter keeps the message ids apart, "invite-1", "invite-2" and so on, since a test
        // delivers several invitations to the same account.
        const std::int64_t row = deliver(
            email, "INBOX", mailHeader("invite-" + std::to_string(++delivered), "Invitation: Team sync", 5));
        openMessage(row);
        const std::vector<std::uint8_t> bytes(calendar.begin(), calendar.end());
        // The calendar goes straight into the model after the message is open, so the delivered
        // mail itself needs no calendar part.
        model->invite = CalendarInvite::parse(bytes);
        // A failed assertion here leaves this helper only; the calling test carries on.
        ASSERT_TRUE(model->invite->has_value());
    }

    // The last test checks that the invitation file is written below this directory.
    PrivateRuntimeDir runtime;
    int delivered = 0;
};

TEST_F(InvitationsModel, TheAnswerGoesFromTheInvitedAddressAndCanBeTakenBack) {
    struct Case {
        std::string attendee;
        CalendarInvite::Answer answer;
        std::string from;
        std::string label;
    };
    // The first attendee matches the alias except for case, so the answer goes out from the alias
    // as the account spells it. The second is none of the account's addresses, and the answer
    // falls back on the account address.
    const std::vector<Case> cases = {
        {"Me@Alias.Example", CalendarInvite::Answer::tentative, "me@alias.example",
         "Tentatively accepted: Team sync"},
        {"stranger@example.org", CalendarInvite::Answer::accepted, "me@example.com", "Accepted: Team sync"},
    };
    addAccount("me@example.com", std::make_unique<FakeSMTPTransport>(),
               {MailAddress::make("Me Alias", "me@alias.example")});
    for (const Case& item : cases) {
        SCOPED_TRACE(item.attendee);
        openInvitation("me@example.com", invitation(item.attendee));
        const Timestamp before = currentTimestamp();
        model->answerInvite(item.answer);
        loop.runUntilIdle();

        const std::vector<OutgoingRecord> queued = store->fetchOutgoing("me@example.com");
        ASSERT_EQ(queued.size(), 1u);
        // The time is read before answering, so slowness in between cannot make the check fail.
        // The mail has to be held back for at least 9.99 seconds, which leaves time to undo.
        EXPECT_GE(queued[0].notBefore, before + std::chrono::milliseconds(9990));
        const OutgoingMessage reply = OutgoingMessage::fromJsonPayload(queued[0].payload);
        EXPECT_EQ(reply.from.address, item.from);
        ASSERT_EQ(reply.to.size(), 1u);
        EXPECT_EQ(reply.to[0].address, "olga@example.org");
        EXPECT_EQ(reply.subject, item.label);
        EXPECT_EQ(model->inviteAnswers->at("sync-42@example.org"), item.answer);

        ASSERT_TRUE(model->undoOffer->has_value());
        const AppModel::UndoOffer offer = *model->undoOffer.get();
        EXPECT_EQ(offer.label, item.label);
        EXPECT_EQ(offer.target.kind, AppModel::UndoOffer::Target::Kind::send);
        // The offer carries the id of the queued record and its account, which ties the undo to
        // this very mail.
        EXPECT_EQ(offer.target.send.outgoingID, *queued[0].id);
        EXPECT_EQ(offer.target.accountID, "me@example.com");

        model->undo();
        loop.runUntilIdle();
        // An empty outbox matters to the next round too, as it again expects exactly one queued
        // record.
        EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());
    }
    // The account address is named with the display name.
    openInvitation("me@example.com", invitation("nobody@example.org"));
    // The last undo emptied the outbox, so the one mail found there is this refusal.
    model->answerInvite(CalendarInvite::Answer::declined);
    loop.runUntilIdle();
    ASSERT_EQ(outbox("me@example.com").size(), 1u);
    EXPECT_EQ(outbox("me@example.com")[0].from.name, "Me");
}

TEST_F(InvitationsModel, WithoutOrganizerOrConnectionNothingIsQueued) {
    addAccount("me@example.com", std::make_unique<FakeSMTPTransport>());
    openInvitation("me@example.com", invitation("me@example.com", false));
    // A known status is set first to show that the missing organizer is reported through lastError
    // alone and leaves the status as it was.
    model->status = std::string("Ready");
    model->answerInvite(CalendarInvite::Answer::accepted);
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "This invitation names no organizer to answer.");
    EXPECT_EQ(model->status.get(), "Ready");
    EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());

    openInvitation("me@example.com", invitation("me@example.com"));
    // Dropping the connections leaves the open message and its invitation in place, so the lack of
    // a connection is the one thing that stops this answer.
    model->runtimes = AppModel::Runtimes();
    model->answerInvite(CalendarInvite::Answer::accepted);
    loop.runUntilIdle();
    EXPECT_TRUE(store->fetchOutgoing("me@example.com").empty());
    EXPECT_FALSE(model->undoOffer->has_value());

    // Without an outgoing server the queueing fails with its reason.
    addAccount("bare@example.com");
    // This account is connected but was added without an outgoing transport, so it gets further
    // than the case above and fails while queueing.
    openInvitation("bare@example.com", invitation("bare@example.com"));
    model->answerInvite(CalendarInvite::Answer::accepted);
    loop.runUntilIdle();
    // Here the status does change, unlike with the missing organizer, and still no undo is offered
    // for a mail that was not queued.
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(model->lastError->has_value());
    EXPECT_FALSE(model->undoOffer->has_value());
}

TEST_F(InvitationsModel, TheInvitationFileOpensFromThePrivateFolder) {
    addAccount("me@example.com", std::make_unique<FakeSMTPTransport>());
    const std::string calendar = invitation("me@example.com");
    openInvitation("me@example.com", calendar);
    model->openInvitationFile();
    ASSERT_EQ(desktop->openedFiles.size(), 1u);
    const std::filesystem::path file = desktop->openedFiles[0];
    EXPECT_EQ(file.filename(), "invitation.ics");
    // The file sits in a folder of its own below the root, two levels down, so files of the same
    // name need not collide.
    EXPECT_EQ(file.parent_path().parent_path(), TemporaryAttachments::root());
    EXPECT_TRUE(file.string().starts_with(runtime.path().string()));
    // Binary mode keeps the CRLF line ends as they are, so the comparison holds the file to the
    // exact calendar text.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), calendar);

    // Without an invitation nothing further is opened: the count stays at the one file from
    // before.
    model->invite = std::nullopt;
    model->openInvitationFile();
    EXPECT_EQ(desktop->openedFiles.size(), 1u);
}

} // namespace
} // namespace tolvex::test
