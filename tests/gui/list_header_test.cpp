// The message list's frame over a seeded model: title and counts line, the sidebar button, the search
// field and its clear button, the filter row, the inbox tabs, Ctrl+K and the focus after the palette.
#include "gui/list/inbox_tab_button.h"
#include "gui/list/list_search_field.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_view.h"
#include "gui/logic/inbox_tab.h"
#include "gui/logic/pane_widths.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/search/clear_button.h"
#include "gui/search/filter_chip.h"
#include "gui/search/key_cap.h"
#include "gui/search/search_filter_row.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme/tool_button.h"
#include "gui/theme_environment.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

// An editor that claims Ctrl+K for itself, as an edit with a delete-to-end-of-line binding does.
class ClaimingEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Counts the Ctrl+K overrides accepted here. It stays at 0 when the window takes the key
    // before this edit sees it.
    int claims = 0;

protected:
    // Qt asks the focused widget with a ShortcutOverride event before it looks for a matching
    // shortcut. Accepting it makes the key arrive as an ordinary key press, which keyPressEvent
    // then handles.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* const key = static_cast<QKeyEvent*>(event);
            // Modifiers are compared as a whole, so Ctrl+Shift+K is not claimed and goes on to
            // QLineEdit.
            if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier) {
                ++claims;
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier) {
            // Drops the text right of the cursor: with the cursor at 4, "keep all of this" becomes
            // "keep". That change shows the tests which side got the key.
            setText(text().left(cursorPosition()));
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

TEST(InboxTabs, BadgesAndTheAllSum) {
    // Covers a count of zero, a category without a count (promos) and a counted category without a
    // tab (social).
    const std::map<MailCategory, std::int64_t> counts = {
        {MailCategory::primary, 2}, {MailCategory::updates, 0}, {MailCategory::social, 4}};
    const std::vector<InboxTab> tabs = InboxTab::strip(
        {MailCategory::primary, MailCategory::updates, MailCategory::promos}, counts, MailCategory::updates);
    // The loop below indexes expected by the size of tabs, so a wrong size has to stop the test
    // here. Three categories were passed in; the fourth tab is "All", added at the end.
    ASSERT_EQ(tabs.size(), 4U);
    const struct {
        const char* title;
        std::optional<std::string> badge;
        bool selected;
    } expected[] = {{"Primary", "2", false},
                    {"Updates", std::nullopt, true},
                    {"Promos", std::nullopt, false},
                    // Social is not shown, its count is in All's.
                    {"All", "6", false}};
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        EXPECT_EQ(tabs[index].title, expected[index].title);
        // Zero and a missing count both give no badge. "All" adds up the whole map, 2 + 0 + 4 = 6,
        // and not the badges on show.
        EXPECT_EQ(tabs[index].badge(), expected[index].badge) << tabs[index].title;
        EXPECT_EQ(tabs[index].selected, expected[index].selected) << tabs[index].title;
    }
    EXPECT_EQ(tabs[0].category, MailCategory::primary);
    // "All" carries no category, the same nullopt that stands for it as the selected tab.
    EXPECT_EQ(tabs[3].category, std::nullopt);
    EXPECT_EQ(tabs[0].help,
              "Show Primary (Gmail accounts: Gmail's own tabs; others: sorted on this computer from "
              "headers and sender)");
    EXPECT_EQ(tabs[3].help, "Show everything");
    // Without categories the strip still holds "All", so back() is valid; it is selected because
    // no category is, and its sum of zero shows no badge.
    EXPECT_TRUE(InboxTab::strip({}, {}, std::nullopt).back().selected);
    EXPECT_EQ(InboxTab::strip({}, {}, std::nullopt).back().badge(), std::nullopt);
}

class ListHeader : public ::testing::Test {
protected:
    // Runs once, before the first fixture object exists. The fixture has a QWidget member, and a
    // widget cannot be constructed before the application object.
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    // Puts the edit above the list in one real window, so tests can move the focus between them. A
    // failed ASSERT in here keeps the test body from running.
    void SetUp() override {
        seeded.showIn(*model);
        auto* const column = new QVBoxLayout(&window);
        // The window owns the edit and the view as its children and deletes them; the members are
        // plain pointers to them.
        edit = new ClaimingEdit(&window);
        column->addWidget(edit);
        view = new MessageListView(model, OpenWindow(), &window);
        column->addWidget(view, 1);
        window.resize(420, 640);
        window.show();
        window.activateWindow();
        // Keyboard focus and window shortcuts depend on the active window, so no test starts
        // before activation has arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // Lets the widgets catch up with the model. The second pass takes up work that the first one
    // leaves queued; neither pass waits for anything that needs time.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    bool listFocused() const {
        QWidget* const focused = QApplication::focusWidget();
        // isAncestorOf does not count the widget itself, hence the separate comparison with the
        // body. No focus at all counts as false.
        return focused && (focused == view->body() || view->body()->isAncestorOf(focused));
    }
    std::string counts() const { return view->countsLabel()->text().toStdString(); }
    std::string title() const { return view->titleLabel()->text().toStdString(); }

