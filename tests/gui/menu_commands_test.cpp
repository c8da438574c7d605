// The menu bar over a seeded store: enabled states and titles follow the model, every item has its key,
// and Ctrl+Backspace in a text field edits the field instead of deleting mail.
#include "app/account_runtime.h"
#include "app/app_model.h"
#include "app/folder_ref.h"
#include "gui/menus/app_menu_bar.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::SeededStore;

// Builds the menu bar over a model with a seeded store and checks that its items follow that
// model. A test changes the model, lets the event loop turn, then looks an item up by its object
// name and reads its state, title or key. Requests to open a window come back through a callback,
// which keeps them in the order they arrived. The table of cases runs on one model from top to
// bottom, so a case starts from whatever the earlier ones left behind.
struct Opened {
    QString identifier;
    std::optional<std::int64_t> value;
};

// GoogleTest builds this fixture anew for each test, so model changes and recorded windows don't
// reach the next one.
class MenuCommands : public ::testing::Test {
protected:
    MenuCommands() {
        test::qtApplication();
        model = AppModel::make(fixture.environment(loop));
        seeded.showIn(*model);
        window.setCentralWidget(new QWidget);
        // The callback keeps a pointer to the fixture, which outlives the menu because the window
        // is its member. The last argument is the website host; without one the update item stays
        // disabled.
        installAppMenuBar(
            window, model,
            [this](const QString& identifier, std::optional<std::int64_t> value) {
                opened.push_back({identifier, value});
            },
            std::nullopt);
        window.show();
        window.activateWindow();
        settle();
    }

