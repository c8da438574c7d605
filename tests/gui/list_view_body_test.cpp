// The list area over a model with a scripted account: rows follow the model by edits (scroll kept), a long
// list fills in below its first rows (only those rows measured and counted), rows coming into view ask for
// previews, the end pages in older mail, clicks, keys and the row menu act on the selection, and the
// placeholders.
#include "app/mailbox_fixture.h"
#include "app/new_mail_merge.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/message_list_view.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Drives a message list widget with mail that goes from a scripted server through a sync into the
// model, then checks the widget's rows against the model's messages. Two event loops are in play:
// the model's `loop` and Qt's own. Tests run both through `settle` when they want the end state,
// and only one of them when they need to see a list that is still filling or a load still under
// way. Row positions shift as mail comes and goes, so rows are followed by message id, which is
// also the key the row model reports. Where row heights matter, a second list built from the same
// model serves as the reference.
constexpr const char* alice = "alice@example.com";

// A test calls `fill` first and `makeBody` second: the widget is built over a model that already
// shows the inbox, and `click` and `centreOf` use `body` without a null check.
class ListViewBody : public ::testing::Test, public MailboxFixture {
protected:
    static void SetUpTestSuite() {
        useTemporaryThemeSettings();
        qtApplication();
    }

    // Rows are numbered from 1 and a higher number is older mail, so "Row 1" heads the list. With
    // `seenEvery` 3, messages 3, 6, 9 and so on are read and `count - count / 3` stay unread. The
    // default 0 leaves everything unread, and the test for it comes before the modulo so that
    // nothing is divided by zero. A `count` of 0 still adds the account and shows its empty inbox.
    void fill(int count, int seenEvery = 0) {
        server = &addAccount(alice);
        for (int n = 1; n <= count; ++n) {
            RemoteHeader header = mailHeader("m" + std::to_string(n), "Row " + std::to_string(n), n);
            header.seen = seenEvery > 0 && n % seenEvery == 0;
            deliver(*server, "INBOX", header);
        }
        sync(alice, "INBOX");
        show(FolderRef::folder(alice, "INBOX"));
        loop.runUntilIdle();
    }

    // The callback records what the list asks to have opened instead of opening a window. The size
    // decides how many rows are in view, and with that which previews are asked for, so it is set
    // before the widget is shown and the loops run.
    MessageListBody& makeBody(QSize size) {
        body = std::make_unique<MessageListBody>(
            model, [this](const QString& id, std::optional<std::int64_t> value) {
                opened.emplace_back(id.toStdString(), value);
            });
        body->resize(size);
        body->show();
        settle();
        return *body;
    }

    // Work on one loop can queue work on the other, so the two take turns. The number of rounds is
    // fixed at four; it does not wait for both loops to be idle.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            loop.runUntilIdle();
        }
    }

    // The ids in the model's order, which is what the row model's `keys()` should equal. Each
    // listed message must have a row id, as the optional is dereferenced unchecked.
    std::vector<std::int64_t> ids() const {
        std::vector<std::int64_t> made;
        for (const StoredMessage& message : model->messages.get()) {
            made.push_back(*message.id);
        }
        return made;
    }

    // The point is in viewport coordinates, which is why `click` sends its event to the viewport
    // and not to the list view itself. The row has to be scrolled into view for the click to land
    // on it.
    QPoint centreOf(int row) const { return body->listView()->visualRect(body->rows()->index(row)).center(); }

    void click(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(body->listView()->viewport(), Qt::LeftButton, modifiers, centreOf(row));
        settle();
    }

    // Matches the exact text of top-level entries only and gives null when there is none, so
    // callers check the result before triggering it.
    QAction* action(QMenu& menu, const QString& title) const {
        for (QAction* const item : menu.actions()) {
            if (item->text() == title) {
                return item;
            }
        }
        return nullptr;
    }

    // Null until `fill` has run; tests that deliver more mail later use it to reach the same
    // account.
    FakeIMAPSession* server = nullptr;
    std::unique_ptr<MessageListBody> body;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> opened;
};