    // Members are built in this order: the model takes its environment from the fixture and the
    // loop, and the seeded store uses the fixture's folder, so both must stay below them.
    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    test::SeededStore seeded{fixture.folder};
    QWidget window;
    ClaimingEdit* edit = nullptr;
    MessageListView* view = nullptr;
};

TEST_F(ListHeader, TitleAndCountsFollowTheModel) {
    model->selectedFolder = FolderRef::folder(test::SeededStore::ann, "INBOX");
    StoredMessage seen;
    seen.id = 1;
    seen.seen = true;
    StoredMessage unseen;
    unseen.id = 2;
    model->messages = std::vector<StoredMessage>{seen, unseen};
    // The first row's thread has an unread message: it is drawn unread; the second's is all read.
    Conversation unreadThread;
    unreadThread.hasUnread = true;
    // The keys are the message ids set above, 1 and 2, which tie each conversation to its row.
    model->conversationInfo = std::map<std::int64_t, Conversation>{{1, unreadThread}, {2, Conversation()}};
    settle();
    const std::string inboxTitle = model->folderTitle(model->selectedFolder.get());
    // Makes sure the model's title names the folder, since the comparison below would also hold
    // for two empty strings.
    EXPECT_NE(inboxTitle.find("INBOX"), std::string::npos);
    EXPECT_EQ(title(), inboxTitle);
    EXPECT_EQ(counts(), "1 unread");
    EXPECT_EQ(counts(), MessageListView::countsText(*model));

    // The plain "Error" status does not displace the unread count, while the status after it does.
    model->status = std::string("Error");
    settle();
    EXPECT_EQ(counts(), "1 unread");
    model->status = std::string("Moved 2 messages");
    settle();
    EXPECT_EQ(counts(), "Moved 2 messages");
    // Cleared so that a leftover status cannot stand in the counts line during the search steps
    // below.
    model->status = std::string();

    // Blanks are no search.
    model->searchText = std::string("   ");
    settle();
    EXPECT_EQ(title(), inboxTitle);
    EXPECT_FALSE(view->filterRow()->isVisible());
    EXPECT_EQ(view->searchField()->textLabel()->text().toStdString(), "Search everything");
    // The key cap and the clear button take turns: the cap is there while nothing is searched, the
    // button once there is text.
    EXPECT_TRUE(view->searchField()->keyCap()->isVisible());
    EXPECT_EQ(view->searchField()->keyCap()->text().toStdString(), "Ctrl+K");

    model->searchText = std::string("dinner");
    model->serverSearchStatus = std::string("Searching servers\u2026");
    settle();
    EXPECT_EQ(title(), "Search");
    // The two messages put into the model above give "2 results"; the servers' status follows
    // after a middle dot.
    EXPECT_EQ(counts(), "2 results \u00B7 Searching servers\u2026");
    EXPECT_TRUE(view->filterRow()->isVisible());
    EXPECT_EQ(view->filterRow()->text(), "dinner");
    EXPECT_EQ(view->searchField()->textLabel()->text().toStdString(), "dinner");
    EXPECT_TRUE(view->searchField()->clearButton()->isVisible());
    EXPECT_FALSE(view->searchField()->keyCap()->isVisible());
    EXPECT_EQ(view->searchField()->accessibleName().toStdString(), "Search");
}

