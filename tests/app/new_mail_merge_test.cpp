// New mail put into the shown list and older mail appended to it without rebuilding it, and a long list
// filled in after its first rows: the list must be what a rebuild (one read of the limit) gives.
#include "app/mailbox_fixture.h"
#include "app/new_mail_merge.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";

// What the list shows, as a rebuild sets it.
struct Shown {
    ListedMessages messages;
    std::map<std::int64_t, Conversation> conversations;
    std::set<std::int64_t> downloaded;
    std::map<MailCategory, std::int64_t> tabCounts;
    bool hasOlderMail;
    bool operator==(const Shown&) const = default;
};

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

// The list's window at its edges, for a list that pages back and takes new mail: after each step the list
// is what a rebuild at the same limit gives.
struct WindowCase {
    const char* name;
    int onServer;
    bool storeAll;      // the whole folder stored before the list is shown again
    std::int64_t limit; // the list's limit once it is shown again
    int newMail;        // new messages that arrive while the list is at its limit
    bool serverAsked;   // paging back needs the server
};

std::ostream& operator<<(std::ostream& out, const WindowCase& test) {
    return out << test.name;
}

// Message n of `total` is dated n minutes after the first; every fifth answers the message 150 before it, so
// that paging back finds older messages of listed conversations.
RemoteHeader numbered(int n, int total) {
    RemoteHeader header = mailHeader("o" + std::to_string(n), "Mail " + std::to_string(n), 2 * total - n);
    if (n % 5 == 0 && n > 150) {
        header.inReplyTo = "<o" + std::to_string(n - 150) + "@example.org>";
        header.references = header.inReplyTo;
    }
    return header;
}

// A case's name as a test name.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ListWindow : public ::testing::TestWithParam<WindowCase>, public MailboxFixture {
protected:
    Shown shown() const {
        return {model->messages.get(), model->conversationInfo.get(), model->downloadedRows.get(),
                model->tabCounts.get(), model->hasOlderMail.get()};
    }

    void expectAsRebuilt(const std::string& step) {
        SCOPED_TRACE(step);
        const Shown kept = shown();
        const std::int64_t limit = model->listLimit.get();
        EXPECT_LE(std::int64_t(kept.messages.size()), limit);
        model->reloadMessageList(true);
        EXPECT_EQ(model->listLimit.get(), limit);
        EXPECT_EQ(kept.messages.size(), model->messages->size());
        EXPECT_TRUE(kept == shown());
    }

    // Pages back until nothing older is offered, comparing each page with a rebuild.
    void pageToTheEnd() {
        for (int page = 0; model->hasOlderMail.get() && page < 100; ++page) {
            model->loadOlderMail();
            loop.runUntilIdle();
            expectAsRebuilt("page " + std::to_string(page));
        }
        EXPECT_FALSE(model->hasOlderMail.get());
    }
};

