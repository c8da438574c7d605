/*
 * Follows a message through the outbox: enqueueSend stores a row that is not due until its undo
 * window ends, and flushOutbox claims due rows, hands them to the transport and then removes them,
 * sets a later time or turns them into drafts. cancelSend can take a row back only before that
 * claim, and recoverInterruptedSends deals with rows that were claimed but never finished. Time is
 * passed in, so windows and retry waits are tested without sleeping. The last two tests let two
 * senders share one database, where the claim alone keeps a message from going out twice.
 */
#include "sync/outbox_fixture.h"

#include "sync/session/send_failure.h"
#include "sync/sync_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

using std::chrono::seconds;

// Collects the lines that SyncTrace emits during a test. The list has a mutex because some tests
// flush from two threads, and trace() returns a copy made under that lock.
class OutboxTest : public OutboxFixture {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown has to remove it before the fixture object is
        // destroyed.
        SyncTrace::setSink([this](const std::string& line) {
            const std::lock_guard guard(traceMutex_);
            trace_.push_back(line);
        });
    }
    void TearDown() override { SyncTrace::setSink({}); }

    std::vector<std::string> trace() {
        const std::lock_guard guard(traceMutex_);
        return trace_;
    }

    std::mutex traceMutex_;
    std::vector<std::string> trace_;
};

TEST_F(OutboxTest, RetryableFailuresWaitThirtySixtyHundredTwentyTwoFortyThenReturnToDrafts) {
    const SendTicket ticket = syncer().enqueueSend(message("Report"));
    for (int i = 0; i < 5; ++i)
        smtp().failNext(SendFailure::retryable("421 busy"));

    Timestamp now = fixedNow();
    // Every round flushes exactly at the time the previous one set, which counts as due. Counted
    // from the first flush, the attempts fall at 0, 30, 90, 210 and 450 seconds.
    for (const int wait : {30, 60, 120, 240}) {
        const SendResult result = syncer().flushOutbox(now);
        const Timestamp next = now + seconds(wait);
        EXPECT_EQ(result.retrying, 1);
        ASSERT_EQ(result.retries, (std::vector<SendResult::Retry>{{"Report", "421 busy", next}}));
        const std::vector<OutgoingRecord> rows = store().fetchOutgoing(account);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, OutgoingRecord::State::queued);
        // The row goes back to queued with the new time and the error stored, so the wait does not
        // depend on anything held in memory.
        EXPECT_EQ(rows[0].notBefore, next);
        EXPECT_EQ(rows[0].lastError, "421 busy");
        // Not due a moment before the wait is over.
        EXPECT_EQ(syncer().flushOutbox(next - std::chrono::milliseconds(1)), SendResult{});
        now = next;
    }

    // The fifth failure uses up the attempts, so the message moves to drafts with the last error
    // in its note and leaves the outbox.
    const SendResult last = syncer().flushOutbox(now);
    const std::string note = "Could not send after 5 attempts: 421 busy";
    ASSERT_EQ(last.returnedToDrafts.size(), 1u);
    EXPECT_EQ(last.returnedToDrafts[0].subject, "Report");
    EXPECT_EQ(last.returnedToDrafts[0].note, note);
    EXPECT_EQ(last.retrying, 0);
    EXPECT_EQ(last.sent, 0);
    EXPECT_TRUE(store().fetchOutgoing(account).empty());
    const std::optional<AccountSyncer::LoadedDraft> draft =
        syncer().loadDraft(last.returnedToDrafts[0].draftID);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->message.subject, "Report");
    EXPECT_EQ(draft->note, note);
    // Five calls for five attempts: the flushes made a millisecond early never reached the
    // transport.
    EXPECT_EQ(smtp().callCount(), 5);
    EXPECT_EQ(trace(), (std::vector<std::string>{
                           "send failed (attempt 1): 421 busy", "send failed (attempt 2): 421 busy",
                           "send failed (attempt 3): 421 busy", "send failed (attempt 4): 421 busy",
                           "send failed (attempt 5): 421 busy"}));
    // The row is gone, so there is nothing left to cancel even though the caller still holds the
    // ticket.
    EXPECT_FALSE(syncer().cancelSend(ticket.outgoingID));
}

