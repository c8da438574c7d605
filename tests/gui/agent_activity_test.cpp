// The Agent Activity window over a temporary store: its rows, header line, Clear and the empty state.
#include "gui/agents/agent_activity_view.h"
#include "gui/agents/clamped_label.h"
#include "gui/agents/tabular_label.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme_environment.h"
#include "store/mail_store.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Makes a log entry from the same client each time. secondsAgo sets its age, which lets a test lay
// down a known order without waiting between entries.
AgentAction action(const std::string& summary, const std::string& tool, std::optional<std::string> account,
                   bool changed, int secondsAgo = 0) {
    AgentAction made;
    // Cut to whole microseconds, the precision of the entry's field; the system clock may tick
    // finer, and such a value does not convert by itself.
    made.at = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() -
                                                                      std::chrono::seconds(secondsAgo));
    made.client = "claude-code";
    made.tool = tool;
    made.summary = summary;
    made.accountID = std::move(account);
    made.changed = changed;
    return made;
}

// Reads a row's part by its object name, whether it is a plain or a clamped label. The "kind"
// label is read by its tooltip, where its meaning stands in words. A missing part gives an empty
// string, so it shows up as a failed comparison and not as a crash.
std::string childText(QWidget* row, const char* name) {
    if (auto* const label = row->findChild<QLabel*>(name)) {
        return name == std::string("kind") ? label->toolTip().toStdString() : label->text().toStdString();
    }
    if (auto* const summary = row->findChild<ClampedLabel*>(name)) {
        return summary->text().toStdString();
    }
    return {};
}

// Entries go into a seeded store or straight into the model, and the view over that model is then
// checked by its rows, its header label and its Clear button.
class AgentActivity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    // Not part of SetUp, because the header test runs on a model that was given no store.
    void showStore() { seeded.showIn(*model); }
    // Logged oldest first, 30, 20 and 10 seconds back, so the draft must come out on top. The
    // three cover a read, a change with an account and a change without one.
    void logThree() {
        seeded.store->logAgentAction(
            action("Listed 12 messages in INBOX", "list_messages", "ann@example.org", false, 30));
        seeded.store->logAgentAction(action("Archived 2 messages", "archive", "ben@example.net", true, 20));
        seeded.store->logAgentAction(action("Saved a draft to Dana", "draft", std::nullopt, true, 10));
    }
    // Keeps the order of view.rows(), so comparing the whole list checks the order and the count
    // as well.
    std::vector<std::string> summaries(const AgentActivityView& view) const {
        std::vector<std::string> shown;
        for (QWidget* const row : view.rows()) {
            shown.push_back(childText(row, "summary"));
        }
        return shown;
    }

    // The order matters: the model is made from this fixture's environment and the loop, and the
    // store lies in its folder. Being destroyed in reverse, the fixture goes last.
    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    test::SeededStore seeded{fixture.folder};
};

TEST_F(AgentActivity, ThreeRowsNewestFirstThenClearEmptiesTheLog) {
    showStore();
    logThree();
    AgentActivityView view(model, fixture.defaults);
    view.resize(640, 400);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.windowTitle().toStdString(), "Agent Activity");
    EXPECT_EQ(view.minimumSize(), QSize(560, 360));

    const QList<QWidget*> rows = view.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(summaries(view), (std::vector<std::string>{"Saved a draft to Dana", "Archived 2 messages",
                                                         "Listed 12 messages in INBOX"}));
    // Newest first, like the rows. The detail joins client, tool and account with dots; the draft
    // has no account, so its line ends after the tool, without a trailing dot.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Changed something", "claude-code \u00B7 draft"},
        {"Changed something", "claude-code \u00B7 archive \u00B7 ben@example.net"},
        {"Read only", "claude-code \u00B7 list_messages \u00B7 ann@example.org"}};
    for (qsizetype index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(childText(rows[index], "kind"), expected[index].first) << index;
        EXPECT_EQ(childText(rows[index], "detail"), expected[index].second) << index;
        // Only checked for not being empty, as the wording of a time depends on the clock.
        EXPECT_FALSE(rows[index]->findChild<TabularLabel*>("time")->text().isEmpty());
    }
    EXPECT_FALSE(view.showsEmptyState());
    ASSERT_TRUE(view.clearButton()->isEnabled());

    view.clearButton()->click();
    QCoreApplication::processEvents();
    // Asked of the store itself, since emptying the view alone would bring the rows back the next
    // time it opens.
    EXPECT_TRUE(seeded.store->fetchAgentActions(10).empty());
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_FALSE(view.clearButton()->isEnabled());
}