TEST_F(ListViewBody, NewRowsAreInsertedWithoutAResetAndTheScrolledViewStays) {
    fill(60);
    makeBody({420, 500});
    ASSERT_EQ(body->rows()->keys(), ids());
    QSignalSpy resets(body->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(body->rows(), &QAbstractItemModel::rowsInserted);

    QScrollBar* const bar = body->listView()->verticalScrollBar();
    bar->setValue(1500);
    settle();
    // The row that crosses the top edge of the viewport. Its key and its pixel offset are both
    // kept: the key alone would miss a shift by part of a row.
    const QModelIndex top = body->listView()->indexAt(QPoint(200, 0));
    const std::int64_t topKey = body->rows()->key(top.row());
    const int topY = body->listView()->visualRect(top).top();
    // A persistent index is moved along by row insertions but invalidated by a model reset, so it
    // shows whether the change reached the view as real edits.
    const QPersistentModelIndex hovered(body->rows()->index(top.row() + 2));
    const std::int64_t hoveredKey = body->rows()->key(hovered.row());

    ListedMessages rows = model->messages.get();
    std::vector<StoredMessage> fresh;
    for (std::int64_t id = 9001; id <= 9005; ++id) {
        StoredMessage made = rows.front();
        // The copies need ids of their own, because rows are told apart by id.
        made.id = id;
        made.subject = "New " + std::to_string(id);
        fresh.push_back(made);
    }
    rows.insert(rows.begin(), fresh.begin(), fresh.end());
    model->messages = rows;
    settle();

    EXPECT_EQ(body->rows()->keys(), ids());
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    // Arguments 1 and 2 of `rowsInserted` are the first and last new row, both inclusive: five
    // messages on top are rows 0 to 4, in a single insert.
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserts.at(0).at(2).toInt(), 4);
    const QModelIndex stillTop = body->listView()->indexAt(QPoint(200, 0));
    EXPECT_EQ(body->rows()->key(stillTop.row()), topKey);
    EXPECT_EQ(body->listView()->visualRect(stillTop).top(), topY);
    ASSERT_TRUE(hovered.isValid());
    EXPECT_EQ(body->rows()->key(hovered.row()), hoveredKey);

    // Removing rows and scrolled to the top: the new first row shows.
    bar->setValue(0);
    // The end of the range is exclusive, so ten rows go, at positions 10 to 19.
    rows.erase(rows.begin() + 10, rows.begin() + 20);
    model->messages = rows;
    settle();
    EXPECT_EQ(body->rows()->keys(), ids());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), 0);
}

// A list whose limit is past one read shows its first rows at once; the rest come in below them in the
// loop's later turns, the scrolled view staying where it is.
TEST_F(ListViewBody, RowsPastTheFirstReadComeInBelowInLaterTurns) {
    // One and a half reads, so the first read cannot hold the whole list and a remainder is left
    // for a later turn.
    const int total = int(AppModel::listReadAtOnce) * 3 / 2;
    fill(total);
    // Pages the rest of the folder in until the server has nothing older. Otherwise the row for
    // older mail could still be there at the end, and the total would not be reached.
    while (!syncer(alice)->loadOlder("INBOX", 500).reachedStart) {
    }
    makeBody({420, 500});
    QSignalSpy resets(body->rows(), &QAbstractItemModel::modelReset);
    model->listLimit = 100'000;
    model->reloadMessageList(true);
    // Only Qt's events are run here. `settle` would run the model's loop too and bring in the
    // remaining rows before the partial list could be checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(body->rows()->messageCount(), AppModel::listReadAtOnce);
    EXPECT_TRUE(body->rows()->hasOlderMailRow());

    QScrollBar* const bar = body->listView()->verticalScrollBar();
    bar->setValue(1500);
    QCoreApplication::processEvents();
    const QModelIndex top = body->listView()->indexAt(QPoint(200, 0));
    const std::int64_t topKey = body->rows()->key(top.row());
    const int topY = body->listView()->visualRect(top).top();
    // Each later turn measures only the rows it brought: the rows above keep their heights.
    const std::size_t listed = model->messages->size();
    loop.runUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_GT(model->messages->size(), listed);
    EXPECT_EQ(body->rowsMeasured(), model->messages->size() - listed);
    settle();
    EXPECT_EQ(body->rows()->messageCount(), total);
    EXPECT_EQ(body->rows()->keys(), ids());
    EXPECT_FALSE(body->rows()->hasOlderMailRow());
    EXPECT_EQ(resets.count(), 0);
    const QModelIndex stillTop = body->listView()->indexAt(QPoint(200, 0));
    EXPECT_EQ(body->rows()->key(stillTop.row()), topKey);
    EXPECT_EQ(body->listView()->visualRect(stillTop).top(), topY);
    // A list built over the finished model measures all its rows afresh, so equal heights mean
    // that filling in turns left no stale or missing height behind.
    MessageListBody other(model, {});
    EXPECT_EQ(body->rows()->heights(), other.rows()->heights());
}