    static void settle() {
        // Handling one event can post another, so a few turns are made before the menu is read.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // A missing item is recorded as a failure and returned as null. Loops over many items test for
    // null and go on, so one missing name doesn't hide the results of the others.
    QAction* action(const char* name) const {
        QAction* const found = window.menuBar()->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A runtime without a server, so folder roles are known; added after the folder is selected, as
    // selecting one would start its server watch.
    void addRuntime(const std::string& account,
                    const std::vector<std::pair<std::string, std::string>>& folders) {
        // Only the address and the folders are filled in, which is enough to give each folder its
        // role.
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config.email = account;
        for (const auto& [name, role] : folders) {
            StoredFolder folder;
            folder.accountID = account;
            folder.name = name;
            folder.role = role;
            runtime->folders.push_back(folder);
        }
        // The assignment replaces a runtime the account already had, so a second call for one
        // account does not merge the folder lists.
        model->runtimes.mutate([&](AppModel::Runtimes& map) { map[account] = runtime; });
    }

    // Shows the folder's stored rows as the list and selects the first `count` of them.
    void showFolder(const FolderRef& folder, const std::string& account, const std::string& mailbox,
                    std::size_t count) {
        // The folder comes first, then the rows, then the selection, so the selected ids belong to
        // rows already in the list. The rows are read from the store, so messages a test adds must
        // be saved before this call. At most 50 are read, and a count above the number of rows
        // selects them all.
        model->selectedFolder = folder;
        std::vector<StoredMessage> rows = seeded.store->fetchMessages(account, mailbox, 50);
        std::set<std::int64_t> chosen;
        for (std::size_t index = 0; index < count && index < rows.size(); ++index) {
            // The id is optional in the type; rows read back from the store have one, so it is
            // used without a test.
            chosen.insert(*rows[index].id);
        }
        model->messages = rows;
        model->selection = chosen;
    }

    // The order of these members matters. The store is opened in the fixture's folder, so the
    // fixture must exist first. Members are destroyed in reverse, so the window with its menu goes
    // before this reference to the model, and the store and loop go after both.
    test::ShellFixture fixture;
    QtRunLoop loop;
    const SeededStore seeded{fixture.folder};
    std::shared_ptr<AppModel> model;
    QMainWindow window;
    std::vector<Opened> opened;
};

// The message ID is made from the UID, so different UIDs give different messages: 40 becomes
// <trashed-40> and 41 becomes <trashed-41>. Saving two with the same UID would repeat the ID as
// well.
StoredMessage trashed(const std::string& account, const std::string& mailbox, std::int64_t uid) {
    StoredMessage made;
    made.accountID = account;
    made.mailbox = mailbox;
    made.uid = uid;
    made.messageID = "<trashed-" + std::to_string(uid) + ">";
    made.subject = "Old news";
    made.fromAddress = "old@example.com";
    // The system clock can be finer than microseconds, and such a narrowing needs an explicit
    // cast.
    made.date = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    made.seen = true;
    return made;
}

TEST_F(MenuCommands, EnabledStatesAndTitlesFollowTheModel) {
    // The maps name just the items a case is about; items left out are not checked for it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::map<std::string, bool> enabled;
        std::map<std::string, std::string> titles;
    };
    // The functions capture by reference and run in the loop below, not here. Reordering the cases
    // can change their results: "flagged" sets only the folder and the selection and still has the
    // runtime that "all in trash" added for Ann.
    const std::vector<Case> cases = {
        {"no account", [&] { model->accounts = std::vector<AccountConfig>{}; }, {{"newMessage", false}}, {}},
        {"two selected",
         [&] {
             // The case before emptied the account list, so the seeded accounts are put back
             // first.
             seeded.showIn(*model);
             showFolder(FolderRef::folder(SeededStore::ann, "INBOX"), SeededStore::ann, "INBOX", 2);
         },
         {{"newMessage", true},
          {"reply", false},
          {"replyAll", false},
          {"forward", false},
          {"archive", true},
          {"delete", true},
          {"moveToItem", true},
          {"flag", true},
          {"read", true}},
         {{"delete", "Move to Trash"}}},
        {"one selected",
         [&] { showFolder(FolderRef::folder(SeededStore::ann, "INBOX"), SeededStore::ann, "INBOX", 1); },
         {{"reply", true}, {"replyAll", true}, {"forward", true}, {"editDraft", false}},
         {}},
        {"nothing selected",
         [&] { showFolder(FolderRef::folder(SeededStore::ann, "INBOX"), SeededStore::ann, "INBOX", 0); },
         {{"archive", false},
          {"delete", false},
          {"moveToItem", false},
          {"flag", false},
          {"read", false},
          {"markAllRead", true}},
         {}},
        {"all in trash",
         [&] {
             // Saved before the folder is shown, since the rows of the list are read from the
             // store. Both messages are then selected, so the whole selection lies in the trash.
             seeded.store->saveMessages(
                 {trashed(SeededStore::ann, "Trash", 40), trashed(SeededStore::ann, "Trash", 41)});
             showFolder(FolderRef::folder(SeededStore::ann, "Trash"), SeededStore::ann, "Trash", 2);
             // The runtime gives the folder its trash role, and with it the delete item offers the
             // permanent deletion.
             addRuntime(SeededStore::ann, {{"INBOX", "inbox"}, {"Trash", "trash"}});
         },
         {{"delete", true}, {"emptyFolder", true}},
         {{"delete", "Delete Permanently…"}, {"emptyFolder", "Empty Trash…"}}},
        {"flagged",
         [&] {
             // Flagged is not a single folder that could be emptied, so the item is off and its
             // title falls back to the plain "Trash".
             model->selectedFolder = FolderRef::flagged();
             model->selection = std::set<std::int64_t>{};
         },
         {{"emptyFolder", false}},
         {{"emptyFolder", "Empty Trash…"}}},
        {"a trash folder named otherwise",
         [&] {
             // The role marks this folder as the trash, while the title takes the folder's own
             // name. Nothing is selected, which shows that emptying a folder does not depend on a
             // selection.
             seeded.store->saveMessages({trashed(SeededStore::ben, "Deleted Items", 50)});
             showFolder(FolderRef::folder(SeededStore::ben, "Deleted Items"), SeededStore::ben,
                        "Deleted Items", 0);
             addRuntime(SeededStore::ben, {{"INBOX", "inbox"}, {"Deleted Items", "trash"}});
         },
         {{"emptyFolder", true}},
         {{"emptyFolder", "Empty Deleted Items…"}}},
        {"no body", [&] { model->body = std::nullopt; }, {{"loadImages", false}}, {}},
        {"nothing blocked",
         [&] {
             // There is a body with HTML, but its blocked count is 0, so an open message alone
             // does not enable the item.
             StoredBody body;
             body.html = "<p>Hi</p>";
             body.remoteBlocked = 0;
             model->body = body;
         },
         {{"loadImages", false}},
         {}},
        {"images blocked",
         [&] {
             StoredBody body;
             body.html = "<p><img src=\"https://example.com/a.png\"></p>";
             // A count above 0 is what this case adds, and the item turns on.
             body.remoteBlocked = 2;
             model->body = body;
         },
         {{"loadImages", true}},
         {}},
        {"no website host", [] {}, {{"checkForUpdates", false}}, {{"checkForUpdates", "Check for Updates…"}}},
    };
    for (const Case& c : cases) {
        // The items are updated through the event loop, so reading them straight after the change
        // could still show the state of the previous case.
        c.arrange();
        settle();
        for (const auto& [name, on] : c.enabled) {
            if (QAction* const item = action(name.c_str())) {
                EXPECT_EQ(item->isEnabled(), on) << c.name << ": " << name;
            }
        }
        for (const auto& [name, title] : c.titles) {
            if (QAction* const item = action(name.c_str())) {
                EXPECT_EQ(item->text().toStdString(), title) << c.name << ": " << name;
            }
        }
    }
    // The tooltip gives the reason why the item is disabled.
    EXPECT_EQ(action("checkForUpdates")->toolTip().toStdString(),
              "This build has no website address to check");
}

TEST_F(MenuCommands, TheUpdateItemWithASiteHost) {
    QMainWindow other;
    // A second window gets its own menu bar over the same model, this time with a host. Its
    // callback ignores the requests, as no window is opened here.
    installAppMenuBar(
        other, model, [](const QString&, std::optional<std::int64_t>) {}, "tolvex.example");
    settle();
    QAction* const check = other.menuBar()->findChild<QAction*>(QStringLiteral("checkForUpdates"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(check->toolTip().toStdString(),
              "Asks the Tolvex Mail site once, now. The app never checks by itself.");
    // The flag is set by hand, so no request is made. While it is set the item is off and can't
    // start a second check.
    model->checkingForUpdates = true;
    settle();
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->text().toStdString(), "Checking for Updates…");
}

TEST_F(MenuCommands, EveryItemHasItsKeyAndTheMenusTheirOrder) {
    // An empty sequence means the item must have no key, so a shortcut added there by mistake
    // fails as well.
    const std::vector<std::pair<const char*, QKeySequence>> keys = {
        {"newMessage", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"reply", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"replyAll", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"forward", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {"editDraft", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {"archive", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_A)},
        {"delete", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"flag", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {"read", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)},
        {"markAllRead", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {"emptyFolder", QKeySequence()},
        {"loadImages", QKeySequence()},
        {"network", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)},
        {"agents", QKeySequence()},
        {"ask", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)},
        {"closeWindow", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"settings", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"checkForUpdates", QKeySequence()},
    };
    for (const auto& [name, key] : keys) {
        if (QAction* const item = action(name)) {
            EXPECT_EQ(item->shortcut(), key) << name;
        }
    }
    QStringList menus;
    // Joining the titles into one string makes a single comparison catch a missing, extra or
    // misplaced menu.
    for (QAction* const top : window.menuBar()->actions()) {
        menus << top->text();
    }
    EXPECT_EQ(menus.join(QLatin1Char(',')).toStdString(), "File,Edit,Message,Window,Help");

    QStringList message;
    for (QAction* const item :
         window.menuBar()->findChild<QMenu*>(QStringLiteral("messageMenu"))->actions()) {
        // A separator would otherwise show as an empty title, so it is written as a dash and its
        // place is checked too.
        message << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    EXPECT_EQ(
        message.join(QLatin1Char(',')).toStdString(),
        "New Message,-,Reply,Reply All,Forward,Edit Draft,-,Archive,Move to Trash,Move to,Flag / Unflag,"
        "Mark as Read / Unread,-,Mark All as Read,Empty Trash…,-,Load Images");
}

TEST_F(MenuCommands, TheWindowItemsAndNewMessageOpenTheirWindows) {
    // These four call the callback within trigger() itself, so the count is checked without
    // running the event loop.
    action("network")->trigger();
    action("agents")->trigger();
    action("ask")->trigger();
    action("settings")->trigger();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].identifier, QStringLiteral("network"));
    EXPECT_EQ(opened[1].identifier, QStringLiteral("agents"));
    EXPECT_EQ(opened[2].identifier, QStringLiteral("ask"));
    EXPECT_EQ(opened[3].identifier, QStringLiteral("settings"));

    action("newMessage")->trigger();
    // Unlike the four items above, this one answers later, through the event loop. The wait ends
    // with the fifth request or after 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (opened.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // On failure the model's last error is printed, which tells a failed draft from a slow one.
    ASSERT_EQ(opened.size(), 5u) << model->lastError->value_or("");
    EXPECT_EQ(opened[4].identifier, QStringLiteral("compose"));
    // The compose request carries the draft's id, and the draft must already be in the store when
    // the request arrives.
    ASSERT_TRUE(opened[4].value.has_value());
    EXPECT_TRUE(seeded.store->fetchDraft(*opened[4].value).has_value());
}

TEST_F(MenuCommands, MoveToListsTheFoldersTheSelectionCanMoveTo) {
    showFolder(FolderRef::folder(SeededStore::ann, "INBOX"), SeededStore::ann, "INBOX", 2);
    addRuntime(SeededStore::ann,
               {{"INBOX", "inbox"}, {"Archive", "archive"}, {"Drafts", "drafts"}, {"Trash", "trash"}});
    settle();
    auto* const moveTo = window.menuBar()->findChild<QMenu*>(QStringLiteral("moveTo"));
    ASSERT_NE(moveTo, nullptr);
    // The signal is emitted by hand because the menu is not really opened, and its entries are
    // filled in on that signal. If a second opening appended to the first, the result would be
    // "Archive,Trash,Archive,Trash".
    const auto titles = [&] {
        emit moveTo->aboutToShow();
        QStringList shown;
        for (QAction* const item : moveTo->actions()) {
            shown << item->text();
        }
        return shown.join(QLatin1Char(',')).toStdString();
    };
    // Of the four folders, INBOX already holds the selected messages and Drafts is not offered, so
    // two remain.
    EXPECT_EQ(titles(), "Archive,Trash");
    // Built anew each time it opens.
    EXPECT_EQ(titles(), "Archive,Trash");
}

TEST_F(MenuCommands, CtrlBackspaceInATextFieldDeletesToTheLineStartAndNoMail) {
    // In a trash folder the delete item asks at once for the permanent deletion, which shows whether it ran.
    seeded.store->saveMessages({trashed(SeededStore::ann, "Trash", 40)});
    showFolder(FolderRef::folder(SeededStore::ann, "Trash"), SeededStore::ann, "Trash", 1);
    addRuntime(SeededStore::ann, {{"INBOX", "inbox"}, {"Trash", "trash"}});
    // The field sits in the same window as the menu bar, so the delete item's shortcut competes
    // for the key.
    auto* const field = new QLineEdit(QStringLiteral("abc def"), window.centralWidget());
    field->show();
    window.activateWindow();
    field->setFocus();
    // Puts the cursor at the end without selecting, so all seven characters lie before it.
    field->end(false);
    settle();
    // A disabled item could not run, and the checks below would then pass without proving
    // anything.
    ASSERT_TRUE(action("delete")->isEnabled());
    ASSERT_EQ(action("delete")->text().toStdString(), "Delete Permanently…");

    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    // Deleting only the last word would leave "abc ", so an empty field shows that the whole line
    // up to the cursor went.
    EXPECT_EQ(field->text().toStdString(), "");
    // No question, no error, and one row both in the list and in the store: the key did not reach
    // the delete item.
    EXPECT_FALSE(model->confirmPermanentDelete.get());
    EXPECT_FALSE(model->lastError->has_value());
    EXPECT_EQ(model->messages->size(), 1u);
    EXPECT_EQ(seeded.store->fetchMessages(SeededStore::ann, "Trash", 50).size(), 1u);

    // A field that takes no text leaves the key to the mail.
    field->setText(QStringLiteral("abc def"));
    // The text and the focus stay as before, so being read-only is what sends the key on to the
    // menu.
    field->setReadOnly(true);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    EXPECT_EQ(field->text().toStdString(), "abc def");
    // The flag shows that the question is asked, so the delete item ran this time.
    EXPECT_TRUE(model->confirmPermanentDelete.get());
}

} // namespace
} // namespace tolvex