TEST_F(OutboxTest, FailuresThatMustNotBeRetriedBecomeDraftsAndAreSentOnce) {
    struct Case {
        std::exception_ptr error;
        std::string note;
    };
    // Three kinds of error with three notes: a refusal, which says the message was not accepted, a
    // failure that leaves delivery uncertain, and an exception of another type, which is treated
    // as possibly sent as well. None of them may lead to a second attempt.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(SendFailure::permanent("550 no such user")),
         "The server refused this message: 550 no such user"},
        {std::make_exception_ptr(SendFailure::unsafeToRetry("connection lost after the final dot")),
         "The connection failed while sending, so this message may have been sent. Check your Sent folder "
         "before sending it again. (connection lost after the final dot)"},
        {std::make_exception_ptr(std::runtime_error("disk on fire")),
         "Sending failed and may have partly succeeded: disk on fire"},
    };
    Timestamp now = fixedNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The transport counts calls across all cases, so each case checks the difference and not
        // the total.
        const int callsBefore = smtp().callCount();
        syncer().enqueueSend(message("Once"));
        // Takes an exception_ptr, so the transport can also throw something that is not a
        // SendFailure.
        smtp().failNextWith(c.error);
        const SendResult result = syncer().flushOutbox(now);
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(result.retrying, 0);
        ASSERT_EQ(result.returnedToDrafts.size(), 1u);
        EXPECT_EQ(result.returnedToDrafts[0].note, c.note);
        EXPECT_EQ(store().fetchDraft(result.returnedToDrafts[0].draftID)->note, c.note);
        EXPECT_TRUE(store().fetchOutgoing(account).empty());
        // Later flushes find nothing to send again.
        now += std::chrono::hours(1);
        EXPECT_EQ(syncer().flushOutbox(now), SendResult{});
        EXPECT_EQ(smtp().callCount(), callsBefore + 1);
    }
}

TEST_F(OutboxTest, DeliveredMessageLeavesTheOutboxIsFiledInSentAndRecordsRecipients) {
    // The archive folder is added first and the sent folder has an unusual name, so the copy lands
    // in the right place only if the folder is chosen by its role.
    addFolder("Archive", "archive");
    addFolder("Sent Items", "sent");
    OutgoingMessage mail = message("Hi");
    mail.cc = {MailAddress::make("Cy", "cy@example.org")};
    mail.bcc = {MailAddress::make(std::nullopt, "bee@example.org")};
    syncer().enqueueSend(mail);
    const SendResult result = syncer().flushOutbox(fixedNow());
    EXPECT_EQ(result.sent, 1);
    EXPECT_TRUE(result.sentCopyFailures.empty());
    // The transport gets the whole message, including cc and bcc.
    EXPECT_EQ(smtp().sent(), std::vector<OutgoingMessage>{mail});
    EXPECT_EQ(fake().calls("appendSent"), std::vector<std::string>{"appendSent Sent Items"});
    EXPECT_TRUE(store().fetchOutgoing(account).empty());
    EXPECT_FALSE(syncer().isSessionBusy());
    // The bcc address appears nowhere else in this test, so a suggestion for it shows that
    // delivery recorded hidden recipients too.
    const auto suggestions = store().suggestAddresses("bee", {}, 10);
    EXPECT_FALSE(suggestions.empty());
}

TEST_F(OutboxTest, SentCopyProblemsAreReportedAndTheMessageStillCountsAsSent) {
    // No folder has been added yet, so the message is delivered but there is nowhere to file the
    // copy.
    syncer().enqueueSend(message("No folder"));
    SendResult result = syncer().flushOutbox(fixedNow());
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.sentCopyFailures,
              std::vector<std::string>{"No Sent folder found, so no copy of \"No folder\" was saved."});

    addFolder("Sent", "sent");
    // The append fails after the SMTP server has taken the message. Sending it again would deliver
    // it twice, so the failure is only reported and the message still counts as sent.
    fake().failNext("appendSent", std::make_exception_ptr(std::runtime_error("quota exceeded")));
    syncer().enqueueSend(message("Full"));
    result = syncer().flushOutbox(fixedNow());
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.sentCopyFailures,
              std::vector<std::string>{"Sent, but saving a copy to Sent failed: quota exceeded"});
    EXPECT_FALSE(syncer().isSessionBusy());

    // A provider that files sent mail itself gets no copy from us.
    std::unique_ptr<AccountSyncer> selfFiling = makeSyncer(store_, true, false);
    selfFiling->enqueueSend(message("Quiet"));
    result = selfFiling->flushOutbox(fixedNow());
    EXPECT_EQ(result.sent, 1);
    EXPECT_TRUE(result.sentCopyFailures.empty());
    // makeSyncer has pointed fake_ at the new session, so this looks at the calls of selfFiling
    // alone. The store still has its Sent folder, so the missing append comes from the
    // saveSentCopy flag.
    EXPECT_TRUE(fake().calls("appendSent").empty());
}