// The counts line over a list filled in turns: the rows appended are counted on top of the last count, and
// a change of anything else has every row counted again.
TEST_F(ListViewBody, TheUnreadCountFollowsAListFilledInTurns) {
    // Two and a half reads, so that rows are appended in more than one later turn and the count
    // has to be carried forward repeatedly.
    const int total = int(AppModel::listReadAtOnce) * 5 / 2;
    fill(total, 3);
    while (!syncer(alice)->loadOlder("INBOX", 500).reachedStart) {
    }
    MessageListView column(model, {});
    column.resize(420, 500);
    column.show();
    settle();
    const auto shown = [&] { return column.countsLabel()->text().toStdString(); };
    model->listLimit = 100'000;
    model->reloadMessageList(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), MessageListView::countsText(*model));
    // `listed` starts at 0 to get into the loop, and the loop ends after a turn that adds no rows.
    // `runPostedSoFar` rather than `runUntilIdle` keeps the turns apart, so the label is compared
    // with a full count after each of them.
    for (std::size_t listed = 0; listed != model->messages->size();) {
        listed = model->messages->size();
        loop.runPostedSoFar();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), MessageListView::countsText(*model)) << listed << " rows";
    }
    ASSERT_EQ(model->messages->size(), std::size_t(total));
    EXPECT_EQ(shown(), std::to_string(total - total / 3) + " unread");

    model->conversationInfo.mutate([&](std::map<std::int64_t, Conversation>& conversations) {
        // The first message is number 1, which `fill` left unread as 1 is not a multiple of 3, so
        // the count falls by exactly one. No row is added here, so a count that only looked at
        // appended rows would miss it.
        conversations.at(*model->messages->front().id).hasUnread = false;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), std::to_string(total - total / 3 - 1) + " unread");
}

// New mail merged on top keeps the other rows' measured heights: the rows are those a list made anew from
// the same model shows, also when something else a height depends on changed in the same turn.
TEST_F(ListViewBody, RowsAfterNewMailAreTheRowsOfAListMadeAnew) {
    // A full list: the merge cuts its end.
    fill(80);
    // 80 messages under a limit of 60 fill the list to its limit, so two rows arriving on top have
    // to push others off the end.
    model->listLimit = 60;
    model->reloadMessageList(true);
    ASSERT_EQ(model->messages->size(), 60U);
    makeBody({420, 500});
    const auto rowsAnew = [&] {
        MessageListBody other(model, {});
        return std::pair(other.rows()->keys(), other.rows()->heights());
    };
    const auto shownRows = [&] { return std::pair(body->rows()->keys(), body->rows()->heights()); };
    const auto listedID = [&](std::size_t position) { return *model->messages->at(position).id; };
    int minutesAgo = 0;
    const auto newMail = [&](const std::function<void()>& alongside) {
        // `fill` starts at one minute ago, so going down from 0 dates each new message later than
        // all before it: the first case uses -1 and -2, the next -3 and -4. The number is part of
        // the message id too, which keeps the ids distinct.
        --minutesAgo;
        RemoteHeader fresh = mailHeader("fresh" + std::to_string(minutesAgo), "Fresh", minutesAgo);
        fresh.listUnsubscribe = "<https://news.example/leave>";
        deliver(*server, "INBOX", fresh);
        // An answer to a listed conversation takes its row to the top.
        --minutesAgo;
        RemoteHeader answer = mailHeader("answer" + std::to_string(minutesAgo), "Re: Row 30", minutesAgo);
        answer.inReplyTo = "<m30@example.org>";
        answer.references = answer.inReplyTo;
        deliver(*server, "INBOX", answer);
        const AccountSyncer::FolderReport report = syncer(alice)->sync("INBOX");
        ASSERT_EQ(report.addedUIDs.size(), 2U);
        ASSERT_TRUE(NewMailMerge::mergeAdded(*model, alice, "INBOX", report.addedUIDs));
        // Runs after the merge but before any event is processed, so the view learns of both
        // changes together. Positions passed to `listedID` therefore refer to the merged list.
        alongside();
        settle();
        EXPECT_EQ(shownRows(), rowsAnew());
    };
    // The changes are not undone between cases, so later cases run on top of the earlier ones.
    // Each picks a different position from 10 to 16, below the two rows that the merge puts on
    // top.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"nothing else", [] {}},
        {"a listed row found on the server",
         [&] { model->foundOnServer = std::set<std::int64_t>{listedID(10)}; }},
        {"a listed row's preview failed",
         [&] {
             model->previewFailed.mutate([&](std::set<std::int64_t>& ids) { ids.insert(listedID(12)); });
         }},
        {"a listed row's body stored",
         [&] {
             model->downloadedRows.mutate([&](std::set<std::int64_t>& ids) { ids.insert(listedID(14)); });
         }},
        {"a listed row read again",
         [&] {
             model->messages.mutate(
                 [](ListedMessages& rows) { rows[16].listUnsubscribe = "<https://x.example>"; });
         }},
    };
    for (const auto& [name, alongside] : cases) {
        SCOPED_TRACE(name);
        newMail(alongside);
        // An `ASSERT` inside the lambda leaves only the lambda, so the comparison is made again
        // here to stop the whole test at the first case whose rows differ.
        ASSERT_EQ(shownRows(), rowsAnew());
    }
}

