// Sending now with undo, sending later, editing a scheduled message and the flush's report, on virtual
// time with a real store and syncer over scripted servers.
#include "app/compose_fixture.h"
#include "content/local_date_text.h"
#include "sync/session/send_failure.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using std::chrono::seconds;

// Unlike a draft that was uploaded, this one has no server folder or UID, so queueing it leaves no
// server copy to remove.
std::int64_t storeDraft(ComposeFixture& fixture, const std::string& email, const OutgoingMessage& message) {
    return *fixture.store->saveDraft(DraftRecord(std::nullopt, email, message.jsonPayload(), std::nullopt))
                .id;
}

// A sync of a folder shows up as a select call on the scripted server. Comparing counts before and
// after a step tells whether that step synced the folder.
std::vector<std::string> selects(const ComposeAccount& account, const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& call : account.imap->calls("select")) {
        if (call == "select " + folder) {
            found.push_back(call);
        }
    }
    return found;
}

TEST(ComposeModelSending, ASentMessageWaitsOutItsUndoWindowThenGoesOutAndSentIsSynced) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    const OutgoingMessage message = composed("me@example.com", "");
    const std::int64_t draftID = storeDraft(fixture, "me@example.com", message);

    // Sending moves the message from the drafts to the outgoing queue: the checks below find the
    // draft gone and one queued row, which is what an undo falls back on.
    ASSERT_TRUE(fixture.run(AppModel::sendDraft(fixture.model, draftID, message)));
    ASSERT_TRUE(fixture.model->undoOffer->has_value());
    const AppModel::UndoOffer offer = **fixture.model->undoOffer;
    EXPECT_EQ(offer.label, "Sending \"(no subject)\"");
    EXPECT_EQ(offer.target.kind, AppModel::UndoOffer::Target::Kind::send);
    EXPECT_EQ(offer.target.accountID, "me@example.com");
    EXPECT_EQ(offer.id.size(), 36u);
    EXPECT_FALSE(fixture.store->fetchDraft(draftID));
    EXPECT_TRUE(fixture.model->drafts->empty());
    // Within the undo window the message is not listed as scheduled.
    EXPECT_TRUE(fixture.model->scheduled->empty());
    ASSERT_EQ(fixture.store->fetchOutgoing("me@example.com").size(), 1u);

    // The window is ten seconds and the flush follows half a second later, so nothing has gone at
    // 10.4 and one message has at 10.6.
    fixture.advanceTo(10.4);
    EXPECT_EQ(account.smtp->callCount(), 0);
    fixture.advanceTo(10.6);
    ASSERT_EQ(account.smtp->callCount(), 1);
    EXPECT_EQ(account.smtp->sent()[0], message);
    EXPECT_EQ(fixture.model->status.get(), "Message sent");
    // Sent mail offers no undo any more.
    EXPECT_FALSE(fixture.model->undoOffer->has_value());
    EXPECT_TRUE(fixture.store->fetchOutgoing("me@example.com").empty());
    EXPECT_EQ(account.imap->folder("Sent").messages.size(), 1u);

    // The flush itself may already have opened Sent to file the copy, so the count is taken now
    // and only the increase is checked. The sync is due two seconds after the flush, at 12.5,
    // between the two times tested.
    const std::size_t before = selects(account, "Sent").size();
    fixture.advanceTo(12.4);
    EXPECT_EQ(selects(account, "Sent").size(), before);
    fixture.advanceTo(12.6);
    EXPECT_EQ(selects(account, "Sent").size(), before + 1);

    // The queued row is gone by now, so cancelling finds nothing to take back. It must say so and
    // must not open a draft, or the user could send the same message twice.
    fixture.run(AppModel::cancelSend(account.syncer, offer.target.send.outgoingID, fixture.model));
    EXPECT_EQ(fixture.model->status.get(), "Already sending, can't undo");
    EXPECT_FALSE(fixture.model->draftToOpen->has_value());
}