// A status longer than the pane is wide, at the list's width in the smallest and the first main window:
// it goes on to a second line, whole, with its first line on the title's baseline.
TEST_F(ListHeader, ALongStatusShowsWhole) {
    model->selectedFolder = FolderRef::folder(test::SeededStore::ann, "INBOX");
    const QString status = QStringLiteral("Will send Dec 29, 2026, 6:00\u202FPM while Tolvex Mail is open");
    model->status = status.toStdString();
    for (const int windowWidth : {1080, 1320}) {
        const int listWidth = int(PaneWidths::of(windowWidth, 1).listWidth);
        // The window is wider than the view by whatever the layout puts around it. Adding that
        // difference gives the view exactly listWidth, which the ASSERT below confirms: were the
        // window 420 and the view 398, 22 would be added.
        window.resize(listWidth + window.width() - view->width(), 640);
        settle();
        ASSERT_EQ(view->width(), listWidth);
        // These two locals hide the fixture's functions of the same name, which return strings,
        // for the rest of the loop body.
        QLabel* const counts = view->countsLabel();
        QLabel* const title = view->titleLabel();
        ASSERT_EQ(counts->text(), status);
        const QRect room = counts->contentsRect();
        // Measures the wrapped text at the label's real inner width, with 10000 as a height it
        // will not reach. The result is the height the text needs, to hold against the height it
        // has.
        const QRect needed =
            counts->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, status);
        EXPECT_LE(needed.height(), room.height()) << windowWidth << ": the status is cut";
        // Word wrap does not break inside a word, so a word wider than the label shows up here and
        // not in the height.
        EXPECT_LE(needed.width(), room.width()) << windowWidth;
        EXPECT_LE(counts->geometry().right(), view->width()) << windowWidth;
        // The status starts at the top of its label, so its first baseline is one ascent below the
        // inner top.
        const int countsBaseline = counts->y() + room.top() + counts->fontMetrics().ascent();
        // The title is taken as vertically centred, so half of the spare height comes first: 30
        // high with a font of 22 starts 4 lower. Both y values are relative to the parent, so the
        // labels need the same one to be compared.
        const int titleBaseline = title->y() + title->contentsRect().top() +
                                  (title->contentsRect().height() - title->fontMetrics().height()) / 2 +
                                  title->fontMetrics().ascent();
        // One pixel of difference is allowed, as the halving above rounds to whole pixels.
        EXPECT_LE(std::abs(countsBaseline - titleBaseline), 1) << windowWidth;
    }
}

TEST_F(ListHeader, TheCountsLineTakesTheColourOfANewLook) {
    // Reads the palette anew on each call, so a colour from before the change is never compared.
    const auto countsColour = [&] { return view->countsLabel()->palette().color(QPalette::WindowText); };
    Appearance::instance().apply(AppAppearance::light);
    settle();
    // Lightness runs from 0 to 255: the light look needs text in the dark half, the dark look text
    // in the light half.
    EXPECT_LT(countsColour().lightness(), 128);
    Appearance::instance().apply(AppAppearance::dark);
    settle();
    EXPECT_GT(countsColour().lightness(), 128);
    // The appearance is shared by the process, so the light look is put back for the tests that
    // follow.
    Appearance::instance().apply(AppAppearance::light);
    settle();
}

TEST_F(ListHeader, TheFilterRowEditsTheListSearch) {
    model->searchText = std::string("dinner");
    settle();
    ASSERT_EQ(view->filterRow()->chips().size(), 4);
    view->filterRow()->chips()[0]->click();
    // The chip writes to the model at once, before the loop runs; the row's text and the counts
    // line need settle() first.
    EXPECT_EQ(model->searchText.get(), "dinner is:unread");
    settle();
    EXPECT_EQ(view->filterRow()->text(), "dinner is:unread");
    EXPECT_EQ(counts(), "1 result");
}

