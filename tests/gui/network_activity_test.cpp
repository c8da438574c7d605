// The Network Activity window over a real store: reason texts, destinations, the 500 newest events, and
// the 3-second refresh on the model's clock while the window is shown.
#include "app/app_model.h"
#include "gui/logic/network_activity_text.h"
#include "gui/network/network_activity_window.h"
#include "gui/network/network_destinations_model.h"
#include "gui/network/network_events_model.h"
#include "gui/qt_application.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "platform/async/manual_run_loop.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// Checks the network log from its texts up to the window's two tables. The window tests write
// events of a chosen age straight into a seeded store and hand that store to the model, then read
// the table cells as text. Time for the refresh comes from a manual loop, so it passes when a test
// calls `advance`. Order matters: a store set before `show` is read at once, while one set
// afterwards waits for the next refresh.
TEST(NetworkActivityText, ReasonsAndDestinations) {
    struct Case {
        std::vector<std::string> kinds;
        std::string reasons;
    };
    const Case cases[] = {
        {{"imap", "logo"}, "Mail sync (IMAP), Sender logos (you turned on)"},
        {{"imapPush"}, "New-mail push (IDLE)"},
        {{"ai", "smtp", "update"},
         "AI you chose (text you asked about), Sending (SMTP), Update check (you asked)"},
        {{"carrierPigeon"}, "carrierPigeon"},
        // Exact comparison: another letter case is an unknown kind.
        {{"IMAP"}, "IMAP"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(networkReasons(c.kinds), c.reasons);
    }
    EXPECT_EQ(networkDestination("imap.example.org", std::nullopt), "imap.example.org");
    EXPECT_EQ(networkDestination("imap.example.org", 993), "imap.example.org:993");

    const Timestamp at = currentTimestamp();
    // The year is computed from the instant under test, so the expectation follows the clock
    // instead of naming a fixed year.
    const std::string year = std::to_string(
        static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(at)).year()));
    EXPECT_NE(networkLastSeenText(at).find(year), std::string::npos) << networkLastSeenText(at);
    EXPECT_EQ(networkTimeText(at).find(year), std::string::npos) << networkTimeText(at);
    // An empty text would also pass the check for no year, so it is ruled out here.
    EXPECT_FALSE(networkTimeText(at).empty());
}

class NetworkActivity : public ::testing::Test {
protected:
    NetworkActivity() {
        test::qtApplication();
        model = AppModel::make(fixture.environment(loop));
    }

    // Writes to the store without going through the model, so an open window learns of the event
    // at its next refresh. `ago` sets the order: an event with 10s is newer than one with 30s.
    void log(const std::string& kind, const std::string& host, std::optional<std::int64_t> port,
             bool encrypted, std::chrono::seconds ago, const std::string& detail = "") const {
        seeded.store->logNetworkEvent(
            NetworkEvent(currentTimestamp() - ago, std::nullopt, kind, host, port, encrypted, detail));
    }

    static QString cell(const QTableView& table, int row, int column, int role = Qt::DisplayRole) {
        return table.model()->index(row, column).data(role).toString();
    }

    // Declaration order counts: `seeded` is built from `fixture.folder`, so `fixture` has to come
    // first. `model` is last and so its pointer is released before the loop and the store.
    test::ShellFixture fixture;
    ManualRunLoop loop;
    const test::SeededStore seeded{fixture.folder};
    std::shared_ptr<AppModel> model;
};

