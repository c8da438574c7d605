// Gathering mail on this computer for a question.
#include "ai/gathering_set.h"
#include "ai/question_gathering.h"
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using Source = ChatPlan::Source;

// Two accounts in a temporary store. Tests fill it with save(), run a plan through gather(), then
// check the returned mails and the progress lines that gather() left in steps.
struct AskGatheringTest : ::testing::Test {
    MailboxFixture fixture;
    // Lines of the latest gather() call, each as "label: detail".
    std::vector<std::string> steps;

    void SetUp() override {
        fixture.addAccount("me@example.com");
        fixture.addAccount("two@example.com");
    }

    // A stored inbox message; `minutesAgo` negative: no date.
    StoredMessage save(const std::string& account, std::int64_t uid, const std::string& subject,
                       int minutesAgo, bool seen = true, const std::string& from = "ann@example.org",
                       bool flagged = false, std::optional<std::string> messageID = std::nullopt) {
        StoredMessage message;
        message.accountID = account;
        message.mailbox = "INBOX";
        message.uid = uid;
        message.messageID = messageID ? messageID : "<" + account + std::to_string(uid) + ">";
        message.subject = subject;
        message.fromName = "Ann";
        message.fromAddress = from;
        // A negative value leaves the date unset, which is how a test makes an undated message.
        if (minutesAgo >= 0) {
            message.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp()) -
                           std::chrono::minutes(minutesAgo);
        }
        message.snippet = "About " + subject;
        message.seen = seen;
        message.flagged = flagged;
        fixture.store->saveMessages({message});
        // Read back from the store, so the caller gets the message as stored. The row has to
        // exist, since the result is dereferenced unchecked.
        return *fixture.store->fetchMessageByUID(account, "INBOX", uid);
    }

    QuestionGathering gather(ChatPlan plan, bool onDevice = false,
                             std::vector<std::string> accounts = {"me@example.com", "two@example.com"}) {
        // Cleared for each run, so that steps can be compared with the lines of one plan alone.
        steps.clear();
        return fixture.model->gatherForQuestion(plan, accounts, *fixture.store, onDevice,
                                                [this](const std::string& label, const std::string& detail) {
                                                    steps.push_back(label + ": " + detail);
                                                });
    }

    // Keeps the order of the gathered mails, so comparing the list also checks their ranking.
    static std::vector<std::string> subjects(const QuestionGathering& gathering) {
        std::vector<std::string> list;
        for (const auto& [message, mail] : gathering.mails) {
            list.push_back(mail.mail.subject);
        }
        return list;
    }
};

TEST_F(AskGatheringTest, SourcesNotesStepsAndDuplicates) {
    save("me@example.com", 1, "Lunch?", 10, false);
    save("me@example.com", 2, "Report", 20, true, "bob@example.org", true);
    save("two@example.com", 3, "Other account", 30, false);
    // The same Message-ID twice in one account counts once.
    save("me@example.com", 4, "Copy", 40, false, "cy@example.org", false, "<dup>");
    save("me@example.com", 5, "Copy", 41, false, "cy@example.org", false, "<dup>");

    ChatPlan plan;
    // Mails come out by source first and by age within it: the three unread ones from newest to
    // oldest, then "Report", although it is newer than two of them.
    plan.sources = {Source::unread, Source::flagged, Source::recent, Source::waiting};
    const QuestionGathering all = gather(plan);
    EXPECT_EQ(subjects(all), (std::vector<std::string>{"Lunch?", "Other account", "Copy", "Report"}));
    EXPECT_EQ(all.gathered, 4u);
    // The newest-mail source finds this message too but adds no note of its own.
    EXPECT_EQ(all.mails[0].second.notes, std::vector<std::string>{"unread"});
    EXPECT_EQ(all.mails[3].second.notes, std::vector<std::string>{"flagged"});
    EXPECT_EQ(all.mails[0].second.mail.from, "Ann <ann@example.org>");
    // Four messages are unread, but the two copies share one Message-ID and count once, hence 3. A
    // source that finds nothing still reports its step.
    EXPECT_EQ(steps, (std::vector<std::string>{"Reading your unread mail: 3 conversations",
                                               "Going through flagged mail: 1 message",
                                               "Reading your newest mail: 4 conversations",
                                               "Checking who has not answered you: 0 conversations"}));

    // Scoped to one account, every source drops the others' mail, the flagged list too.
    const QuestionGathering scoped = gather(plan, false, {"two@example.com"});
    EXPECT_EQ(subjects(scoped), std::vector<std::string>{"Other account"});

    ChatPlan search = ChatPlan::searchOnly("nothing-like-this");
    EXPECT_TRUE(gather(search).mails.empty());
    EXPECT_EQ(steps, std::vector<std::string>{
                         "Searching this computer for \u201cnothing-like-this\u201d: 0 messages"});
}