TEST(ComposeModelSending, TheOfferOfAMessageStillWaitingOutlivesTheSendOfAnEarlierOne) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    ASSERT_TRUE(fixture.run(
        AppModel::sendOutgoing(fixture.model, composed("me@example.com", "First"), "me@example.com")));
    // A later message, due in an hour, whose offer is the one shown.
    const OutgoingRecord later =
        fixture.store->enqueueOutgoing("me@example.com", composed("me@example.com", "Later").jsonPayload(),
                                       currentTimestamp() + std::chrono::hours(1), std::nullopt);
    // Starts from the real offer for the first message and changes only its id and the outgoing id
    // it refers to. The offer shown then belongs to the later message.
    AppModel::UndoOffer offer = **fixture.model->undoOffer;
    offer.id = "later";
    offer.target.send.outgoingID = *later.id;
    fixture.model->undoOffer = offer;

    fixture.advanceTo(10.6);
    ASSERT_EQ(account.smtp->callCount(), 1);
    EXPECT_EQ(fixture.model->status.get(), "Message sent");
    // Once the first message is out, only an offer for that same message may be withdrawn.
    // Clearing whatever is shown would take away the undo of a message that is still waiting.
    ASSERT_TRUE(fixture.model->undoOffer->has_value());
    EXPECT_EQ(fixture.model->undoOffer.get()->id, "later");
}

TEST(ComposeModelSending, UndoWithinTheWindowOpensTheMessageAsANewDraftAndSendsNothing) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    const OutgoingMessage message = composed("me@example.com", "Second thoughts");
    ASSERT_TRUE(fixture.run(AppModel::sendOutgoing(fixture.model, message, "me@example.com")));
    // Taken before the cancellation, since the offer itself may be gone afterwards.
    const SendTicket ticket = fixture.model->undoOffer.get()->target.send;
    EXPECT_EQ(fixture.model->undoOffer.get()->label, "Sending \"Second thoughts\"");

    fixture.advanceTo(5);
    fixture.run(AppModel::cancelSend(account.syncer, ticket.outgoingID, fixture.model));
    EXPECT_EQ(fixture.model->status.get(), "Sending cancelled");
    ASSERT_TRUE(fixture.model->draftToOpen->has_value());
    const std::int64_t reopened = **fixture.model->draftToOpen;
    // The message must come back complete, so the whole value is compared and not just its
    // subject.
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(fixture.store->fetchDraft(reopened)->payload), message);
    const std::vector<AppModel::DraftSummary> listed = {
        {reopened, "me@example.com", "Second thoughts", std::nullopt}};
    EXPECT_EQ(fixture.model->drafts.get(), listed);

    // Well past the flush that was planned for the message, which must find nothing to send.
    fixture.advanceTo(60);
    EXPECT_EQ(account.smtp->callCount(), 0);

    // Not connected: nothing, and nothing to say.
    EXPECT_FALSE(fixture.run(AppModel::sendOutgoing(fixture.model, message, "other@example.com")));
    EXPECT_FALSE(fixture.model->lastError->has_value());
}