TEST_F(NetworkActivity, DestinationsAndEventsFromTheLedger) {
    log("imap", "imap.example.org", 993, true, 30s, "INBOX");
    log("logo", "imap.example.org", std::nullopt, false, 20s, "example.org");
    log("smtp", "smtp.example.org", 465, true, 10s, "Send");
    model->store = seeded.store;

    NetworkActivityWindow window(model);
    window.show();
    QTableView& destinations = *window.destinationsTable();
    // Three events but two rows: the two for imap.example.org are joined by host, although one has
    // port 993 and the other no port.
    ASSERT_EQ(destinations.model()->rowCount(), 2);
    // The most recently contacted host first.
    EXPECT_EQ(cell(destinations, 0, NetworkDestinationsModel::destination).toStdString(), "smtp.example.org");
    EXPECT_EQ(cell(destinations, 0, NetworkDestinationsModel::encrypted).toStdString(), "Yes");
    EXPECT_EQ(cell(destinations, 1, NetworkDestinationsModel::destination).toStdString(), "imap.example.org");
    EXPECT_EQ(cell(destinations, 1, NetworkDestinationsModel::why).toStdString(),
              "Mail sync (IMAP), Sender logos (you turned on)");
    EXPECT_EQ(cell(destinations, 1, NetworkDestinationsModel::times).toStdString(), "2");
    // One of this host's two events was encrypted and the other was not, so the answer is neither
    // yes nor no.
    EXPECT_EQ(cell(destinations, 1, NetworkDestinationsModel::encrypted).toStdString(), "Not always");
    const QModelIndex open = destinations.model()->index(1, NetworkDestinationsModel::encrypted);
    EXPECT_FALSE(open.data(Qt::DecorationRole).isNull());
    // The unencrypted contact also has to stand out by an icon and by a text colour other than
    // that of the "Yes" row.
    EXPECT_NE(open.data(Qt::ForegroundRole).value<QColor>(),
              destinations.model()
                  ->index(0, NetworkDestinationsModel::encrypted)
                  .data(Qt::ForegroundRole)
                  .value<QColor>());

    QTableView& events = *window.eventsTable();
    ASSERT_EQ(events.model()->rowCount(), 3);
    EXPECT_EQ(cell(events, 0, NetworkEventsModel::kind).toStdString(), "Sending (SMTP)");
    EXPECT_EQ(cell(events, 0, NetworkEventsModel::destination).toStdString(), "smtp.example.org:465");
    // This is the "logo" event, logged without a port, so no colon or number follows the host.
    EXPECT_EQ(cell(events, 1, NetworkEventsModel::destination).toStdString(), "imap.example.org");
    EXPECT_EQ(cell(events, 1, NetworkEventsModel::detail).toStdString(), "example.org");

    EXPECT_EQ(destinations.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(events.isSortingEnabled());
    EXPECT_EQ(destinations.horizontalHeader()->sectionSize(NetworkDestinationsModel::times), 50);
    EXPECT_EQ(events.horizontalHeader()->sectionSize(NetworkEventsModel::kind), 140);
}

TEST_F(NetworkActivity, ListsTheNewest500Events) {
    for (int index = 0; index < 600; ++index) {
        // Index 0 is 600 seconds old and index 599 is 1 second old, so a higher index is newer.
        // The newest 500 are 599 down to 100, which puts cdn599 in row 0 and cdn100 in row 499.
        log("remoteContent", "cdn" + std::to_string(index) + ".example.com", 443, true,
            std::chrono::seconds(600 - index));
    }
    model->store = seeded.store;
    NetworkActivityWindow window(model);
    window.show();
    QTableView& events = *window.eventsTable();
    ASSERT_EQ(events.model()->rowCount(), 500);
    EXPECT_EQ(cell(events, 0, NetworkEventsModel::destination).toStdString(), "cdn599.example.com:443");
    EXPECT_EQ(cell(events, 499, NetworkEventsModel::destination).toStdString(), "cdn100.example.com:443");
    // The limit of 500 is for events alone: 600 different hosts give 600 destinations.
    EXPECT_EQ(window.destinationsTable()->model()->rowCount(), 600);
}

TEST_F(NetworkActivity, RefreshesEveryThreeSecondsWhileShownAndNotOnceClosed) {
    log("imap", "imap.example.org", 993, true, 5s);
    NetworkActivityWindow window(model);
    window.show();
    // The model has no store yet, and the window must show empty tables rather than fail.
    EXPECT_EQ(window.destinationsTable()->model()->rowCount(), 0);
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 0);

    // The store opens after the window.
    model->store = seeded.store;
    // The two steps enclose the interval: at 2900 ms nothing has been read, and the next 100 ms
    // complete the 3 seconds.
    loop.advance(2900ms);
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 0);
    loop.advance(100ms);
    EXPECT_EQ(window.destinationsTable()->model()->rowCount(), 1);
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 1);

    log("smtp", "smtp.example.org", 587, false, 1s);
    loop.advance(3s);
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 2);

    window.close();
    // The count is taken after closing, so it is the base for both later checks. Thirty seconds
    // would bring ten more refreshes if the timer still ran.
    const int reads = window.refreshes();
    log("smtp", "smtp.example.org", 587, false, 0s);
    loop.advance(30s);
    EXPECT_EQ(window.refreshes(), reads);
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 2);

    // Shown again, it reads at once and goes on.
    window.show();
    // The third row is the event logged while the window was closed; it appears before the loop
    // advances, so `show` itself reads.
    EXPECT_EQ(window.eventsTable()->model()->rowCount(), 3);
    loop.advance(3s);
    // One read came from `show` and one from the 3 seconds after it, hence two more than at
    // closing.
    EXPECT_EQ(window.refreshes(), reads + 2);
}

} // namespace
} // namespace tolvex