// The plan names the unread source first, yet the reply check runs first and its mails lead.
TEST_F(AskGatheringTest, ToReplyGoesFirstAndCountsPeople) {
    save("me@example.com", 1, "Can you send the figures?", 10, false, "bob@example.org");
    save("me@example.com", 2, "Could you call me?", 20, true, "Bob@Example.org");
    save("me@example.com", 3, "Are you coming?", 30, true, "cy@example.org");
    ChatPlan plan;
    plan.sources = {Source::unread, Source::toReply};
    const QuestionGathering gathering = gather(plan);
    ASSERT_EQ(gathering.mails.size(), 3u);
    EXPECT_EQ(gathering.mails[0].first.subject, "Can you send the figures?");
    // Found by both sources, the message is listed once and collects both notes in the order the
    // sources ran.
    EXPECT_EQ(gathering.mails[0].second.notes, (std::vector<std::string>{"needs your reply", "unread"}));
    // Bob's two addresses differ in case alone and count as one person, so three mails make 2
    // people. Of the three, one is unread.
    EXPECT_EQ(steps, (std::vector<std::string>{"Checking what needs a reply: 2 people",
                                               "Reading your unread mail: 1 conversation"}));
}

// Any day limit also drops the undated message, because it cannot be shown to fall within the
// limit. With days at 0 there is no limit, and all four come back.
TEST_F(AskGatheringTest, DateLimits) {
    save("me@example.com", 1, "Now", 1);
    save("me@example.com", 2, "Three days", 3 * 24 * 60);
    save("me@example.com", 3, "Ten days", 10 * 24 * 60);
    save("me@example.com", 4, "Undated", -1);
    ChatPlan plan;
    plan.sources = {Source::recent};
    plan.days = 7;
    EXPECT_EQ(subjects(gather(plan)), (std::vector<std::string>{"Now", "Three days"}));
    plan.days = 1;
    EXPECT_EQ(subjects(gather(plan)), std::vector<std::string>{"Now"});
    plan.days = 0;
    EXPECT_EQ(gather(plan).mails.size(), 4u);
}

// Message n is n minutes old, so "Mail 1" is the newest. Number 3 looks like a sign-in code and
// must not be among the mails handed on.
TEST_F(AskGatheringTest, CapsAndSignInMail) {
    for (int index = 1; index <= 20; ++index) {
        save("me@example.com", index, index == 3 ? "Your verification code" : "Mail " + std::to_string(index),
             index);
    }
    ChatPlan plan;
    plan.sources = {Source::recent};
    const QuestionGathering remote = gather(plan);
    ASSERT_EQ(remote.mails.size(), 16u);
    // Counts what was found before the sign-in mail is left out and the list is cut to 16.
    EXPECT_EQ(remote.gathered, 20u);
    // With number 3 gone, later mails move up one place: index 2 holds "Mail 4", and index 15, the
    // last of the 16, holds "Mail 17".
    EXPECT_EQ(remote.mails[2].second.mail.subject, "Mail 4");
    EXPECT_EQ(remote.mails[15].second.mail.subject, "Mail 17");
    // The on-device cap is 6 where the remote one is 16.
    EXPECT_EQ(gather(plan, true).mails.size(), 6u);
}

TEST_F(AskGatheringTest, CountText) {
    EXPECT_EQ(AppModel::countText(1, "person", "people"), "1 person");
    EXPECT_EQ(AppModel::countText(0, "message", "messages"), "0 messages");
}

} // namespace
} // namespace tolvex::test