TEST_P(ListWindow, EveryStepGivesTheListARebuildGives) {
    const WindowCase& test = GetParam();
    FakeIMAPSession& server = addAccount(alice);
    for (int n = 1; n <= test.onServer; ++n) {
        deliver(server, "INBOX", numbered(n, test.onServer));
    }
    sync(alice, "INBOX");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    model->inboxTab = std::nullopt;
    if (test.storeAll) {
        while (syncer(alice)->canLoadOlder("INBOX") && !syncer(alice)->loadOlder("INBOX", 200).reachedStart) {
        }
    }
    // Shown again, as after a restart, at the case's limit.
    show(FolderRef::folder(alice, "Archive"));
    show(FolderRef::folder(alice, "INBOX"));
    model->listLimit = test.limit;
    model->reloadMessageList(true);
    expectAsRebuilt("shown");

    if (test.newMail > 0) {
        // A new conversation and answers to the list's last row and to a conversation past its end.
        deliver(server, "INBOX", mailHeader("new", "Fresh news", 0));
        const std::string last = model->messages->back().messageID.value_or("");
        for (int k = 1; k < test.newMail; ++k) {
            RemoteHeader answer = mailHeader("answer" + std::to_string(k), "Re: an older one", 0);
            answer.inReplyTo = k == 1 ? last : std::string("<o3@example.org>");
            answer.references = answer.inReplyTo;
            deliver(server, "INBOX", answer);
        }
        const AccountSyncer::FolderReport report = syncer(alice)->sync("INBOX");
        ASSERT_EQ(int(report.addedUIDs.size()), test.newMail);
        ASSERT_TRUE(NewMailMerge::mergeAdded(*model, alice, "INBOX", report.addedUIDs));
        EXPECT_EQ(model->messages->front().subject, "Re: an older one");
        expectAsRebuilt("new mail");
    }

    server.clearCalls();
    pageToTheEnd();
    EXPECT_EQ(server.calls("headersInUIDRange").empty(), !test.serverAsked);
    // Every conversation is listed, down to the oldest.
    const std::vector<Conversation> all =
        store->fetchConversations({{alice, "INBOX"}}, std::nullopt, 100'000);
    EXPECT_EQ(model->messages->size(), all.size());
    EXPECT_EQ(model->messages->back(), all.back().latest);
    EXPECT_EQ(syncer(alice)->canLoadOlder("INBOX"), false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListWindow,
    ::testing::Values(WindowCase{"stored rows past the limit", 700, true, 120, 0, false},
                      WindowCase{"none stored past the window", 700, false, 500, 0, true},
                      WindowCase{"all stored and listed", 150, false, 500, 0, false},
                      WindowCase{"new mail at the limit", 700, true, 120, 3, false},
                      WindowCase{"new mail on a list that holds every stored row", 150, true, 150, 3, false},
                      WindowCase{"new mail at the limit with more on the server", 700, false, 100, 3, true}),
    caseName<WindowCase>);

// A list whose limit is past one read: the first rows are listed at once, the rest in the loop's later
// turns, and once the loop is idle the list is what one read of the limit gives, whatever came in between.
enum class DuringFill { nothing, newMail, rebuild, rebuildWithRowSelected, olderAsked, serverPage };

struct FillCase {
    const char* name;
    std::int64_t limit;
    DuringFill during; // what happens after the first turn
    bool allStored;    // else the oldest 300 are still only on the server
};

std::ostream& operator<<(std::ostream& out, const FillCase& test) {
    return out << test.name;
}

class ListFill : public ::testing::TestWithParam<FillCase>, public MailboxFixture {};

TEST_P(ListFill, RowsPastTheFirstReadAreListedInLaterTurns) {
    const FillCase& test = GetParam();
    const int total = int(AppModel::listReadAtOnce) * 3;
    FakeIMAPSession& server = addAccount(alice);
    for (int n = 1; n <= total; ++n) {
        deliver(server, "INBOX", numbered(n, total));
    }
    sync(alice, "INBOX");
    const std::vector<MailboxPair> inbox{{alice, "INBOX"}};
    const auto lowestStored = [&] { return store->fetchFolder(alice, "INBOX")->windowLow.value_or(total); };
    while (lowestStored() > (test.allStored ? 1 : 301)) {
        syncer(alice)->loadOlder("INBOX", 100);
    }
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    model->inboxTab = std::nullopt;
    model->listLimit = test.limit;
    model->reloadMessageList(true);
    EXPECT_EQ(std::int64_t(model->messages->size()), AppModel::listReadAtOnce);
    EXPECT_TRUE(model->hasOlderMail.get());
    loop.runPostedSoFar();
    const std::size_t afterOneTurn = model->messages->size();
    ASSERT_GT(afterOneTurn, std::size_t(AppModel::listReadAtOnce));
    ASSERT_LT(std::int64_t(afterOneTurn), std::min<std::int64_t>(test.limit, total));

    switch (test.during) {
    case DuringFill::nothing:
        break;
    case DuringFill::newMail: {
        // A new conversation, and an answer to one not listed yet.
        const std::string pastTheList = store->fetchConversations(inbox, std::nullopt, afterOneTurn + 200)
                                            .back()
                                            .latest.messageID.value_or("");
        deliver(server, "INBOX", mailHeader("new", "Fresh news", 0));
        RemoteHeader answer = mailHeader("answer", "Re: one not listed yet", 0);
        answer.inReplyTo = pastTheList;
        answer.references = pastTheList;
        deliver(server, "INBOX", answer);
        const AccountSyncer::FolderReport report = syncer(alice)->sync("INBOX");
        ASSERT_EQ(report.addedUIDs.size(), 2u);
        ASSERT_TRUE(NewMailMerge::mergeAdded(*model, alice, "INBOX", report.addedUIDs));
        break;
    }
    case DuringFill::rebuild:
        model->reloadMessageList(true);
        break;
    case DuringFill::rebuildWithRowSelected: {
        // The listed rows stay listed, with nothing selected (a view scrolled down) and with the
        // last one selected.
        model->reloadMessageList(true);
        EXPECT_EQ(model->messages->size(), afterOneTurn);
        const std::int64_t selected = *model->messages->back().id;
        model->selectMessage(selected);
        model->reloadMessageList(true);
        EXPECT_EQ(model->messages->size(), afterOneTurn);
        EXPECT_TRUE(model->selectedMessage());
        break;
    }
    case DuringFill::olderAsked:
        // As the end of the list asks: the stored rows come first, without the server.
        server.clearCalls();
        model->loadOlderMail();
        EXPECT_EQ(model->messages->size(), afterOneTurn + AppModel::olderMailPageSize);
        EXPECT_FALSE(model->loadingOlder.get());
        EXPECT_TRUE(server.calls("headersInUIDRange").empty());
        break;
    case DuringFill::serverPage: {
        // A page the older-mail task brought from the server.
        const std::optional<std::int64_t> low = store->fetchFolder(alice, "INBOX")->windowLow;
        const AccountSyncer::OlderReport page = syncer(alice)->loadOlder("INBOX", 200);
        ASSERT_GT(page.added, 0);
        ASSERT_TRUE(NewMailMerge::appendFetched(*model, inbox, {low}, page.added));
        break;
    }
    }
    loop.runUntilIdle();

    const std::int64_t limit = model->listLimit.get();
    const std::vector<Conversation> read = store->fetchConversations(inbox, std::nullopt, limit + 1);
    const std::size_t listed = std::min(read.size(), std::size_t(limit));
    ASSERT_EQ(model->messages->size(), listed);
    for (std::size_t at = 0; at < listed; ++at) {
        ASSERT_EQ(model->messages.get()[at], read[at].latest) << "row " << at;
        ASSERT_EQ(model->conversationInfo->at(*read[at].latest.id), read[at]) << "row " << at;
    }
    EXPECT_EQ(model->conversationInfo->size(), listed);
    EXPECT_EQ(model->hasOlderMail.get(), read.size() > listed || syncer(alice)->canLoadOlder("INBOX"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFill,
    ::testing::Values(FillCase{"every stored row", 100'000, DuringFill::nothing, true},
                      FillCase{"stored rows past the limit", 2'200, DuringFill::nothing, true},
                      FillCase{"new mail while it fills", 100'000, DuringFill::newMail, true},
                      FillCase{"new mail while it fills up to a limit", 2'200, DuringFill::newMail, true},
                      FillCase{"a rebuild while it fills", 100'000, DuringFill::rebuild, true},
                      FillCase{"a rebuild with rows far down listed", 100'000,
                               DuringFill::rebuildWithRowSelected, true},
                      FillCase{"older mail asked for while it fills", 100'000, DuringFill::olderAsked, true},
                      FillCase{"a page from the server while it fills", 100'000, DuringFill::serverPage,
                               false}),
    caseName<FillCase>);

} // namespace
} // namespace tolvex::test
