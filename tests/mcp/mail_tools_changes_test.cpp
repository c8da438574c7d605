// The changing tools queue server changes through the sync engine's own queue, per account and folder.
#include "mail_tools_fixture.h"

namespace tolvex::test {
namespace {

const std::string notRunning =
    "Queued. Tolvex Mail is not running, so it reaches the mail server the next time the app is open.";
const std::string running =
    "Queued. Tolvex Mail applies it on the mail server within a few seconds; the user can undo it there.";

// Seven messages over two accounts, saved in a fixed order. Tests rely on that order, because the
// ids rise with it and answers list unknown ids in rising order. The subject of 90 letters is
// there to be cut in the log, and the one about a verification code to be hidden from agents.
class MailToolsChanges : public MailToolsFixture {
protected:
    MailToolsChanges() {
        first = save(message(ann, "INBOX", 1, "First"));
        second = save(message(ann, "INBOX", 2, std::string(90, 's')));
        third = save(message(bob, "INBOX", 1, "Third"));
        archived = save(message(ann, "Archive", 1, "Kept"));
        archivedToo = save(message(ann, "Archive", 2, "Kept too"));
        trashed = save(message(ann, "Trash", 1, "Binned"));
        signIn = save(message(ann, "INBOX", 3, "Your verification code"));
    }

    // Builds the arguments of a call: ids 1 and 2 give {"ids":[1,2]}. The comma goes before every
    // id but the first.
    static std::string idList(std::initializer_list<std::int64_t> ids) {
        std::string list;
        for (const std::int64_t id : ids)
            list += (list.empty() ? "" : ",") + std::to_string(id);
        return "{\"ids\":[" + list + "]}";
    }

    // Ann's changes come before Bob's, whatever order they were queued in; tests that look at the
    // first or last entry depend on this.
    std::vector<PendingChange> pending() {
        std::vector<PendingChange> all = store_->fetchPendingChanges(ann);
        for (PendingChange& change : store_->fetchPendingChanges(bob))
            all.push_back(change);
        return all;
    }

    std::int64_t first = 0, second = 0, third = 0, archived = 0, archivedToo = 0, trashed = 0, signIn = 0;
};

// Three messages make two queued changes, because a change belongs to one account and folder:
// Ann's two share one and Bob's has its own. The call is still logged once, without an account
// since it spans both.
TEST_F(MailToolsChanges, ArchivesAcrossAccountsInOneGroupEach) {
    const Timestamp before = currentTimestamp();
    EXPECT_EQ(run("archive", idList({first, second, third})),
              (MCPToolResult{"Archived 3 messages. " + notRunning, false}));
    const std::vector<PendingChange> changes = pending();
    ASSERT_EQ(changes.size(), 2u);
    for (const PendingChange& change : changes) {
        EXPECT_EQ(change.kind, PendingChange::Kind::move);
        EXPECT_EQ(change.target, "Archive");
        // A change is held back for about five seconds, which leaves time to undo it. The lower
        // bound gives 100 ms of slack, and the upper one is measured after the call.
        EXPECT_GE(change.notBefore, before + std::chrono::milliseconds(4900));
        EXPECT_LE(change.notBefore, currentTimestamp() + std::chrono::seconds(5));
    }
    // The change carries the UIDs from the server, not the row ids that were passed in.
    EXPECT_EQ(changes[0].uids(), (std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].summary, "Archived 3 messages");
    EXPECT_EQ(log()[0].tool, "archive");
    EXPECT_EQ(log()[0].accountID, std::nullopt);
    EXPECT_TRUE(log()[0].changed);
    EXPECT_TRUE(store_->fetchMessagesByID({first, second, third}).empty()) << "queued moves hide the rows";
}

TEST_F(MailToolsChanges, RefusedArgumentsChangeNothing) {
    // All 51 entries are the same id, so this also shows that the limit counts entries before
    // duplicates are merged.
    std::string fiftyOne = "{\"ids\":[";
    for (int i = 0; i < 51; ++i)
        fiftyOne += (i ? "," : "") + std::to_string(first);
    fiftyOne += "]}";
    const std::string required = "ids (a list of message ids) is required.";
    // One bad entry refuses the whole list, as in [3,4.5]. Ids that exist but cannot be moved get
    // a different answer, with the count, folder, account and reason. When not a single message
    // changes, the result is an error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"ids":3})", required},
        {R"({"ids":[]})", required},
        {"{}", required},
        {fiftyOne, "At most 50 messages per call."},
        {R"({"ids":[3,4.5]})", "ids must be numbers."},
        {R"({"ids":["3"]})", "ids must be numbers."},
        {R"({"ids":[true]})", "ids must be numbers."},
        {R"({"ids":[9e15]})", "ids must be numbers."},
        {idList({999, 998}), "None of those ids exist. Ids come from list_mail or search_mail."},
        {idList({archived, archivedToo}),
         "Nothing was changed.\nCould not change: 2 in Archive (ann@example.org): Already in Archive."},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run("archive", arguments), (MCPToolResult{expected, true}));
    }
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(run("set_flag", R"({"ids":[1],"flagged":"true"})"),
              (MCPToolResult{"flagged (true or false) is required.", true}));
    EXPECT_EQ(run("mark_read", R"({"ids":[1]})"), (MCPToolResult{"read (true or false) is required.", true}));
}

