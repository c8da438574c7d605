/*
 * Checks how a search text becomes a filtered list, a search on the servers and, for a picked
 * match, a selection. Setting searchText filters the stored mail at once; a longer text such as
 * "abc" also goes to the account syncers once it has stayed unchanged for 700 ms. Their answers
 * arrive in serverHits and the outcome in serverSearchStatus, and a new text drops both. The
 * server tests need a fixed order: prepare the answer, set the text, advance the clock, then run
 * the loop until idle. The palette functions at the end work on stored mail and do not wait for
 * any pause.
 */
#include "app/open_message_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;

class ModelSearch : public ::testing::Test, public OpenMessageFixture {};

TEST_F(ModelSearch, OnlyATextThatStaysForThePauseReachesTheServers) {
    addAccount("me@example.com");
    syncer("me@example.com").answerSearch({});

    // One letter filters locally only.
    model->searchText = std::string("a");
    // 2000 ms is far beyond the 700 ms pause, so it is the length of the text that keeps it from
    // the server, not a check made too early.
    loop.advance(milliseconds(2000));
    loop.runUntilIdle();
    EXPECT_TRUE(syncer("me@example.com").searches().empty());
    EXPECT_FALSE(model->serverSearchStatus->has_value());

    model->searchText = std::string("ab");
    loop.advance(milliseconds(400));
    // A changed text starts the pause again. After the next 600 ms, 1000 have passed since "ab"
    // but only 600 since this text; the last 100 complete the 700.
    model->searchText = std::string(" abc\t");
    loop.advance(milliseconds(600));
    loop.runUntilIdle();
    EXPECT_TRUE(syncer("me@example.com").searches().empty());
    loop.advance(milliseconds(100));
    loop.runUntilIdle();
    // The server gets the text without the blanks around it, and "ab" was not sent at all.
    EXPECT_EQ(syncer("me@example.com").searches(), std::vector<std::string>{"abc"});
    EXPECT_EQ(syncer("me@example.com").limits(), std::vector<std::size_t>{50});
    EXPECT_EQ(model->serverSearchStatus.get(), "Nothing more on the servers");

    // The same text again changes nothing: no restart, the status stays.
    const TaskHandle running = model->serverSearchTask.get();
    model->searchText = std::string(" abc\t");
    EXPECT_EQ(model->serverSearchTask.get(), running);
    EXPECT_EQ(model->serverSearchStatus.get(), "Nothing more on the servers");

    // Clearing the text stops the search and its status.
    model->searchText = std::string();
    EXPECT_FALSE(model->serverSearchStatus->has_value());
    loop.advance(milliseconds(2000));
    loop.runUntilIdle();
    // The count is still 1 after another 2000 ms, so the empty text was not sent either.
    EXPECT_EQ(syncer("me@example.com").searches().size(), 1u);
}

TEST_F(ModelSearch, FailedAccountsAreCountedInTheOutcome) {
    addAccount("me@example.com");
    addAccount("work@example.com");
    // The second argument makes this account's search fail, while the other account still gets its
    // answer.
    syncer("me@example.com").answerSearch({}, true);
    syncer("work@example.com").answerSearch({});
    // The id only has to be there to be cleared: a new search text empties the selection at once,
    // before any pause.
    model->selection = std::set<std::int64_t>{42};

    model->searchText = std::string("invoice");
    EXPECT_TRUE(model->selection->empty());
    loop.advance(milliseconds(700));
    loop.runUntilIdle();
    EXPECT_EQ(syncer("me@example.com").searches(), std::vector<std::string>{"invoice"});
    EXPECT_EQ(syncer("work@example.com").searches(), std::vector<std::string>{"invoice"});
    EXPECT_EQ(model->serverSearchStatus.get(),
              "Nothing more on the servers (1 account could not be searched)");

    // The first account still fails as set up above, so this brings the count to 2 and the message
    // to its plural. The text has to differ from "invoice", since setting the same text again
    // starts nothing.
    syncer("work@example.com").answerSearch({}, true);
    model->searchText = std::string("invoices");
    loop.advance(milliseconds(700));
    loop.runUntilIdle();
    EXPECT_EQ(model->serverSearchStatus.get(),
              "Nothing more on the servers (2 accounts could not be searched)");
}

TEST_F(ModelSearch, AnswersForATextNoLongerCurrentAreDropped) {
    addAccount("me@example.com");
    const std::int64_t row = deliver("me@example.com", "INBOX", mailHeader("a", "Quarterly report", 5));
    syncer("me@example.com").answerSearch({row});

    // The user types on while the server answers.
    syncer("me@example.com").duringSearch = [this] {
        // Posting the change puts it on the loop between the request and its answer, so the answer
        // for "quarterly" finds another text in the field.
        loop.post([this] {
            EXPECT_EQ(model->serverSearchStatus.get(), "Searching servers…");
            model->searchText = std::string("quarter");
            EXPECT_FALSE(model->serverSearchStatus->has_value());
        });
    };
    model->searchText = std::string("quarterly");
    loop.advance(milliseconds(700));
    loop.runUntilIdle();
    // Removed before the second search, which would otherwise run the hook and its checks again.
    syncer("me@example.com").duringSearch = nullptr;
    EXPECT_EQ(model->searchText.get(), "quarter");
    // The row would match "quarter" as well, but the answer is tied to the text that was asked
    // for. The row comes in only with the second search, after a pause of its own.
    EXPECT_TRUE(model->serverHits->empty());
    EXPECT_FALSE(model->serverSearchStatus->has_value());

    loop.advance(milliseconds(700));
    loop.runUntilIdle();
    EXPECT_EQ(model->serverHits.get(), std::vector<std::int64_t>{row});
    EXPECT_EQ(syncer("me@example.com").searches(), (std::vector<std::string>{"quarterly", "quarter"}));
}

