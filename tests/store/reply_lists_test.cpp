/*
 * Tests the store's two conversation lists: threads whose newest message asks the user for an
 * answer, and threads where the user's own message has had none. The fixture saves folders with
 * their roles, the tests save messages linked by In-Reply-To, and the helpers reduce each list to
 * the uids of its latest messages, in list order. Times are counted from a fixed moment, so no
 * result depends on the clock. The last test compares a read that reuses earlier judgements with a
 * fresh one after a chain of writes.
 */
#include "store_test_support.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tolvex::test {
namespace {

// Ages and window starts derive from this value, so boundaries can be tested to the second.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kToReplyWindow = 14 * kDay;
// The oldest age the waiting list accepts. It is not handed to the store as a limit, so the
// store's own limit must equal it or the boundary test fails.
constexpr std::int64_t kHorizon = 30 * kDay;

const std::string kMe = "me@example.org";
const std::string kAlice = "alice@example.org";
// Has to read as a request, since most to-reply tests expect a message with this snippet to be
// listed.
const std::string kQuestion = "Could you look at the figures?";

// Builds a message of account "a" without saving it. A thread forms when inReplyTo names the
// messageID of another message. The category is left as makeMessage sets it, and tests that need
// another one change it before saving.
StoredMessage mail(const std::string& mailbox, std::int64_t uid, const std::string& messageID,
                   std::int64_t seconds, const std::string& from, const std::string& snippet,
                   std::optional<std::string> inReplyTo = std::nullopt) {
    StoredMessage message = makeMessage("a", mailbox, uid, messageID, at(seconds), std::move(inReplyTo));
    message.fromAddress = from;
    message.snippet = snippet;
    return message;
}

// Keeps the order of the list, so the comparisons check sorting as well as membership.
std::vector<std::int64_t> latestUIDs(const std::vector<Conversation>& conversations) {
    std::vector<std::int64_t> uids;
    for (const Conversation& conversation : conversations)
        uids.push_back(conversation.latest.uid);
    return uids;
}

// Each test starts with the same five folders and adds its own messages. The helpers fix the
// account, the user's address and the current time, leaving only what a test varies.
class ReplyLists : public StoreTest {
protected:
    // The lists depend on folder roles, so these are saved before any message. "Spam" carries the
    // role "junk", which shows that the role counts and not the name.
    void SetUp() override {
        std::vector<StoredFolder> folders;
        for (const auto& [name, role] : {std::pair{"INBOX", "inbox"},
                                         {"Sent", "sent"},
                                         {"Drafts", "drafts"},
                                         {"Trash", "trash"},
                                         {"Spam", "junk"}}) {
            StoredFolder folder;
            folder.accountID = "a";
            folder.name = name;
            folder.role = role;
            folders.push_back(folder);
        }
        store().saveFolders(folders);
    }

    // The window is passed as its starting moment, 14 days before kNow, not as a length.
    std::vector<std::int64_t> toReply(const std::vector<MailboxPair>& mailboxes = {{"a", "INBOX"}}) {
        return latestUIDs(store().fetchToReplyConversations(mailboxes, {kMe}, at(kNow - kToReplyWindow)));
    }

    // The interval is the least age in seconds that counts as waiting. Only Sent is asked for,
    // while answers in other folders still affect the result.
    std::vector<std::int64_t> waiting(std::int64_t interval, const std::vector<std::string>& own = {kMe}) {
        return latestUIDs(
            store().fetchWaitingConversations({{"a", "Sent"}}, own, at(kNow), double(interval)));
    }

    // Both the message and its id are dereferenced unchecked, so call this only for a message that
    // is stored at that moment.
    std::int64_t rowID(const std::string& mailbox, std::int64_t uid) {
        return *store().fetchMessageByUID("a", mailbox, uid)->id;
    }