TEST(ComposeModelSending, ARefusedSendKeepsTheDraftAndSaysWhy) {
    struct Case {
        const char* name;
        bool withSMTP;
        bool connected;
        bool schedule;
        std::vector<std::string> to;
        std::string error;
        std::string status;
    };
    // The refusals fall into two groups. A missing recipient or outgoing server is an error and
    // sets the status to "Error". A missing connection passes by itself, so the status stays
    // "Ready" and the text promises that the message is kept as a draft.
    const std::vector<Case> cases = {
        {"no recipients", true, true, false, {}, "Add at least one recipient.", "Error"},
        {"no outgoing server",
         false,
         true,
         false,
         {"ann@example.org"},
         "This account has no outgoing (SMTP) server set up.",
         "Error"},
        {"not connected, send",
         true,
         false,
         false,
         {"ann@example.org"},
         "me@example.com is not connected, so this cannot be sent yet. It is saved as a draft.",
         "Ready"},
        {"not connected, schedule",
         true,
         false,
         true,
         {"ann@example.org"},
         "me@example.com is not connected, so this cannot be scheduled yet. It is saved as a draft.",
         "Ready"},
    };
    for (const Case& testCase : cases) {
        ComposeFixture fixture;
        const AccountConfig config = ComposeFixture::account("me@example.com", testCase.withSMTP);
        if (testCase.connected) {
            fixture.connect(config);
        } else {
            fixture.configure(config);
        }
        // A known starting value makes it visible which refusals change the status.
        fixture.model->status = "Ready";
        // The stored draft says "Before" and the message handed over says "After", so the payload
        // shows whether the edit was saved.
        const std::int64_t draftID =
            storeDraft(fixture, "me@example.com", composed("me@example.com", "Before"));
        const OutgoingMessage edited = composed("me@example.com", "After", testCase.to);
        const bool queued =
            testCase.schedule
                ? fixture.run(AppModel::scheduleSend(fixture.model, draftID, edited, fixture.model->now()))
                : fixture.run(AppModel::sendDraft(fixture.model, draftID, edited));
        EXPECT_FALSE(queued) << testCase.name;
        EXPECT_EQ(fixture.model->lastError.get(), testCase.error) << testCase.name;
        EXPECT_EQ(fixture.model->status.get(), testCase.status) << testCase.name;
        EXPECT_FALSE(fixture.model->undoOffer->has_value()) << testCase.name;
        ASSERT_TRUE(fixture.store->fetchDraft(draftID)) << testCase.name;
        EXPECT_TRUE(fixture.store->fetchOutgoing("me@example.com").empty()) << testCase.name;
        // For an account that is not connected the error says the message is saved as a draft, so
        // the edited version must really be in the store. For the other cases only the draft's
        // survival is checked.
        if (!testCase.connected) {
            EXPECT_EQ(OutgoingMessage::fromJsonPayload(fixture.store->fetchDraft(draftID)->payload), edited)
                << testCase.name;
        }
    }

    ComposeFixture fixture;
    fixture.connect(ComposeFixture::account("me@example.com"));
    // No draft has this id in a fresh store. Sending it fails without an error text, like saving a
    // draft that was deleted.
    EXPECT_FALSE(fixture.run(AppModel::sendDraft(fixture.model, 99, composed("me@example.com", "Gone"))));
    EXPECT_FALSE(fixture.model->lastError->has_value());
}

TEST(ComposeModelSending, AScheduledMessageWaitsAtLeastTheUndoWindowAndCanBeTakenBack) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    const OutgoingMessage soon = composed("me@example.com", "Soon");
    // Taken before the call, so the moment of queueing lies between this and the clock reading
    // further down. The due time must then lie ten seconds after some point in that span.
    const Timestamp queuedAt = currentTimestamp();
    // Five seconds is less than the undo window, so the due time has to be moved out to ten. The
    // status still shows the date that was asked for.
    const Timestamp date = fixture.model->now() + seconds(5);
    ASSERT_TRUE(fixture.run(
        AppModel::scheduleSend(fixture.model, storeDraft(fixture, "me@example.com", soon), soon, date)));
    EXPECT_EQ(fixture.model->status.get(),
              "Will send " + LocalDateText::abbreviated(std::chrono::time_point_cast<seconds>(date)) +
                  " while Tolvex Mail is open");
    EXPECT_FALSE(fixture.model->undoOffer->has_value());
    const OutgoingRecord row = fixture.store->fetchOutgoing("me@example.com").front();
    // The millisecond of slack allows for a stored time that is less precise than the clock.
    EXPECT_GE(row.notBefore, queuedAt + seconds(10) - std::chrono::milliseconds(1));
    EXPECT_LE(row.notBefore, currentTimestamp() + seconds(10));
    // Too close to be listed, and no flush of its own.
    EXPECT_TRUE(fixture.model->scheduled->empty());
    // Scheduling does not start a flush by itself and the minute flush is not running in this
    // test, so the message stays queued although it fell due long before.
    fixture.advanceTo(30);
    EXPECT_EQ(account.smtp->callCount(), 0);

    const OutgoingMessage later = composed("me@example.com", "Later");
    // Two minutes ahead is far enough for the message to be listed, unlike the first one.
    ASSERT_TRUE(
        fixture.run(AppModel::scheduleSend(fixture.model, storeDraft(fixture, "me@example.com", later), later,
                                           fixture.model->now() + std::chrono::minutes(2))));
    ASSERT_EQ(fixture.model->scheduled->size(), 1u);
    const AppModel::ScheduledSummary summary = fixture.model->scheduled->front();
    EXPECT_EQ(summary.subject, "Later");
    EXPECT_EQ(summary.to, "ann@example.org");
    EXPECT_FALSE(summary.retryReason);

    // Editing takes the message out of the queue and turns it back into a draft. The one draft
    // counted below is this one, since queueing had removed the drafts of both messages.
    fixture.model->editScheduled(summary);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(fixture.model->draftToOpen->has_value());
    EXPECT_EQ(
        OutgoingMessage::fromJsonPayload(fixture.store->fetchDraft(**fixture.model->draftToOpen)->payload),
        later);
    EXPECT_TRUE(fixture.model->scheduled->empty());
    EXPECT_EQ(fixture.model->drafts->size(), 1u);

    // Cleared so that the second attempt can be seen to open nothing. The summary is now out of
    // date, as its row has left the queue, and the model answers that the message is already being
    // sent.
    fixture.model->draftToOpen = std::nullopt;
    fixture.model->editScheduled(summary);
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "That message is already being sent");
    EXPECT_FALSE(fixture.model->draftToOpen->has_value());
}