TEST_F(OutboxTest, EnqueueChecksTransportBeforeRecipientsAndKeepsTheUndoWindow) {
    std::unique_ptr<AccountSyncer> noSMTP = makeSyncer(store_, false, true);
    OutgoingMessage nobody = message("Nobody");
    // Without recipients the message breaks both rules for noSMTP, so the error it gets shows
    // which check runs first.
    nobody.to.clear();
    try {
        noSMTP->enqueueSend(nobody);
        FAIL() << "queued without a transport";
    } catch (const AccountSyncer::SendError& error) {
        EXPECT_EQ(error.kind(), AccountSyncer::SendError::Kind::noSMTP);
        EXPECT_STREQ(error.what(), "This account has no outgoing (SMTP) server set up.");
    }
    try {
        syncer().enqueueSend(nobody);
        FAIL() << "queued without recipients";
    } catch (const AccountSyncer::SendError& error) {
        EXPECT_EQ(error.kind(), AccountSyncer::SendError::Kind::noRecipients);
        EXPECT_STREQ(error.what(), "Add at least one recipient.");
    }
    EXPECT_TRUE(store().fetchOutgoing(account).empty());

    // A bcc recipient alone is enough to queue a message.
    OutgoingMessage bccOnly = nobody;
    bccOnly.bcc = {MailAddress::make(std::nullopt, "hidden@example.org")};
    // The clock is read before and after queueing, since enqueueSend uses its own current time,
    // which must lie between the two.
    const Timestamp before = currentTimestamp();
    syncer().enqueueSend(bccOnly);
    // A requested time can lengthen the undo window but not shorten it. Two hours ago and three
    // seconds ahead are both raised to ten seconds from now, like the call without a time, while
    // sixty seconds ahead is kept.
    syncer().enqueueSend(bccOnly, std::nullopt, before - std::chrono::hours(2));
    syncer().enqueueSend(bccOnly, std::nullopt, before + seconds(3));
    syncer().enqueueSend(bccOnly, std::nullopt, before + seconds(60));
    const Timestamp after = currentTimestamp();
    const std::vector<OutgoingRecord> rows = store().fetchOutgoing(account);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The millisecond of slack allows for the store keeping times only to the millisecond.
        EXPECT_GE(rows[i].notBefore, before + seconds(10) - std::chrono::milliseconds(1)) << i;
        EXPECT_LE(rows[i].notBefore, after + seconds(10)) << i;
    }
    // Compared in whole seconds, so the digits that are lost in storing do not matter.
    EXPECT_EQ(std::chrono::floor<seconds>(rows[3].notBefore),
              std::chrono::floor<seconds>(before + seconds(60)));

    // Nothing is due within the window; a transport-less syncer leaves the queue alone.
    EXPECT_EQ(syncer().flushOutbox(before), SendResult{});
    // An hour ahead all four rows are due, so only the missing transport keeps them in the queue.
    EXPECT_EQ(noSMTP->flushOutbox(fixedNow()), SendResult{});
    EXPECT_EQ(store().fetchOutgoing(account).size(), 4u);
}