TEST_F(ListViewBody, OnlyRowsInViewAskForPreviewsBeforeAndAfterAScroll) {
    fill(100);
    makeBody({420, 300});
    const std::vector<std::int64_t> listed = ids();
    // 300 points of view and one page below; rows without a snippet are 77 points high (3 lines).
    const auto requestedUpTo = [&](std::size_t count) {
        return std::set<std::int64_t>(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(count));
    };
    // View and page below make 600 points. Row 7 starts at 7 × 77 = 539 and is inside; row 8
    // starts at 616 and is outside. That leaves rows 0 to 7, eight in all.
    EXPECT_EQ(model->previewRequested.get(), requestedUpTo(8));

    QScrollBar* const bar = body->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    const std::set<std::int64_t>& requested = model->previewRequested.get();
    EXPECT_TRUE(requested.contains(listed.back()));
    EXPECT_TRUE(requested.contains(listed[listed.size() - 4]));
    // The scroll bar jumps to the end in one step, so rows 8 to 91 are passed over without coming
    // into view and must not cost a request.
    for (std::size_t index = 8; index < listed.size() - 8; ++index) {
        EXPECT_FALSE(requested.contains(listed[index])) << index;
    }
}

TEST_F(ListViewBody, ScrollingToTheEndLoadsOlderMail) {
    fill(40);
    // Set before the widget is made, so that the row for older mail is there from the start.
    model->hasOlderMail = true;
    makeBody({420, 300});
    ASSERT_TRUE(body->rows()->hasOlderMailRow());
    EXPECT_FALSE(model->loadingOlder.get());

    QScrollBar* const bar = body->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Just Qt's events, not `settle`: running the model's loop as well could finish the load and
    // clear the flag before it is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->loadingOlder.get());
}

TEST_F(ListViewBody, ClicksKeysAndTheRowMenuActOnTheSelection) {
    fill(8);
    makeBody({420, 700});
    const std::vector<std::int64_t> listed = ids();

    click(1);
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[1]}));
    EXPECT_TRUE(body->listView()->hasFocus());
    click(3, Qt::ControlModifier);
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[1], listed[3]}));
    // The range runs from the last row clicked without Shift, row 3, to row 5, and replaces the
    // earlier selection, so row 1 drops out.
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[3], listed[4], listed[5]}));

    QTest::keyClick(body->listView(), Qt::Key_Down);
    // From the range 3 to 5 the key goes to row 4 alone, one below the range's start and not one
    // below its end.
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[4]}));
    // With Control held, "j" is not the single-key shortcut and the selection stays; plain "j"
    // then moves down like the arrow key.
    QTest::keyClick(body->listView(), 'j', Qt::ControlModifier);
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[4]}));
    QTest::keyClick(body->listView(), 'j');
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[5]}));
    defaults.set("singleKeyShortcuts", false);
    QTest::keyClick(body->listView(), 'j');
    EXPECT_EQ(model->selection.get(), (std::set<std::int64_t>{listed[5]}));
    // Switched back on because the "c" and "e" keys below are single-key shortcuts as well.
    defaults.set("singleKeyShortcuts", true);

    // "c" starts a new message, opened in a compose window once the draft is made.
    QTest::keyClick(body->listView(), 'c');
    settle();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].first, "compose");
    EXPECT_TRUE(opened[0].second.has_value());

    // "e" archives the selected row.
    QTest::keyClick(body->listView(), 'e');
    settle();
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Archived");
    const std::vector<std::int64_t> afterArchive = ids();
    EXPECT_EQ(std::count(afterArchive.begin(), afterArchive.end(), listed[5]), 0);

    // Archive from the menu of a row outside the selection: that row alone, the selection replaced.
    model->selection = std::set<std::int64_t>{listed[0]};
    settle();
    // Looked up by id because archiving a row can shift the positions noted in `listed`.
    const int row = body->rows()->rowOf(listed[2]);
    std::unique_ptr<QMenu> menu = body->contextMenu(row);
    ASSERT_TRUE(menu);
    QAction* const archive = action(*menu, QStringLiteral("Archive"));
    ASSERT_NE(archive, nullptr);
    archive->trigger();
    settle();
    const std::vector<std::int64_t> left = ids();
    EXPECT_EQ(std::count(left.begin(), left.end(), listed[2]), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), listed[0]), 1);
    EXPECT_FALSE(model->selection->contains(listed[0]));
}