    // The store assigns the thread when it saves, so tests have to ask for it afterwards. A
    // message whose threadID was cleared must not be passed.
    std::string threadOf(const std::string& mailbox, std::int64_t uid) {
        return *store().fetchMessageByUID("a", mailbox, uid)->threadID;
    }
};

TEST_F(ReplyLists, ToReplyWindowIncludesItsStart) {
    const std::int64_t start = kNow - kToReplyWindow;
    store().saveMessages({mail("INBOX", 1, "<at-start@x>", start, kAlice, kQuestion),
                          mail("INBOX", 2, "<before-start@x>", start - 1, kAlice, kQuestion),
                          mail("INBOX", 3, "<after-start@x>", start + 1, kAlice, kQuestion)});
    // The start itself is inside the window and one second earlier is outside. Uid 3 comes first
    // because the newest conversation leads.
    EXPECT_EQ(toReply(), (std::vector<std::int64_t>{3, 1}));
}

TEST_F(ReplyLists, ToReplyJudgesTheNewestThreadMessageOutsideDraftsTrashAndJunk) {
    const std::int64_t t = kNow - 2 * kDay;
    store().saveMessages({
        // The user answered from Sent: not listed.
        mail("INBOX", 1, "<answered@x>", t, kAlice, kQuestion),
        mail("Sent", 101, "<answer@x>", t + 60, "ME@Example.ORG", "Yes, done.", "<answered@x>"),
        // The user's answer lies in the trash: judged on the question again.
        mail("INBOX", 2, "<trashed@x>", t + 1, kAlice, kQuestion),
        mail("Trash", 201, "<trashed-answer@x>", t + 120, kMe, "Yes.", "<trashed@x>"),
        // A draft answer does not count either.
        mail("INBOX", 3, "<drafted@x>", t + 2, kAlice, kQuestion),
        mail("Drafts", 301, "<draft@x>", t + 180, kMe, "Let me", "<drafted@x>"),
        // Nothing that reads as a request.
        mail("INBOX", 4, "<statement@x>", t + 3, kAlice, "The figures are attached. Best, Alice"),
        // A request of someone else as the newest message of a thread the user began.
        mail("Sent", 102, "<began@x>", t + 4, kMe, "Here is the plan."),
        mail("INBOX", 5, "<follow-up@x>", t + 5, kAlice, "Please send the budget too", "<began@x>"),
    });
    // Its question mark reads as a request and t + 6 would put it at the head of the list; the
    // category keeps it out.
    StoredMessage promo = mail("INBOX", 6, "<promo@x>", t + 6, "deals@shop.example", "Ready to save?");
    promo.category = MailCategory::promos;
    store().saveMessages({promo});
    EXPECT_EQ(toReply(), (std::vector<std::int64_t>{5, 3, 2}));

    // With the trash asked for, a thread lying wholly there is not listed, and the trashed answer,
    // though the latest message listed, is judged on the question before it.
    store().saveMessages({mail("Trash", 202, "<all-trash@x>", t + 7, kAlice, kQuestion)});
    // Uid 201 leads because the order follows the latest message in the folders asked for, here t
    // + 120 against t + 5 and t + 2. It stands for the thread of uid 2, which is why 2 itself is
    // gone.
    EXPECT_EQ(toReply({{"a", "INBOX"}, {"a", "Trash"}}), (std::vector<std::int64_t>{201, 5, 3}));

    // No folders means no conversations, even with a window that reaches back to time zero.
    EXPECT_TRUE(store().fetchToReplyConversations({}, {kMe}, at(0)).empty());
}

TEST_F(ReplyLists, ToReplyDismissalHoldsUntilANewerMessageArrives) {
    const std::int64_t t = kNow - kDay;
    store().saveMessages({mail("INBOX", 1, "<q@x>", t, kAlice, kQuestion)});
    const std::string thread = threadOf("INBOX", 1);
    ASSERT_EQ(toReply(), std::vector<std::int64_t>{1});

    // A dismissal names an account, a thread and the message that was newest at the time. The
    // checks below use the same thread under account "b" to show that the account is part of the
    // key.
    store().dismissReply("a", thread, rowID("INBOX", 1));
    EXPECT_TRUE(store().isReplyDismissed("a", thread, rowID("INBOX", 1)));
    EXPECT_FALSE(store().isReplyDismissed("b", thread, rowID("INBOX", 1)));
    EXPECT_TRUE(toReply().empty());

    store().saveMessages({mail("INBOX", 2, "<q2@x>", t + 60, kAlice, "And the totals?", "<q@x>")});
    // The thread returns because its newest message is now uid 2, while the stored dismissal names
    // the row of uid 1. Nothing has to delete the dismissal for this to happen.
    EXPECT_EQ(toReply(), std::vector<std::int64_t>{2});
    EXPECT_TRUE(store().isReplyDismissed("a", thread, rowID("INBOX", 1)));
    EXPECT_FALSE(store().isReplyDismissed("a", thread, rowID("INBOX", 2)));
    // Counts the rows directly, because the list alone cannot show whether the outdated dismissal
    // is still stored.
    const auto dismissals = raw().read(
        [](SQLConnection& db) { return db.fetchOne<std::int64_t>("SELECT COUNT(*) FROM reply_dismissal"); });
    EXPECT_EQ(dismissals, 1);

    // A second dismissal replaces the first.
    store().dismissReply("a", thread, rowID("INBOX", 2));
    EXPECT_TRUE(toReply().empty());
    EXPECT_FALSE(store().isReplyDismissed("a", thread, rowID("INBOX", 1)));
}

TEST_F(ReplyLists, ConversationsWithoutThreadAreInNeitherList) {
    store().saveMessages({mail("INBOX", 1, "<q@x>", kNow - kDay, kAlice, kQuestion),
                          mail("Sent", 101, "<s@x>", kNow - 5 * kDay, kMe, "Any news?")});
    // Clears the threads behind the store's back. Both messages would otherwise be listed: the
    // question is one day old, and the sent mail is five days old against an interval of three.
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET threadID = NULL"); });
    EXPECT_TRUE(toReply().empty());
    EXPECT_TRUE(waiting(3 * kDay).empty());
}

// Both ends are inclusive. With three days, 259,200 seconds waits and 259,199 does not; at the far
// end, 2,592,000 seconds waits and one more does not.
TEST_F(ReplyLists, WaitingAgeBoundaries) {
    const std::int64_t interval = 3 * kDay;
    struct Case {
        std::int64_t uid;
        std::int64_t age;
        bool waits;
    };
    const std::vector<Case> cases = {
        {1, interval - 1, false}, {2, interval, true},      {3, 10 * kDay, true},
        {4, kHorizon, true},      {5, kHorizon + 1, false}, {6, 0, false},
    };
    std::vector<StoredMessage> messages;
    for (const Case& c : cases)
        messages.push_back(
            mail("Sent", c.uid, "<w" + std::to_string(c.uid) + "@x>", kNow - c.age, kMe, "Any news?"));
    store().saveMessages(messages);

    std::vector<std::int64_t> expected;
    for (const Case& c : cases)
        if (c.waits)
            expected.push_back(c.uid);
    // The list is newest first, which equals ascending uid only for the cases that wait. Uid 6 has
    // age 0 and would break this, but it is not expected here.
    std::sort(expected.begin(), expected.end()); // older mail has the larger uid here
    EXPECT_EQ(waiting(interval), expected);

    // An interval beyond 30 days leaves nothing; none at all lets every age up to 30 days pass.
    EXPECT_TRUE(waiting(kHorizon + 1).empty());
    // Interval and age limit meet at one point, so only the message aged exactly 30 days remains.
    EXPECT_EQ(waiting(kHorizon), std::vector<std::int64_t>{4});
    // Age 0 satisfies an interval of 0, so uid 6 joins at the front; uid 5 stays out because the
    // age limit still holds.
    EXPECT_EQ(waiting(0), (std::vector<std::int64_t>{6, 1, 2, 3, 4}));
    // NaN compares false with everything, so a plain range check could let it through or silently
    // empty the list; the store has to refuse it.
    EXPECT_THROW(store().fetchWaitingConversations({{"a", "Sent"}}, {kMe}, at(kNow), std::nan("")),
                 std::invalid_argument);
    EXPECT_TRUE(store().fetchWaitingConversations({}, {kMe}, at(kNow), 0).empty());
}

TEST_F(ReplyLists, WaitingNeedsTheUsersMessageNewestOutsideDraftsTrashAndJunk) {
    const std::int64_t t = kNow - 10 * kDay;
    store().saveMessages({
        // Answered in the inbox: not waiting, however old the user's message.
        mail("Sent", 1, "<answered@x>", t, kMe, "Any news?"),
        mail("INBOX", 101, "<answer@x>", t + 60, kAlice, "Yes.", "<answered@x>"),
        // The answer lies in the trash or in junk: still waiting.
        mail("Sent", 2, "<trashed@x>", t + 1, kMe, "Any news?"),
        mail("Trash", 201, "<trashed-answer@x>", t + 120, kAlice, "Yes.", "<trashed@x>"),
        mail("Sent", 3, "<junk@x>", t + 2, kMe, "Any news?"),
        mail("Spam", 301, "<junk-answer@x>", t + 180, kAlice, "Yes.", "<junk@x>"),
        // The user wrote again a day ago: too young.
        mail("Sent", 4, "<again@x>", t + 3, kMe, "Any news?"),
        mail("Sent", 5, "<again2@x>", kNow - kDay, kMe, "Ping", "<again@x>"),
        // Sent from an alias whose address only matches with every letter folded.
        mail("Sent", 6, "<alias@x>", t + 4, "élodie@exemple.fr", "Any news?"),
    });
    // The order follows t + 4, t + 2 and t + 1. The thread of uids 4 and 5 is measured by its
    // newest message, one day old, so the age of uid 4 does not help it.
    EXPECT_EQ(waiting(3 * kDay, {"ME@EXAMPLE.ORG", "ÉLODIE@exemple.fr"}),
              (std::vector<std::int64_t>{6, 3, 2}));
    // When none of the given addresses wrote the newest message, the same threads yield nothing.
    EXPECT_EQ(waiting(3 * kDay, {"someone@else.org"}), std::vector<std::int64_t>{});
}

TEST_F(ReplyLists, WaitingDismissalHoldsOnlyAtTheNewestMessage) {
    store().saveMessages({mail("Sent", 1, "<w@x>", kNow - 10 * kDay, kMe, "Any news?")});
    const std::string thread = threadOf("Sent", 1);
    ASSERT_EQ(waiting(3 * kDay), std::vector<std::int64_t>{1});
    store().dismissReply("a", thread, rowID("Sent", 1));
    EXPECT_TRUE(waiting(3 * kDay).empty());

    // The user writes again: the old dismissal no longer applies once the new message is old enough.
    store().saveMessages({mail("Sent", 2, "<w2@x>", kNow - 4 * kDay, kMe, "Ping", "<w@x>")});
    // The second message is four days old, past the three-day interval, so the thread is listed at
    // once under its new uid.
    EXPECT_EQ(waiting(3 * kDay), std::vector<std::int64_t>{2});
    store().dismissReply("a", thread, rowID("Sent", 2));
    EXPECT_TRUE(waiting(3 * kDay).empty());
}

// A read given the judgements of the one before lists what a fresh read lists, whatever was written in
// between: by this store (in the thread judged or joining it, to flags, snippets, folders, dismissals),
// by another connection, or more than the journal of writes keeps.
TEST_F(ReplyLists, ToReplyFromKeptJudgementsListsWhatAFreshReadLists) {
    const std::int64_t t = kNow - 2 * kDay;
    StoredMessage promo = mail("INBOX", 4, "<promo@x>", t + 3, "deals@shop.example", "Ready to save?");
    promo.category = MailCategory::promos;
    store().saveMessages({mail("INBOX", 1, "<q1@x>", t, kAlice, kQuestion),
                          mail("INBOX", 2, "<q2@x>", t + 1, kAlice, kQuestion),
                          mail("INBOX", 3, "<s3@x>", t + 2, kAlice, "The figures are attached."), promo});
    const std::vector<MailboxPair> inbox = {{"a", "INBOX"}};
    const Timestamp windowStart = at(kNow - kToReplyWindow);
    // One object serves all the steps, so each kept read builds on what earlier reads left in it.
    // A fresh object per step would test nothing but first reads.
    ToReplyJudgements judgements;
    // The uids are compared first because they make a readable failure. The full comparison then
    // catches stale contents, such as old flags on a conversation that is rightly still listed.
    const auto compare = [&](const std::string& step) {
        const std::vector<Conversation> kept =
            store().fetchToReplyConversations(inbox, {kMe}, windowStart, judgements);
        const std::vector<Conversation> fresh = store().fetchToReplyConversations(inbox, {kMe}, windowStart);
        EXPECT_EQ(latestUIDs(kept), latestUIDs(fresh)) << step;
        EXPECT_TRUE(kept == fresh) << step;
    };
    compare("first read");
    // Reads again with no write between, so the judgements just gathered can be reused unchanged.
    compare("nothing written");

    // The steps build on each other and their order matters. The lambdas run only in the loop
    // below, so rowID("INBOX", 5) is looked up after the first step has saved that message.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"a new question",
         [&] { store().saveMessages({mail("INBOX", 5, "<q5@x>", t + 10, kAlice, kQuestion)}); }},
        {"the user's answer joins a thread",
         [&] { store().saveMessages({mail("Sent", 101, "<a1@x>", t + 11, kMe, "Done.", "<q1@x>")}); }},
        {"a snippet turns a statement into a request",
         [&] { store().setSnippet(rowID("INBOX", 3), "Can you check the totals?"); }},
        {"a question read and flagged",
         [&] {
             store().updateFlags("a", "INBOX", {{2, true, true, false}});
         }},
        {"a dismissal", [&] { store().dismissReply("a", threadOf("INBOX", 5), rowID("INBOX", 5)); }},
        {"the answer's folder becomes the trash",
         [&] {
             // Changes the role of an existing folder without touching a message: the answer to
             // uid 1 stops counting, so its question must be judged again. The new role stays in
             // force for the steps that follow.
             StoredFolder sent;
             sent.accountID = "a";
             sent.name = "Sent";
             sent.role = "trash";
             store().saveFolders({sent});
         }},
        {"a follow-up in a listed thread",
         [&] {
             store().saveMessages({mail("INBOX", 7, "<q7@x>", t + 12, kAlice, "And the totals?", "<q2@x>")});
         }},
        {"the follow-up moved away",
         [&] {
             store().enqueueChange(
                 PendingChange("a", "INBOX", PendingChange::Kind::move, {7}, "Trash", at(kNow)));
         }},
        {"a question moved away",
         [&] {
             store().enqueueChange(
                 PendingChange("a", "INBOX", PendingChange::Kind::move, {2}, "Trash", at(kNow)));
         }},
        {"a question deleted", [&] { store().deleteMessages("a", "INBOX", {5}); }},
        {"a listed conversation's answer deleted", [&] { store().deleteMessages("a", "Sent", {101}); }},
        {"another connection's write",
         [&] {
             // Uid 3 had become a request when its snippet changed; now the user is its sender and
             // it must leave the list. The write bypasses the store, so the kept judgements must
             // notice a change the store did not make.
             raw().write([](SQLConnection& db) {
                 db.execute("UPDATE message SET fromAddress = ? WHERE mailbox = 'INBOX' AND uid = 3", kMe);
             });
         }},
        {"a catch-up of more questions than are judged",
         [&] {
             std::vector<StoredMessage> older;
             // Adds 4,200 messages, each one second older than the one before and all inside the
             // window. Uids divisible by three are questions, 1,400 in all, starting with 1002 as
             // the newest.
             for (std::int64_t uid = 1000; uid < 5200; ++uid)
                 older.push_back(mail("INBOX", uid, "<old" + std::to_string(uid) + "@x>", t - uid, kAlice,
                                      uid % 3 == 0 ? kQuestion : "Thanks."));
             store().saveMessages(older);
         }},
        {"a question that pushes the oldest candidate out",
         [&] { store().saveMessages({mail("INBOX", 6, "<q6@x>", t + 20, kAlice, kQuestion)}); }},
        {"a question moved away from a full list",
         [&] {
             // Uid 1002 is the newest of the older questions. Taking it from a full list makes
             // room at the far end, so the kept read has to find the next candidate there.
             store().enqueueChange(
                 PendingChange("a", "INBOX", PendingChange::Kind::move, {1002}, "Trash", at(kNow)));
         }},
        {"questions deleted from a full list",
         [&] {
             store().deleteMessages("a", "INBOX", {1005, 1008, 1011});
         }},
        {"an answer to the newest question",
         [&] { store().saveMessages({mail("Sent", 102, "<a6@x>", t + 21, kMe, "Sure.", "<q6@x>")}); }},
        {"one write to threads all along the list",
         [&] {
             // The times spread one write over the list. Uid 8 enters near the top and uid 10
             // falls between the questions 1299 and 1302. Uid 9 answers 1200 but is dated 300
             // seconds before it, so it does not become the newest in its thread; uid 11 is newer
             // than 1401 and replaces that question with "Thanks."
             store().saveMessages(
                 {mail("INBOX", 8, "<q8@x>", t + 30, kAlice, kQuestion),
                  mail("INBOX", 9, "<q9@x>", t - 1500, kAlice, "And this one?", "<old1200@x>"),
                  mail("INBOX", 10, "<q10@x>", t - 1301, kAlice, kQuestion),
                  mail("Sent", 103, "<a7@x>", t + 31, kMe, "Yes.", "<old1203@x>"),
                  mail("INBOX", 11, "<q11@x>", t - 1100, kAlice, "Thanks.", "<old1401@x>")});
         }},
    };
    // Comparing after each write names the first step at which the two reads part. Later failures
    // may only follow from that one, since the judgements carry over.
    for (const auto& [step, write] : steps) {
        write();
        compare(step);
    }
}

} // namespace
} // namespace tolvex::test