TEST_F(ListHeader, ClearSearchAndOpenThePalette) {
    model->searchText = std::string("dinner");
    settle();
    QTest::mouseClick(view->searchField()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(model->searchText.get(), "");
    // The clear button sits in the search field, whose own click opens the palette. Clearing must
    // not open it as well.
    EXPECT_FALSE(model->showSearch.get());
    settle();
    EXPECT_FALSE(view->searchField()->clearButton()->isVisible());

    QTest::mouseClick(view->searchField(), Qt::LeftButton);
    EXPECT_TRUE(model->showSearch.get());
}

TEST_F(ListHeader, SidebarButtonOnlyWhileCollapsed) {
    int expanded = 0;
    // The callback refers to a local, so the button may be clicked only while this test body runs.
    view->setExpandSidebar([&] { ++expanded; });
    EXPECT_FALSE(view->sidebarButton()->isVisible());
    const int browsingTop = view->titleLabel()->geometry().top();

    view->setSidebarCollapsed(true);
    settle();
    ASSERT_TRUE(view->sidebarButton()->isVisible());
    // 82 in all, 64 further in than the 18 where the title starts once the sidebar is back.
    EXPECT_EQ(view->sidebarButton()->x(), 18 + 64);
    // Adding 1 turns "less than" into "not lower than before": the title may move up or stay, but
    // not down.
    EXPECT_LT(view->titleLabel()->geometry().top(), browsingTop + 1);
    QTest::mouseClick(view->sidebarButton(), Qt::LeftButton);
    EXPECT_EQ(expanded, 1);

    view->setSidebarCollapsed(false);
    settle();
    EXPECT_FALSE(view->sidebarButton()->isVisible());
    EXPECT_EQ(view->titleLabel()->x(), 18);
}

TEST_F(ListHeader, InboxTabsShowBadgesAndSetTheTab) {
    model->selectedFolder = FolderRef::allInboxes();
    // Forums has a count but no tab, so its 5 appears only in the sum of "All": 2 + 0 + 5 = 7.
    model->tabCounts = std::map<MailCategory, std::int64_t>{
        {MailCategory::primary, 2}, {MailCategory::updates, 0}, {MailCategory::forums, 5}};
    model->shownTabs =
        std::vector<MailCategory>{MailCategory::primary, MailCategory::updates, MailCategory::promos};
    settle();
    ASSERT_TRUE(view->tabStrip()->isVisible());
    // This list serves until the first tab click. Later checks ask for tabButtons() again, so they
    // hold even if the strip makes new buttons.
    const QList<InboxTabButton*> tabs = view->tabButtons();
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[0]->tab().badge(), "2");
    EXPECT_EQ(tabs[1]->tab().badge(), std::nullopt);
    EXPECT_EQ(tabs[3]->tab().title, "All");
    EXPECT_EQ(tabs[3]->tab().badge(), "7");
    EXPECT_TRUE(tabs[0]->isChecked());
    EXPECT_EQ(
        tabs[0]->toolTip().toStdString(),
        "Show Primary (Gmail accounts: Gmail's own tabs; others: sorted on this computer from headers and "
        "sender)");

    QTest::mouseClick(tabs[1], Qt::LeftButton);
    EXPECT_EQ(model->inboxTab.get(), MailCategory::updates);
    settle();
    EXPECT_TRUE(view->tabButtons()[1]->isChecked());
    EXPECT_FALSE(view->tabButtons()[0]->isChecked());
    QTest::mouseClick(view->tabButtons()[3], Qt::LeftButton);
    // Choosing "All" clears the category instead of setting one of its own.
    EXPECT_EQ(model->inboxTab.get(), std::nullopt);
    settle();
    EXPECT_TRUE(view->tabButtons()[3]->isChecked());
    // Clicking the chosen tab again keeps it chosen.
    QTest::mouseClick(view->tabButtons()[3], Qt::LeftButton);
    settle();
    // An ordinary checkable button would be unchecked by its second click.
    EXPECT_TRUE(view->tabButtons()[3]->isChecked());

    // No tabs while searching or in a smart mailbox other than All inboxes.
    model->selectedFolder = FolderRef::flagged();
    settle();
    EXPECT_FALSE(view->tabStrip()->isVisible());
}

TEST_F(ListHeader, CtrlKOpensThePaletteFromAnywhereAndClosingFocusesTheList) {
    view->searchField()->setFocus();
    // The key goes to whichever widget really has the focus, which need not be the search field
    // itself if it passes the focus on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->showSearch.get());
    // Pressed again while open: it stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->showSearch.get());

    // Closed in the same loop turn: the list still gets the focus.
    model->showSearch = false;
    settle();
    EXPECT_TRUE(listFocused());

    // A line edit would delete to the end of the line; the window takes the key first.
    edit->setText(QStringLiteral("keep all of this"));
    edit->setFocus();
    // Behind "keep", so an edit that handled the key would be left with that word alone.
    edit->setCursorPosition(4);
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->showSearch.get());
    EXPECT_EQ(edit->text().toStdString(), "keep all of this");
    // Zero claims show that the window took the key before the edit was even offered the override.
    EXPECT_EQ(edit->claims, 0);

    // In another window the edit keeps its key.
    settle();
    model->showSearch = false;
    settle();
    // A window of its own without a parent, so the shortcut of the first window must not reach
    // into it.
    QWidget other;
    auto* const elsewhere = new ClaimingEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    elsewhere->setText(QStringLiteral("keep all of this"));
    elsewhere->setFocus();
    elsewhere->setCursorPosition(4);
    QTest::keyClick(elsewhere, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(model->showSearch.get());
    EXPECT_EQ(elsewhere->claims, 1);
    EXPECT_EQ(elsewhere->text().toStdString(), "keep");
    other.hide();
    window.activateWindow();
    // The first window has to be active again before its edit can get the focus and its shortcut
    // can work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->showSearch.get());

    // Opening changes no focus by itself; closing again does.
    settle();
    // The focus must still be in the edit here; otherwise the last check could pass without the
    // closing having moved it.
    EXPECT_TRUE(edit->hasFocus());
    model->showSearch = false;
    settle();
    EXPECT_TRUE(listFocused());
}

} // namespace
} // namespace tolvex