// Bob's account has no Trash folder, so only Ann's message is queued. A partial success is not an
// error: the text reports both parts, and the log counts just the message that moved.
TEST_F(MailToolsChanges, OneGroupFailingLeavesTheOthersQueued) {
    engineRunning_ = true;
    EXPECT_EQ(run("trash", idList({third, first})),
              (MCPToolResult{
                  "Moved to Trash 1 message. " + running +
                      "\nCould not change: 1 in INBOX (bob@example.net): This account has no Trash folder.",
                  false}));
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].target, "Trash");
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].summary, "Moved to Trash 1 message");
}

// Unknown ids are skipped and reported in rising order, so 900 and 200 come back as "200, 900". A
// change to a single message is logged with its subject and account instead of a count.
TEST_F(MailToolsChanges, UnknownIdsAreListedInOrder) {
    const MCPToolResult result =
        run("set_flag", "{\"ids\":[900," + std::to_string(first) + ",200],\"flagged\":true}");
    EXPECT_EQ(result,
              (MCPToolResult{"Flagged 1 message. " + notRunning + "\nUnknown ids skipped: 200, 900", false}));
    EXPECT_TRUE(store_->fetchMessagesByID({first})[0].flagged);
    EXPECT_EQ(log()[0].summary, "Flagged \"First\"");
    EXPECT_EQ(log()[0].accountID, ann);

    // The same id twice counts as one message.
    EXPECT_EQ(run("mark_read",
                  "{\"ids\":[" + std::to_string(second) + "," + std::to_string(second) + "],\"read\":false}"),
              (MCPToolResult{"Marked unread 1 message. " + notRunning, false}));
    // The newest log entry comes first, so index 0 is now this call. The subject of 90 letters is
    // cut to 80.
    EXPECT_EQ(log()[0].summary, "Marked unread \"" + std::string(80, 's') + "\"");
    EXPECT_EQ(pending().back().kind, PendingChange::Kind::markUnseen);
}

TEST_F(MailToolsChanges, HiddenMailIsUnknownToAgentsButNotToTheUser) {
    // With Bob's account gone from the list, his message is as unknown to an agent as the ones in
    // Trash or with a sign-in code. The answer does not say that they exist.
    accounts_ = {{ann, ann, "Ann"}};
    const std::string ids = idList({signIn, trashed, third, first});
    EXPECT_EQ(run("archive", ids).text, "Archived 1 message. " + notRunning +
                                            "\nUnknown ids skipped: " + std::to_string(third) + ", " +
                                            std::to_string(trashed) + ", " + std::to_string(signIn));
    EXPECT_EQ(log().size(), 1u);

    accounts_ = {{ann, ann, "Ann"}, {bob, bob, "Bob"}};
    // The last argument makes this the user's own command, which reaches Trash and sign-in mail
    // too. Only first is skipped, because the archive call above already queued its move and so
    // hid its row.
    EXPECT_EQ(run("archive", ids, true).text,
              "Archived 3 messages. " + notRunning + "\nUnknown ids skipped: " + std::to_string(first));
    EXPECT_EQ(log().size(), 1u) << "the user's own commands are not logged";
    EXPECT_TRUE(store_->fetchMessagesByID({signIn, trashed, third}).empty());
}

} // namespace
} // namespace tolvex::test