// Nothing is set at first, which must read as off. The settings are then changed under the open
// view, with no call to it.
TEST_F(AgentActivity, TheHeaderFollowsBothSettingsWhileOpen) {
    AgentActivityView view(model, fixture.defaults);
    view.show();
    EXPECT_EQ(view.permissionLabel()->text().toStdString(), "Agent access is off.");
    // The first case has changes allowed but reading not: the line still says off, so reading
    // decides first and the other setting counts only when it is on.
    const struct {
        bool read;
        bool changes;
        const char* line;
    } cases[] = {
        {false, true, "Agent access is off."},
        {true, false, "Agents may read mail. They cannot change, send or delete anything."},
        {true, true, "Agents may read and change mail. They cannot send or delete permanently."},
        {false, false, "Agent access is off."},
    };
    for (const auto& entry : cases) {
        fixture.defaults.set("agentsAllowRead", entry.read);
        fixture.defaults.set("agentsAllowChanges", entry.changes);
        // The change may arrive some time after it was set, so the label is polled for up to 30
        // seconds. The wait ends at once when the line is right, as in the first case, where it
        // does not change.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.permissionLabel()->text() == entry.line; }, 30000))
            << entry.read << entry.changes << " shows " << view.permissionLabel()->text().toStdString();
    }
    // The window only reads them.
    EXPECT_EQ(fixture.defaults.dictionary().size(), 2U);
}

// Two ways to an empty view: a store with nothing in it, and no store at all.
TEST_F(AgentActivity, AnEmptyLogOrNoStoreShowsTheEmptyState) {
    {
        // In a block of its own, so this view is gone before the model loses its store.
        showStore();
        AgentActivityView view(model, fixture.defaults);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.showsEmptyState());
        EXPECT_FALSE(view.clearButton()->isEnabled());
    }
    // Without a store, rows the model still holds go at Clear.
    model->store = std::shared_ptr<MailStore>();
    // Put into the model by hand, as there is no store to load them from.
    model->agentActions =
        std::vector<AgentAction>{action("Read a message", "read_message", std::nullopt, false)};
    AgentActivityView view(model, fixture.defaults);
    // The view is neither shown nor given events yet, so the rows must be built in its
    // constructor.
    EXPECT_EQ(view.rows().size(), 1);
    ASSERT_TRUE(view.clearButton()->isEnabled());
    view.clearButton()->click();
    QCoreApplication::processEvents();
    // Without a store to clear, the button has to empty the model's own list, or the rows would
    // stay.
    EXPECT_TRUE(model->agentActions->empty());
    EXPECT_TRUE(view.showsEmptyState());
}

// Guards the limit of 500 from both ends: the newest entry must be there and the cut must fall on
// the oldest ones.
TEST_F(AgentActivity, SixHundredRowsShowTheNewestFiveHundred) {
    showStore();
    for (int index = 1; index <= 600; ++index) {
        seeded.store->logAgentAction(action("Call " + std::to_string(index), "search", std::nullopt, false));
    }
    AgentActivityView view(model, fixture.defaults);
    view.show();
    QCoreApplication::processEvents();
    const std::vector<std::string> shown = summaries(view);
    ASSERT_EQ(shown.size(), 500U);
    EXPECT_EQ(shown.front(), "Call 600");
    // Of 600 entries the last 500 are 101 to 600, so "Call 100" is the first one left out.
    EXPECT_EQ(shown.back(), "Call 101");
}

