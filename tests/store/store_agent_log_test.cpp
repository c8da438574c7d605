/*
 * Tests two small queues in the store: the log of agent actions and the requests for message
 * bodies. Actions are appended, listed from the last one logged and cleared. A body request is
 * tied to a message row, keeps its first time and is dropped when it is too old, when it is
 * deleted or when its message goes. Ages are set through raw() rather than waited for.
 */
#include "store_test_support.h"

#include <SQLiteCpp/Exception.h>

#include <cmath>
#include <thread>

namespace tolvex::test {
namespace {

using std::chrono::seconds;

// Cuts the time to milliseconds. Stored times keep no finer part, so an action with the full clock
// precision would not equal itself after a round trip.
Timestamp storedNow() {
    return std::chrono::floor<std::chrono::milliseconds>(currentTimestamp());
}

class StoreAgentLog : public StoreTest {
protected:
    std::int64_t messageRow(std::int64_t uid) {
        store().saveMessages({makeMessage("a", "INBOX", uid, "<" + std::to_string(uid) + "@x>", at(uid))});
        return *store().fetchMessageByUID("a", "INBOX", uid)->id;
    }
    void ageRequest(std::int64_t messageRowID, seconds age) {
        raw().write([&](SQLConnection& db) {
            // Moves the request back in time, which makes the expiry checks quick and independent
            // of the machine's speed.
            db.execute("UPDATE body_request SET requestedAt = ? WHERE messageRowID = ?",
                       currentTimestamp() - age, messageRowID);
        });
    }
    std::vector<std::string> requestTimes() {
        return raw().read([](SQLConnection& db) {
            return db.fetchAll<std::string>("SELECT requestedAt FROM body_request ORDER BY messageRowID");
        });
    }
};

TEST_F(StoreAgentLog, ActionsComeBackNewestFirstAndIdsAreNeverReused) {
    const Timestamp now = storedNow();
    std::vector<AgentAction> logged;
    for (int n = 1; n <= 5; ++n) {
        // The time goes back as n grows, so the action logged last has the oldest time. The
        // expected lists start with it all the same: the order is that of logging, not of the
        // timestamps.
        AgentAction action(now - seconds(n), "client " + std::to_string(n), "search_mail", "Searched mail",
                           n % 2 ? std::optional<std::string>("a") : std::nullopt, n == 3);
        store().logAgentAction(action);
        // The ids are expected to count from 1, which holds because the log starts empty in a new
        // store.
        action.id = n;
        logged.push_back(action);
    }
    EXPECT_EQ(store().fetchAgentActions(2), (std::vector<AgentAction>{logged[4], logged[3]}));
    EXPECT_EQ(store().fetchAgentActions(500),
              (std::vector<AgentAction>{logged[4], logged[3], logged[2], logged[1], logged[0]}));

    store().clearAgentActions();
    EXPECT_TRUE(store().fetchAgentActions(500).empty());
    store().logAgentAction(AgentAction(now, "c", "list_accounts", "Listed accounts", std::nullopt, false));
    // Clearing removes ids 1 to 5, yet the next action gets 6 and not 1.
    EXPECT_EQ(store().fetchAgentActions(500).at(0).id, 6);
}

TEST_F(StoreAgentLog, ARepeatedRequestKeepsTheFirstTime) {
    const std::int64_t row = messageRow(1);
    store().requestBody(row);
    const std::vector<std::string> first = requestTimes();
    // Long enough for the clock to move on by some milliseconds; otherwise an overwritten time
    // could look unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    store().requestBody(row);
    EXPECT_EQ(requestTimes(), first);
    EXPECT_EQ(store().fetchBodyRequests(120), std::vector<std::int64_t>{row});
}

TEST_F(StoreAgentLog, TakingRequestsDropsTheExpiredOnesAndOrdersTheRestOldestFirst) {
    const std::int64_t expired = messageRow(1);
    const std::int64_t older = messageRow(2);
    const std::int64_t newer = messageRow(3);
    for (const std::int64_t row : {newer, expired, older})
        store().requestBody(row);
    // One second past the limit of 120. The rows were requested in the order newer, expired,
    // older, so the result can only come from the times.
    ageRequest(expired, seconds(121));
    ageRequest(older, seconds(100));
    ageRequest(newer, seconds(10));

    EXPECT_EQ(store().fetchBodyRequests(120), (std::vector<std::int64_t>{older, newer}));
    // The fetch itself deleted the expired request; it did not merely leave it out.
    EXPECT_EQ(requestTimes().size(), 2u);

    store().deleteBodyRequest(older);
    // Deleting a request that is already gone is not an error.
    store().deleteBodyRequest(older);
    // An infinite age lets nothing expire. NaN is refused with an exception, and the last fetch
    // shows that the refused call deleted nothing.
    EXPECT_EQ(store().fetchBodyRequests(INFINITY), std::vector<std::int64_t>{newer});
    EXPECT_THROW(store().fetchBodyRequests(NAN), std::invalid_argument);
    EXPECT_EQ(store().fetchBodyRequests(120), std::vector<std::int64_t>{newer});
}

TEST_F(StoreAgentLog, ARequestNeedsItsMessageAndGoesWithIt) {
    // No message has this row id, so the insert fails and leaves no request behind.
    EXPECT_THROW(store().requestBody(12345), SQLite::Exception);
    EXPECT_TRUE(requestTimes().empty());

    const std::int64_t row = messageRow(1);
    store().requestBody(row);
    store().deleteMessages("a", "INBOX", {1});
    EXPECT_TRUE(store().fetchBodyRequests(120).empty());
}

} // namespace
} // namespace tolvex::test