TEST(ComposeModelSending, AScheduledMessageFallingDueWhileOpenGoesOutWithTheMinuteFlush) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    // Starts the account's repeating minute task, which also flushes messages that have fallen
    // due. Without it the message would stay in the queue, as in the test above.
    fixture.model->startSnoozeReturn(fixture.model->runtimes->at("me@example.com"));
    const OutgoingMessage later = composed("me@example.com", "Seeds");
    ASSERT_TRUE(
        fixture.run(AppModel::scheduleSend(fixture.model, storeDraft(fixture, "me@example.com", later), later,
                                           fixture.model->now() + std::chrono::hours(4))));
    ASSERT_EQ(fixture.model->scheduled->size(), 1u);

    // The wall clock jumps to 90 s before the message is due; the loop's waits keep their pace.
    fixture.clockShift = 4 * 3600 - 90;
    fixture.advanceTo(61);
    EXPECT_EQ(account.smtp->callCount(), 0);
    fixture.advanceTo(121);
    ASSERT_EQ(account.smtp->callCount(), 1);
    EXPECT_EQ(account.smtp->sent()[0], later);
    EXPECT_EQ(fixture.model->status.get(), "Message sent");
    EXPECT_TRUE(fixture.model->scheduled->empty());
}

TEST(ComposeModelSending, ARetryIsReportedWithItsWaitAndFlushedOneSecondAfterIt) {
    struct Case {
        int attemptsBefore;
        // How far the wall clock moves while the message is being tried.
        int clockMove;
        std::string waitText;
        double nextFlush;
    };
    // The wait shown is what remains after the attempt itself. One earlier failure gives 60 s,
    // less the 15 that passed: "45 s". Three give 240 s, less 90, which is 150 s and is shown as
    // "3 min". With none, 30 s less 30 leaves nothing, so the least wait of "1 s" is shown. The
    // next flush comes one second after the wait: 46, 151 and 2.
    const std::vector<Case> cases = {
        {1, 15, "45 s", 46},
        {3, 90, "3 min", 151},
        {0, 30, "1 s", 2},
    };
    for (const Case& testCase : cases) {
        ComposeFixture fixture;
        const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
        ASSERT_TRUE(fixture.run(
            AppModel::sendOutgoing(fixture.model, composed("me@example.com", ""), "me@example.com")));
        const std::int64_t id = *fixture.store->fetchOutgoing("me@example.com").front().id;
        // Each call adds a failed attempt and so lengthens the next wait. The due time is set to
        // the present, so the row is still ready for the first flush.
        for (int attempt = 0; attempt < testCase.attemptsBefore; ++attempt) {
            fixture.store->retryOutgoing(id, "busy", currentTimestamp());
        }
        account.smtp->failNext(SendFailure::retryable("421 Try again later."));
        // The clock jumps while the server is handling the message. A wait worked out from the
        // time before the attempt would come out too long.
        account.smtp->duringNext([&] { fixture.clockShift += testCase.clockMove; });

        fixture.advanceTo(10.6);
        ASSERT_EQ(account.smtp->callCount(), 1) << testCase.waitText;
        EXPECT_EQ(fixture.model->status.get(),
                  "Not sent yet: \"(no subject)\". 421 Try again later. Trying again in " +
                      testCase.waitText + ".");
        // A message waiting for a retry is listed with the server's reason, even when its wait is
        // short.
        ASSERT_EQ(fixture.model->scheduled->size(), 1u) << testCase.waitText;
        EXPECT_EQ(fixture.model->scheduled->front().retryReason, "421 Try again later.");

        // The first flush ran at 10.5, so the next flush is counted from there, with a tenth of a
        // second on either side.
        fixture.advanceTo(10.5 + testCase.nextFlush - 0.1);
        EXPECT_EQ(account.smtp->callCount(), 1) << testCase.waitText;
        fixture.advanceTo(10.5 + testCase.nextFlush + 0.1);
        EXPECT_EQ(account.smtp->callCount(), 2) << testCase.waitText;
        EXPECT_EQ(fixture.model->status.get(), "Message sent");
    }
}