TEST_F(ListViewBody, SelectedRowsReportThemselvesSelectedToAssistiveTechnology) {
    fill(6);
    makeBody({420, 700});
    const std::vector<std::int64_t> listed = ids();
    QAccessibleInterface* const list = QAccessible::queryAccessibleInterface(body->listView());
    ASSERT_NE(list, nullptr);
    // Reads the state through the accessibility interface, taking child number n to be row n. The
    // null check repeats the expectation above it because `EXPECT_NE` records a failure but
    // carries on.
    const auto selectedRows = [&] {
        std::vector<int> rows;
        for (int row = 0; row < body->rows()->messageCount(); ++row) {
            QAccessibleInterface* const cell = list->child(row);
            EXPECT_NE(cell, nullptr);
            if (cell != nullptr && cell->state().selected) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_TRUE(list->child(0)->state().selectable);

    click(1);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2, 3}));
    // A row that comes in on top moves the selected ones down.
    ListedMessages rows = model->messages.get();
    StoredMessage fresh = rows.front();
    fresh.id = 9001;
    rows.insert(rows.begin(), fresh);
    model->messages = rows;
    settle();
    ASSERT_EQ(body->rows()->rowOf(listed[1]), 2);
    // Offscreen, no accessibility client hears of the new row, so ask the selection model itself.
    QItemSelectionModel* const marks = body->listView()->selectionModel();
    std::vector<int> marked;
    for (int row = 0; row < body->rows()->messageCount(); ++row) {
        if (marks->isSelected(body->rows()->index(row))) {
            marked.push_back(row);
        }
    }
    EXPECT_EQ(marked, (std::vector<int>{2, 3, 4}));
    // The selection is cleared in the model, not by a click, so this checks the way from the model
    // to the view.
    model->selection = std::set<std::int64_t>{};
    settle();
    EXPECT_TRUE(selectedRows().empty());
}

TEST_F(ListViewBody, PlaceholdersOverAnEmptyList) {
    fill(0);
    makeBody({420, 300});
    EXPECT_EQ(body->placeholderTitle().toStdString(), "No Messages");

    model->searchText = std::string("zebra");
    settle();
    EXPECT_EQ(body->placeholderTitle().toStdString(), "No Results for \u201Czebra\u201D");

    model->searchText = std::string();
    // With no folder chosen there is nothing to call empty, so the title is blank instead of "No
    // Messages".
    model->selectedFolder = std::nullopt;
    settle();
    EXPECT_EQ(body->placeholderTitle().toStdString(), "");
}

TEST_F(ListViewBody, ASearchTheStoreRefusesShowsItsAnswerOverTheList) {
    fill(3);
    makeBody({420, 300});
    // An allowance this small makes the store give up even on three messages, so the refusal is
    // reached without a large mailbox.
    model->listSearchWork = 1;
    model->searchText = std::string("row");
    settle();
    EXPECT_EQ(body->placeholderTitle().toStdString(), "Couldn\u2019t Search for \u201Crow\u201D");
    // `value_or` turns an absent failure into a readable mismatch rather than a read of an empty
    // optional.
    EXPECT_EQ(body->placeholderDetail().toStdString(), model->searchFailure->value_or("(none)"));
    EXPECT_TRUE(body->placeholderDetail().startsWith("This search is too broad: "));

    // With the limit lifted the same list recovers: "row 2" matches one of the three subjects, and
    // the earlier failure must no longer cover the result.
    model->listSearchWork = std::nullopt;
    model->searchText = std::string("row 2");
    settle();
    EXPECT_EQ(ids().size(), 1u);
    EXPECT_EQ(body->placeholderTitle().toStdString(), "");
}

} // namespace
} // namespace tolvex::test
