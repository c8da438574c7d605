// New mail put into the shown list without rebuilding it: the list must be what a rebuild gives.
#include "app/mailbox_fixture.h"
#include "app/new_mail_merge.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";

class NewMailMergeTest : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        server = &addAccount(alice);
        for (int n = 1; n <= 300; ++n) {
            deliver(*server, "INBOX",
                    mailHeader("o" + std::to_string(n), "Mail " + std::to_string(n), 1'000 - n));
        }
        sync(alice, "INBOX");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        model->inboxTab = std::nullopt;
        model->reloadMessageList(true);
        ASSERT_EQ(model->messages->size(), 200u);
    }

    struct Shown {
        ListedMessages messages;
        std::map<std::int64_t, Conversation> conversations;
        std::set<std::int64_t> downloaded;
        std::map<MailCategory, std::int64_t> tabCounts;
        bool hasOlderMail;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const {
        return {model->messages.get(), model->conversationInfo.get(), model->downloadedRows.get(),
                model->tabCounts.get(), model->hasOlderMail.get()};
    }

    FakeIMAPSession* server = nullptr;
};

TEST_F(NewMailMergeTest, NewMailGivesTheListARebuildWouldGive) {
    // A new conversation, and an answer that moves a listed conversation to the top.
    deliver(*server, "INBOX", mailHeader("n1", "Fresh news", 2));
    RemoteHeader answer = mailHeader("n2", "Re: Mail 250", 1);
    answer.inReplyTo = "<o250@example.org>";
    answer.references = "<o250@example.org>";
    deliver(*server, "INBOX", answer);
    const AccountSyncer::FolderReport report = syncer(alice)->sync("INBOX");
    ASSERT_EQ(report.addedUIDs.size(), 2u);

    ASSERT_TRUE(NewMailMerge::mergeAdded(*model, alice, "INBOX", report.addedUIDs));
    const Shown merged = shown();
    EXPECT_EQ(merged.messages.front().subject, "Re: Mail 250");
    EXPECT_EQ(merged.conversations.at(*merged.messages.front().id).count, 2);
    model->reloadMessageList(true);
    EXPECT_EQ(merged, shown());

    // The newest bodies stored: the first rows read again are the rows a rebuild reads.
    ASSERT_GT(syncer(alice)->prefetchNewestBodies("INBOX", 30, 1'000'000, {}), 0);
    ASSERT_TRUE(NewMailMerge::refreshFirstRows(*model, alice, "INBOX", 60));
    const Shown refreshed = shown();
    EXPECT_FALSE(refreshed.downloaded.empty());
    model->reloadMessageList(true);
    EXPECT_EQ(refreshed, shown());
}

TEST_F(NewMailMergeTest, EachPlaceNewMailTakesInTheListIsTheOneARebuildGives) {
    const auto answerTo = [](const std::string& id, int listed, int minutesAgo) {
        RemoteHeader answer = mailHeader(id, "Re: Mail " + std::to_string(listed), minutesAgo);
        answer.inReplyTo = "<o" + std::to_string(listed) + "@example.org>";
        answer.references = answer.inReplyTo;
        return answer;
    };
    RemoteHeader offer = mailHeader("offer", "Offer", 3);
    offer.precedence = "bulk";
    struct Case {
        const char* name;
        std::vector<RemoteHeader> mail;
        std::optional<MailCategory> tab;
        std::string top;
    };
    const std::vector<Case> cases = {
        {"an answer to the last listed row", {answerTo("a1", 101, 9)}, std::nullopt, "Re: Mail 101"},
        {"an answer to a conversation past the list's end",
         {answerTo("a2", 40, 8)},
         std::nullopt,
         "Re: Mail 40"},
        {"answers to rows far apart",
         {answerTo("a3", 180, 7), answerTo("a4", 120, 6)},
         std::nullopt,
         "Re: Mail 120"},
        {"an answer in the shown tab", {answerTo("a5", 150, 5)}, MailCategory::primary, "Re: Mail 150"},
        // The newest two conversations of the tab hold a listed row that stays as it is.
        {"new mail of another tab beside the tab's own",
         {mailHeader("own", "Own", 4), offer},
         MailCategory::primary,
         "Own"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        model->inboxTab = each.tab;
        model->reloadMessageList(true);
        for (const RemoteHeader& header : each.mail) {
            deliver(*server, "INBOX", header);
        }
        const AccountSyncer::FolderReport report = syncer(alice)->sync("INBOX");
        ASSERT_EQ(report.addedUIDs.size(), each.mail.size());
        ASSERT_TRUE(NewMailMerge::mergeAdded(*model, alice, "INBOX", report.addedUIDs));
        const Shown merged = shown();
        EXPECT_EQ(merged.messages.front().subject, each.top);
        model->reloadMessageList(true);
        EXPECT_EQ(merged, shown());
    }
}

TEST_F(NewMailMergeTest, AllInboxesTakeNewMailOfEitherInboxAsARebuildWould) {
    FakeIMAPSession& other = addAccount("bob@example.net");
    for (int n = 1; n <= 50; ++n) {
        deliver(other, "INBOX",
                mailHeader("b" + std::to_string(n), "Note " + std::to_string(n), 990 - 5 * n));
    }
    sync("bob@example.net", "INBOX");
    model->selectedFolder = FolderRef::allInboxes();
    model->reloadMessageList(true);
    ASSERT_FALSE(model->messages->empty());

    deliver(other, "INBOX", mailHeader("b-new", "Fresh from Bob", 1));
    const AccountSyncer::FolderReport report = syncer("bob@example.net")->sync("INBOX");
    ASSERT_EQ(report.addedUIDs.size(), 1u);
    ASSERT_TRUE(NewMailMerge::mergeAdded(*model, "bob@example.net", "INBOX", report.addedUIDs));
    const Shown merged = shown();
    EXPECT_EQ(merged.messages.front().subject, "Fresh from Bob");
    model->reloadMessageList(true);
    EXPECT_EQ(merged, shown());

    ASSERT_GT(syncer(alice)->prefetchNewestBodies("INBOX", 30, 1'000'000, {}), 0);
    ASSERT_TRUE(NewMailMerge::refreshFirstRows(*model, alice, "INBOX", 60));
    const Shown refreshed = shown();
    model->reloadMessageList(true);
    EXPECT_EQ(refreshed, shown());

    // A folder that is no inbox is not in the list.
    EXPECT_FALSE(NewMailMerge::mergeAdded(*model, alice, "Archive", report.addedUIDs));
    EXPECT_FALSE(NewMailMerge::refreshFirstRows(*model, alice, "Archive", 60));
}

TEST_F(NewMailMergeTest, WhatAMergeCannotPlaceIsLeftToARebuild) {
    const Shown before = shown();
    // Older than what is listed: it would go among the rows, not on top.
    deliver(*server, "INBOX", mailHeader("late", "Late arrival", 5'000));
    const AccountSyncer::FolderReport late = syncer(alice)->sync("INBOX");
    ASSERT_EQ(late.addedUIDs.size(), 1u);
    EXPECT_FALSE(NewMailMerge::mergeAdded(*model, alice, "INBOX", late.addedUIDs));
    EXPECT_EQ(shown(), before);

    // In a tab, mail of another tab that joins a listed conversation changes that row.
    model->inboxTab = MailCategory::primary;
    model->reloadMessageList(true);
    const Shown inTab = shown();
    RemoteHeader bulk = mailHeader("bulk", "Re: Mail 250", 0);
    bulk.inReplyTo = "<o250@example.org>";
    bulk.references = bulk.inReplyTo;
    bulk.precedence = "bulk";
    deliver(*server, "INBOX", bulk);
    const AccountSyncer::FolderReport joined = syncer(alice)->sync("INBOX");
    ASSERT_EQ(joined.addedUIDs.size(), 1u);
    EXPECT_FALSE(NewMailMerge::mergeAdded(*model, alice, "INBOX", joined.addedUIDs));
    EXPECT_EQ(shown(), inTab);
    model->inboxTab = std::nullopt;
    model->reloadMessageList(true);

    // Another list shown, or a search.
    deliver(*server, "INBOX", mailHeader("n3", "Newest", 0));
    const AccountSyncer::FolderReport newest = syncer(alice)->sync("INBOX");
    EXPECT_FALSE(NewMailMerge::mergeAdded(*model, alice, "Archive", newest.addedUIDs));
    model->searchText = std::string("Newest");
    EXPECT_FALSE(NewMailMerge::mergeAdded(*model, alice, "INBOX", newest.addedUIDs));
    EXPECT_FALSE(NewMailMerge::refreshFirstRows(*model, alice, "INBOX", 30));
}

} // namespace
} // namespace tolvex::test