TEST(ComposeModelSending, TheFlushNamesEveryReturnedDraftAndOnlyTheFirstRetry) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));
    for (const char* subject : {"One", "Two", "Refused", "Cut off"}) {
        ASSERT_TRUE(fixture.run(
            AppModel::sendOutgoing(fixture.model, composed("me@example.com", subject), "me@example.com")));
    }
    // A null entry stands for an attempt that succeeds. The two of them use up "One" and "Two", so
    // the failures that follow hit "Refused" and "Cut off".
    account.smtp->failNextWith(nullptr);
    account.smtp->failNextWith(nullptr);
    account.smtp->failNext(SendFailure::permanent("550 No such user"));
    account.smtp->failNext(SendFailure::unsafeToRetry("connection reset"));
    fixture.advanceTo(10.6);
    // All four are tried in the same flush; a message that fails does not hold up the ones after
    // it.
    EXPECT_EQ(account.smtp->callCount(), 4);
    EXPECT_EQ(fixture.model->status.get(), "2 messages sent");
    // Both returned drafts are named, with a blank line between them. A refusal is final. A
    // connection lost while sending leaves it open whether the message arrived, so it is not
    // retried, as that could deliver it twice, and the decision goes to the user.
    EXPECT_EQ(
        fixture.model->lastError.get(),
        "\"Refused\" is back in Drafts. The server refused this message: 550 No such user\n\n"
        "\"Cut off\" is back in Drafts. The connection failed while sending, so this message may have been "
        "sent. Check your Sent folder before sending it again. (connection reset)");
    EXPECT_TRUE(fixture.model->scheduled->empty());
    EXPECT_EQ(fixture.model->drafts->size(), 2u);

    // Two retries: only the first is reported; a flush that sent nothing syncs no Sent folder.
    for (const char* subject : {"First", "Second"}) {
        // Queued at about 10.6, so these are due at 20.6 and flushed half a second later, before
        // the clock reaches 21.5.
        ASSERT_TRUE(fixture.run(
            AppModel::sendOutgoing(fixture.model, composed("me@example.com", subject), "me@example.com")));
    }
    account.smtp->failNext(SendFailure::retryable("451 Busy"));
    account.smtp->failNext(SendFailure::retryable("452 Full"));
    fixture.advanceTo(21.5);
    const std::size_t before = selects(account, "Sent").size();
    // Both messages failed and both are listed below, but the status has room for one, so the
    // first is reported.
    EXPECT_EQ(fixture.model->status.get(), "Not sent yet: \"First\". 451 Busy Trying again in 30 s.");
    EXPECT_EQ(fixture.model->scheduled->size(), 2u);
    // A sync of Sent would follow a successful flush by two seconds, at about 23.1, so by 25 it
    // would have shown up. The retries, 30 seconds away, have not run yet.
    fixture.advanceTo(25);
    EXPECT_EQ(selects(account, "Sent").size(), before);
}

} // namespace
} // namespace tolvex::test