TEST_F(OutboxTest, UndoSendWorksOnlyUntilAFlushClaimsTheMessage) {
    const std::int64_t written = syncer().saveDraft(message("Draft"));
    const SendTicket ticket = syncer().enqueueSend(message("Draft"), written);
    // Queueing a message written as a draft removes that draft, so the text is not kept in two
    // places.
    EXPECT_FALSE(store().fetchDraft(written));
    const std::optional<std::int64_t> back = syncer().cancelSend(ticket.outgoingID);
    ASSERT_TRUE(back);
    // Undo saves the message as a new draft and does not bring back the old ID, so callers must go
    // on with the ID returned here.
    EXPECT_NE(*back, written);
    const DraftRecord draft = *store().fetchDraft(*back);
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(draft.payload).subject, "Draft");
    // Notes explain failed sends; a message taken back by choice has none.
    EXPECT_FALSE(draft.note);
    EXPECT_FALSE(draft.serverFolder);
    EXPECT_TRUE(store().fetchOutgoing(account).empty());

    const SendTicket claimed = syncer().enqueueSend(message("Too late"));
    // Starts at -1 so that an empty value afterwards proves the callback ran and the cancel was
    // refused.
    std::optional<std::int64_t> duringSend = -1;
    // Runs while the transport is delivering, when the flush has already claimed the row.
    smtp().duringNext([&] { duringSend = syncer().cancelSend(claimed.outgoingID); });
    const SendResult result = syncer().flushOutbox(fixedNow());
    EXPECT_FALSE(duringSend);
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(smtp().callCount(), 1);
}

TEST_F(OutboxTest, UnreadablePayloadBecomesAnUnlistedDraft) {
    const Bytes garbage = {'n', 'o', 't', ' ', 'j', 's', 'o', 'n'};
    // Writes to the store directly, because enqueueSend would only ever store a payload that can
    // be read back.
    store().enqueueOutgoing(account, garbage, currentTimestamp(), std::nullopt);
    // The result says nothing about the message, so the draft and its note have to be looked up in
    // the store.
    EXPECT_EQ(syncer().flushOutbox(fixedNow()), SendResult{});
    EXPECT_EQ(smtp().callCount(), 0);
    const std::vector<DraftRecord> drafts = store().fetchDrafts(account);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].note, "This message could not be read back from the outbox.");
    EXPECT_TRUE(store().fetchOutgoing(account).empty());
}

TEST_F(OutboxTest, RecoveryTurnsMessagesCaughtMidSendIntoDraftsWithoutSendingThem) {
    const std::string note =
        "Tolvex Mail quit while sending this message. It may have been sent: check your Sent folder before "
        "sending it again.";
    syncer().enqueueSend(message("In flight"));
    // This payload is not valid JSON, so recovery cannot read a subject from it and reports an
    // empty one.
    store().enqueueOutgoing(account, Bytes{'{', 'x'}, currentTimestamp(), std::nullopt);
    // A process that ended after claiming both.
    ASSERT_EQ(store().claimDueOutgoing(account, fixedNow()).size(), 2u);
    // Queued after the claim above, so it is still waiting and recovery must leave it alone.
    const SendTicket later = syncer().enqueueSend(message("Still queued"));

    const std::vector<SendResult::ReturnedDraft> returned = syncer().recoverInterruptedSends();
    ASSERT_EQ(returned.size(), 2u);
    std::vector<std::string> subjects;
    for (const SendResult::ReturnedDraft& entry : returned) {
        subjects.push_back(entry.subject);
        EXPECT_EQ(entry.note, note);
        EXPECT_EQ(store().fetchDraft(entry.draftID)->note, note);
    }
    // Sorted because the test does not depend on the order in which recovery returns them; the
    // empty subject comes first.
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"", "In flight"}));
    // The first recovery moved the rows out of the outbox, so running it again must not create the
    // drafts a second time.
    EXPECT_TRUE(syncer().recoverInterruptedSends().empty());

    // Only the message that was never claimed goes out.
    const SendResult result = syncer().flushOutbox(fixedNow() + std::chrono::hours(1));
    EXPECT_EQ(result.sent, 1);
    ASSERT_EQ(smtp().sent().size(), 1u);
    EXPECT_EQ(smtp().sent()[0].subject, "Still queued");
    EXPECT_FALSE(syncer().cancelSend(later.outgoingID));
}