TEST_F(ModelSearch, ASearchTheStoreRefusesListsItsAnswerAndAsksNoServer) {
    addAccount("me@example.com");
    std::vector<std::int64_t> rows;
    for (int index = 0; index < 3; ++index) {
        rows.push_back(deliver("me@example.com", "INBOX",
                               mailHeader("q" + std::to_string(index), "Quarterly report", index)));
    }
    syncer("me@example.com").answerSearch({rows.front()});

    // At 1 the store gives up on the query. The model then lists nothing, sets searchFailure at
    // once and does not start the pause for the servers, so the answer prepared above is not
    // fetched.
    model->listSearchWork = 1;
    model->searchText = std::string("quarterly");
    EXPECT_TRUE(model->messages->empty());
    ASSERT_TRUE(model->searchFailure->has_value());
    EXPECT_TRUE(model->searchFailure.get()->starts_with("This search is too broad: "))
        << **model->searchFailure;
    loop.advance(milliseconds(2000));
    loop.runUntilIdle();
    EXPECT_TRUE(syncer("me@example.com").searches().empty());
    EXPECT_FALSE(model->serverSearchStatus->has_value());
    EXPECT_TRUE(model->messages->empty());

    // A search it answers, and no search, have no failure.
    model->listSearchWork = std::nullopt;
    // The text changes together with the limit because setting the same text again would not
    // search anew.
    model->searchText = std::string("quarterly report");
    EXPECT_EQ(model->messages->size(), 3u);
    EXPECT_FALSE(model->searchFailure->has_value());
    loop.advance(milliseconds(700));
    loop.runUntilIdle();
    EXPECT_EQ(syncer("me@example.com").searches(), std::vector<std::string>{"quarterly report"});
    // Brings the failure back, so that clearing the text has something to remove.
    model->listSearchWork = 1;
    model->searchText = std::string("report");
    ASSERT_TRUE(model->searchFailure->has_value());
    model->searchText = std::string();
    EXPECT_FALSE(model->searchFailure->has_value());
}

TEST_F(ModelSearch, PaletteMatchesAreOnePerMessageAndWithinTheLimit) {
    addAccount("me@example.com");
    deliver("me@example.com", "INBOX", mailHeader("same", "Budget plan", 30));
    // The same Message-ID in a second folder of the same account: two stored rows that must come
    // back as one match.
    deliver("me@example.com", "Archive", mailHeader("same", "Budget plan", 30));
    for (int index = 0; index < 8; ++index) {
        deliver("me@example.com", "Archive",
                mailHeader("b" + std::to_string(index), "Budget " + std::to_string(index), index));
    }
    const std::vector<StoredMessage> few = model->searchLocal("budget plan", 6);
    ASSERT_EQ(few.size(), 1u);
    EXPECT_EQ(few.front().subject, "Budget plan");
    // The same Message-ID in another account is another message.
    addAccount("you@example.com");
    deliver("you@example.com", "INBOX", mailHeader("same", "Budget plan", 30));
    std::set<std::string> accounts;
    for (const StoredMessage& match : model->searchLocal("budget plan", 6)) {
        accounts.insert(match.accountID);
    }
    EXPECT_EQ(accounts, (std::set<std::string>{"me@example.com", "you@example.com"}));
    // Ten messages match by now, nine in the first account and one in the second, so it is the
    // limit that gives 6.
    EXPECT_EQ(model->searchLocal("budget", 6).size(), 6u);
    EXPECT_TRUE(model->searchLocal("  ", 6).empty());

    // Without a store the search gives an empty answer instead of failing.
    model->store = nullptr;
    EXPECT_TRUE(model->searchLocal("budget", 6).empty());
}

TEST_F(ModelSearch, APickedMatchListedHereIsSelectedInPlace) {
    addAccount("me@example.com");
    const std::int64_t row = deliver("me@example.com", "INBOX", mailHeader("a", "Travel plans", 5));
    model->selectedFolder = FolderRef::folder("me@example.com", "INBOX");
    model->reloadMessageList(true);
    ASSERT_EQ(model->messages->size(), 1u);
    model->searchText = std::string("travel");

    const StoredMessage match = model->searchLocal("travel", 6).front();
    // The match is in the folder on show, so it is enough to clear the search text and select the
    // row; the folder need not change.
    model->openSearchResult(match, "travel");
    EXPECT_EQ(model->searchText.get(), "");
    EXPECT_EQ(model->selection.get(), std::set<std::int64_t>{row});
    EXPECT_EQ(model->listedRowID(match), row);

    // Not listed: the message is shown in its own folder.
    const std::int64_t archived = deliver("me@example.com", "Archive", mailHeader("b", "Old travel", 90));
    model->selection = std::set<std::int64_t>();
    // This message lies in Archive while INBOX is shown, so the model has to switch folders to
    // show it.
    model->showMessage(*store->fetchMessagesByID({archived}).begin());
    EXPECT_EQ(model->selectedFolder.get(), FolderRef::folder("me@example.com", "Archive"));
}

} // namespace
} // namespace tolvex::test
