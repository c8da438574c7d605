// The network ledger and the agent log keep 30 days, pruned by the transaction that logs a new entry.
#include "store_test_support.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>

namespace tolvex::test {
namespace {

using std::chrono::days;

// One of the two logs, reached through its own operations; `tag` marks the entry so it can be found.
struct RetainedLog {
    // Goes into the trigger's SQL unquoted and also serves as the test name suffix, so it must be
    // the real table name and hold only letters, digits and underscores.
    const char* table;
    void (*log)(MailStore& store, Timestamp at, const std::string& tag);
    // Writes the row directly on the connection, with no pruning, so an expired entry can be put
    // in place.
    void (*insertBehindTheStore)(SQLConnection& db, Timestamp at, const std::string& tag);
    std::vector<std::string> (*tags)(MailStore& store);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RetainedLog.
void PrintTo(const RetainedLog& log, std::ostream* out) {
    *out << log.table;
}

// The tag also picks the account: "other account" belongs to b, every other tag to a. It is stored
// as the detail, where the ledger's tags function reads it back.
NetworkEvent eventAt(Timestamp at, const std::string& tag) {
    return NetworkEvent(at, tag == "other account" ? std::optional<std::string>("b") : "a", "imap",
                        "imap.example.org", 993, true, tag);
}

AgentAction actionAt(Timestamp at, const std::string& tag) {
    return AgentAction(at, "agent", "list_accounts", tag, tag == "other account" ? "b" : "a", false);
}

const RetainedLog kLedger{
    "network_event",
    [](MailStore& store, Timestamp at, const std::string& tag) { store.logNetworkEvent(eventAt(at, tag)); },
    [](SQLConnection& db, Timestamp at, const std::string& tag) {
        NetworkEvent event = eventAt(at, tag);
        db.insert("network_event", event);
    },
    [](MailStore& store) {
        std::vector<std::string> tags;
        for (const NetworkEvent& event : store.fetchNetworkEvents(500))
            tags.push_back(event.detail);
        return tags;
    }};

const RetainedLog kAgentLog{
    "agent_action",
    [](MailStore& store, Timestamp at, const std::string& tag) { store.logAgentAction(actionAt(at, tag)); },
    [](SQLConnection& db, Timestamp at, const std::string& tag) {
        AgentAction action = actionAt(at, tag);
        db.insert("agent_action", action);
    },
    [](MailStore& store) {
        std::vector<std::string> tags;
        for (const AgentAction& action : store.fetchAgentActions(500))
            tags.push_back(action.summary);
        return tags;
    }};

class StoreRetention : public StoreTest, public ::testing::WithParamInterface<RetainedLog> {
protected:
    void insertBehindTheStore(Timestamp at, const std::string& tag) {
        raw().write([&](SQLConnection& db) { GetParam().insertBehindTheStore(db, at, tag); });
    }
    std::vector<std::string> sortedTags() {
        // Sorting keeps the expectations independent of the order in which the store returns
        // entries.
        std::vector<std::string> tags = GetParam().tags(store());
        std::sort(tags.begin(), tags.end());
        return tags;
    }
};

TEST_P(StoreRetention, RowsOlderThanThirtyDaysGoWithTheNextInsert) {
    const Timestamp now = currentTimestamp();
    // Opening the store builds the tables that the direct inserts below need.
    store();
    insertBehindTheStore(now - days(31), "31 days");
    // The entry logged later belongs to account a, so the loss of this row shows that pruning
    // covers the whole table, not one account.
    insertBehindTheStore(now - days(31), "other account");
    // With 29 and 31 days, each row is a full day away from the limit, so time passing during the
    // test cannot change the result.
    insertBehindTheStore(now - days(29), "29 days");
    // Nothing is pruned on a timer or by reading.
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"29 days", "31 days", "other account"}));

    GetParam().log(store(), now, "new");
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"29 days", "new"}));
}

TEST_P(StoreRetention, AnEntryOlderThanThirtyDaysIsPrunedByItsOwnInsert) {
    const Timestamp now = currentTimestamp();
    GetParam().log(store(), now - days(29), "29 days");
    // The age is measured against the current time. Measured from the entry's own time, this one
    // would be zero days old and would stay.
    GetParam().log(store(), now - days(31), "31 days");
    EXPECT_EQ(sortedTags(), std::vector<std::string>{"29 days"});
}

TEST_P(StoreRetention, AFailedInsertPrunesNothing) {
    const Timestamp now = currentTimestamp();
    store();
    insertBehindTheStore(now - days(31), "31 days");
    // The trigger comes after the old row, or it would refuse that insert too. The old row must
    // outlive the refused entry, since both changes share one transaction.
    raw().write([&](SQLConnection& db) {
        db.executeScript(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + GetParam().table +
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(GetParam().log(store(), now, "new"), SQLite::Exception);
    EXPECT_EQ(sortedTags(), std::vector<std::string>{"31 days"});
}

INSTANTIATE_TEST_SUITE_P(Logs, StoreRetention, ::testing::Values(kLedger, kAgentLog),
                         [](const ::testing::TestParamInfo<RetainedLog>& info) {
                             return std::string(info.param.table);
                         });

} // namespace
} // namespace tolvex::test