TEST_F(OutboxTest, TwoStoreHandlesFlushingAtOnceSendEachMessageOnce) {
    for (int i = 0; i < 20; ++i)
        syncer().enqueueSend(message("Mail " + std::to_string(i)));
    // Saved now because makeSyncer below replaces smtp_ with the transport of the second syncer.
    FakeSMTPTransport* firstSMTP = smtp_;
    // A second handle on the same file, so the two syncers share no memory and can only coordinate
    // through the database.
    auto otherStore = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey());
    std::unique_ptr<AccountSyncer> other = makeSyncer(otherStore, true, false);
    FakeSMTPTransport* secondSMTP = smtp_;

    SendResult a, b;
    const Timestamp now = fixedNow();
    std::thread first([&] { a = syncer().flushOutbox(now); });
    std::thread second([&] { b = other->flushOutbox(now); });
    first.join();
    second.join();
    // How the twenty messages are split depends on timing; only the sum is fixed.
    EXPECT_EQ(a.sent + b.sent, 20);
    std::set<std::string> subjects;
    for (const FakeSMTPTransport* transport : {firstSMTP, secondSMTP})
        for (const OutgoingMessage& sent : transport->sent())
            EXPECT_TRUE(subjects.insert(sent.subject).second) << sent.subject << " sent twice";
    EXPECT_EQ(subjects.size(), 20u);
}

// One process keeps queueing and flushing while this one flushes the same account: every message goes
// out exactly once.
TEST(OutboxProcesses, TwoProcessesQueueingAndFlushingNeverSendAMessageTwice) {
    TempDir folder;
    const std::string database = (folder / "mail.sqlite").string();
    const std::string childLog = (folder / "child-sent.txt").string();
    // Queues and flushes fifteen messages as one sender and reports what its own transport
    // delivered. It opens its own store on each call, so parent and child never share a
    // connection.
    const auto run = [&](const std::string& who, std::vector<std::string>& sent) {
        auto store = std::make_shared<MailStore>(database, syncerTestKey());
        auto smtp = std::make_unique<FakeSMTPTransport>();
        FakeSMTPTransport* transport = smtp.get();
        AccountSyncer syncer("acct-1", store, std::make_unique<FakeIMAPSession>(),
                             MailHTMLPipeline::standard(), 200, std::move(smtp), false);
        // An hour ahead, so each message is due as soon as it is queued.
        const Timestamp later = currentTimestamp() + std::chrono::hours(1);
        for (int i = 0; i < 15; ++i) {
            syncer.enqueueSend(OutgoingMessage::make(MailAddress::make(std::nullopt, "me@example.org"),
                                                     {MailAddress::make(std::nullopt, "ann@example.org")}, {},
                                                     {}, who + " " + std::to_string(i), "Hi.", {},
                                                     std::nullopt, {}),
                               std::nullopt, 0.0);
            // Flushing after each message makes the two processes claim at the same time again and
            // again. A flush may also pick up rows the other one queued, so a sender can report
            // subjects that are not its own.
            syncer.flushOutbox(later);
        }
        syncer.flushOutbox(later);
        for (const OutgoingMessage& message : transport->sent())
            sent.push_back(message.subject);
    };

    // The store is first opened (and its schema made) before the second process starts.
    { MailStore prepared(database, syncerTestKey()); }
    // The store opened above is closed again before the fork, because an SQLite connection must
    // not be carried into a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stays 1 if anything throws, and the parent sees that as a failed exit status.
        int status = 1;
        try {
            std::vector<std::string> sent;
            run("child", sent);
            std::ofstream out(childLog);
            for (const std::string& subject : sent)
                out << subject << "\n";
            status = out ? 0 : 1;
        } catch (...) {
        }
        // Ends the child without returning into the test runner, which would otherwise go on with
        // the remaining tests in a second process. The log file is already closed here, since its
        // stream ended with the try block.
        _exit(status);
    }
    std::vector<std::string> sent;
    run("parent", sent);
    int status = 0;
    // The log may be read only after the child has ended, when it is complete.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Whatever the child queued last may still wait: send it here.
    std::vector<std::string> drained;
    // This run sends what is left over but also queues fifteen messages of its own.
    run("late", drained);
    sent.insert(sent.end(), drained.begin(), drained.end());
    std::ifstream in(childLog);
    for (std::string line; std::getline(in, line);)
        sent.push_back(line);

    std::map<std::string, int> times;
    for (const std::string& subject : sent)
        ++times[subject];
    // Three runs of fifteen, "parent", "child" and "late", give 45 different subjects. A lower
    // number means a message was lost, and a count above 1 below means one was sent twice.
    EXPECT_EQ(times.size(), 45u);
    for (const auto& [subject, count] : times)
        EXPECT_EQ(count, 1) << subject;
}

} // namespace
} // namespace tolvex::test