TEST_F(AgentActivity, ARowWrittenElsewhereAppearsAtTheModelsNextRefresh) {
    showStore();
    AgentActivityView view(model, fixture.defaults);
    view.show();
    QCoreApplication::processEvents();
    // Started before the other connection writes, so that the write happens under a running watch.
    model->startExternalWatch();
    // A second connection, as the agent server has.
    MailStore other((fixture.folder / "mail.sqlite").string(), test::SeededStore::key());
    other.logAgentAction(action("Searched for invoices", "search", "ann@example.org", false));
    QCoreApplication::processEvents();
    // One round of events brings no row yet: the view itself does not look into the store, it
    // waits for the model to refresh.
    EXPECT_TRUE(view.rows().isEmpty());
    // The refresh comes in its own time, so this waits for up to 30 seconds and goes on as soon as
    // the row is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 1; }, 30000));
    EXPECT_EQ(summaries(view), std::vector<std::string>{"Searched for invoices"});
}

// Compares a long and a short row in one narrow view, as a long text could grow the row or push
// the time aside.
TEST_F(AgentActivity, ALongSummaryShowsTwoLinesAndTheTimeKeepsItsPlace) {
    showStore();
    // Logged first, so it is the older one and ends up as rows[1], below the long entry.
    seeded.store->logAgentAction(action("Short", "search", std::nullopt, false));
    const std::string longSummary =
        "Moved the newsletter from the garden club to Archive, then marked every reply in the thread "
        "about the summer party as read, and flagged the message from the landlord about the heating "
        "bill so it stays on top of the list for next week";
    seeded.store->logAgentAction(action(longSummary, "archive", "ann@example.org", true));
    AgentActivityView view(model, fixture.defaults);
    // The view's minimum size, where a long summary has the least room.
    view.resize(560, 360);
    view.show();
    QCoreApplication::processEvents();
    const QList<QWidget*> rows = view.rows();
    ASSERT_EQ(rows.size(), 2);
    auto* const summary = rows[0]->findChild<ClampedLabel*>("summary");
    const QStringList lines = summary->shownLines();
    ASSERT_EQ(lines.size(), 2);
    // The text does not fit on two lines, so the second must end in the ellipsis character to show
    // that something was cut.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_LE(summary->height(), 2 * QFontMetrics(summary->font()).lineSpacing());

    // Measured in the view's coordinates, as positions inside two different rows cannot be
    // compared directly.
    auto rightEdge = [&](QWidget* row) {
        QWidget* const time = row->findChild<TabularLabel*>("time");
        return time->mapTo(&view, QPoint(time->width(), 0)).x();
    };
    EXPECT_EQ(rightEdge(rows[0]), rightEdge(rows[1]));
    // At a width of 560 the edge must lie beyond 520. Without this, two times equally far from the
    // right side would pass the check above.
    EXPECT_GT(rightEdge(rows[0]), view.width() - 40);
    test::saveScreenshot(view, "agent_activity_long_summary");
}

// Saves the filled view in both looks, then the empty one after a change of look.
TEST_F(AgentActivity, Screenshots) {
    showStore();
    logThree();
    // Changes stay unset, so the pictures have the header line for reading only.
    fixture.defaults.set("agentsAllowRead", true);
    for (const auto& [name, look] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        Appearance::instance().apply(look);
        AgentActivityView view(model, fixture.defaults);
        view.resize(640, 400);
        view.show();
        QCoreApplication::processEvents();
        test::saveScreenshot(view, std::string("agent_activity_") + name);
    }
    // Opened in dark, then switched to light while open.
    seeded.store->clearAgentActions();
    // The loop ended with the dark look, so this view is built in dark.
    AgentActivityView empty(model, fixture.defaults);
    empty.resize(560, 360);
    empty.show();
    QCoreApplication::processEvents();
    Appearance::instance().apply(AppAppearance::light);
    QCoreApplication::processEvents();
    EXPECT_TRUE(empty.showsEmptyState());
    // Dark text, below the middle of 0 to 255, shows that the open view took up the light look;
    // text kept from the dark look would be light.
    EXPECT_LT(empty.permissionLabel()->palette().color(QPalette::WindowText).lightness(), 128);
    test::saveScreenshot(empty, "agent_activity_empty");
}

} // namespace
} // namespace tolvex
