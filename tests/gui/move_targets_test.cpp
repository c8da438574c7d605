// The "Move to" menu: the notice without one account's targets, the folders offered for the targets,
// the row menu of an unselected row offering that row's folders, and a chosen folder run through `act`.
#include "app/mailbox_fixture.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/move_targets.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Checks which folders the "Move to" menu offers and what choosing one does, over a model with two
// accounts served by fake IMAP sessions. SetUp delivers and syncs mail and then shows both inboxes
// as one list. A test finds messages there by subject, puts their ids in `model->selection`, and
// compares the texts of the filled menu. Chosen actions run on the fixture's loop, so it has to go
// idle before the store is checked.
constexpr const char* alice = "alice@example.com";
constexpr const char* bob = "bob@example.net";

// Enabled state becomes part of the text: a disabled entry named "X" comes out as "X (off)", so
// one string comparison covers both.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> made;
    for (QAction* const item : menu.actions()) {
        made.push_back(item->text().toStdString() + (item->isEnabled() ? "" : " (off)"));
    }
    return made;
}

// A set drops order and repeats, so comparisons through it check which folders are offered, not
// their order.
std::set<std::string> titleSet(const QMenu& menu) {
    const std::vector<std::string> list = titles(menu);
    return {list.begin(), list.end()};
}

class MoveTargetsTest : public ::testing::Test, public MailboxFixture {
protected:
    static void SetUpTestSuite() {
        useTemporaryThemeSettings();
        qtApplication();
    }

    void SetUp() override {
        // Drafts and All Mail exist on this account, so their absence from an expected menu shows
        // that they were left out, not that the account has none.
        FakeIMAPSession& aliceServer = addAccount(alice, {{"INBOX", FolderRole::inbox, true},
                                                          {"Archive", FolderRole::archive, true},
                                                          {"Trash", FolderRole::trash, true},
                                                          {"Junk", FolderRole::junk, true},
                                                          {"Sent", FolderRole::sent, true},
                                                          {"Drafts", FolderRole::drafts, true},
                                                          {"All Mail", FolderRole::all, true}});
        deliver(aliceServer, "INBOX", mailHeader("a1", "Lunch", 5));
        deliver(aliceServer, "INBOX", mailHeader("a2", "Invoice", 6));
        deliver(aliceServer, "Sent", mailHeader("a3", "Report", 7, alice));
        sync(alice, "INBOX");
        // "Report" is stored but stays out of the listed inboxes. Being the first message in
        // "Sent", it can later be fetched there as UID 1.
        sync(alice, "Sent");
        FakeIMAPSession& bobServer = addAccount(bob);
        deliver(bobServer, "INBOX", mailHeader("b1", "Tickets", 8));
        sync(bob, "INBOX");
        // `listed` reads the model's current list, so the list must have loaded before a test body
        // starts.
        show(FolderRef::allInboxes());
        loop.runUntilIdle();
    }

    // Searches the listed messages, not the store. An unknown subject records a failure and yields
    // 0, and the test goes on, since ADD_FAILURE does not stop it.
    std::int64_t listed(const std::string& subject) const {
        for (const StoredMessage& message : model->messages.get()) {
            if (message.subject == subject) {
                return *message.id;
            }
        }
        ADD_FAILURE() << subject;
        return 0;
    }

    // The selection is set before the menu is filled, because `fill` is handed the model and no
    // ids. Nothing is triggered here, so no move runs.
    std::set<std::string> offeredFor(std::set<std::int64_t> selection) {
        model->selection = std::move(selection);
        QMenu menu;
        MoveTargets::fill(menu, model, [](const std::function<void()>& operation) { operation(); });
        return titleSet(menu);
    }
};

TEST_F(MoveTargetsTest, TheNoticeOrTheFoldersOfOneAccount) {
    const std::set<std::string> notice = {"Select messages from one account (off)"};
    EXPECT_EQ(offeredFor({}), notice);
    // One message of each account: the targets span two accounts, which gives the same notice as
    // an empty selection.
    EXPECT_EQ(offeredFor({listed("Lunch"), listed("Tickets")}), notice);
    // All in one inbox: not the inbox, nor drafts or all mail; trash and junk like any other.
    EXPECT_EQ(offeredFor({listed("Lunch"), listed("Invoice")}),
              (std::set<std::string>{"Archive", "Trash", "Junk", "Sent"}));
    EXPECT_EQ(offeredFor({listed("Tickets")}), (std::set<std::string>{"Archive", "Trash", "Sent"}));

    // Targets in two folders of the account: both folders are offered.
    ListedMessages rows = model->messages.get();
    // The inbox list has no "Report", so its stored copy is appended by hand; without it `listed`
    // would fail on that subject.
    rows.push_back(*store->fetchMessageByUID(alice, "Sent", 1));
    model->messages = rows;
    EXPECT_EQ(offeredFor({listed("Lunch"), listed("Report")}),
              (std::set<std::string>{"INBOX", "Archive", "Trash", "Junk", "Sent"}));
}

TEST_F(MoveTargetsTest, AChosenFolderRunsTheMoveThroughActOnce) {
    model->selection = std::set<std::int64_t>{listed("Lunch")};
    QMenu menu;
    int calls = 0;
    // Counting inside the callback shows that the move goes through it: a move made around it
    // would leave `calls` at 0.
    MoveTargets::fill(menu, model, [&](const std::function<void()>& operation) {
        ++calls;
        operation();
    });
    QAction* archive = nullptr;
    for (QAction* const item : menu.actions()) {
        if (item->text() == "Archive") {
            archive = item;
        }
    }
    ASSERT_NE(archive, nullptr);
    archive->trigger();
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    // Two messages were delivered to this inbox; "Lunch" has left and "Invoice" remains, which
    // gives 1.
    EXPECT_EQ(store->fetchMessages(alice, "INBOX", 10).size(), 1U);
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Moved to Archive");
}

TEST_F(MoveTargetsTest, TheMenuOfAnUnselectedRowOffersThatRowsFolders) {
    MessageListBody body(model, {});
    body.resize(420, 400);
    body.show();
    QCoreApplication::processEvents();
    // The selected row belongs to the other account than the row whose menu is opened, so the two
    // possible sources of folders can be told apart.
    model->selection = std::set<std::int64_t>{listed("Lunch")};
    QCoreApplication::processEvents();

    std::unique_ptr<QMenu> menu = body.contextMenu(body.rows()->rowOf(listed("Tickets")));
    ASSERT_TRUE(menu);
    QMenu* moveTo = nullptr;
    for (QAction* const item : menu->actions()) {
        if (item->text() == "Move to") {
            moveTo = item->menu();
        }
    }
    ASSERT_NE(moveTo, nullptr);
    // No "Junk" here: it would be offered for the selected "Lunch", whose account has that folder.
    EXPECT_EQ(titleSet(*moveTo), (std::set<std::string>{"Archive", "Trash", "Sent"}));

    // Choosing one moves that row alone: the selected one stays.
    for (QAction* const item : moveTo->actions()) {
        if (item->text() == "Trash") {
            item->trigger();
        }
    }
    loop.runUntilIdle();
    EXPECT_TRUE(store->fetchMessages(bob, "INBOX", 10).empty());
    EXPECT_EQ(store->fetchMessages(alice, "INBOX", 10).size(), 2U);
}

} // namespace
} // namespace tolvex::test
