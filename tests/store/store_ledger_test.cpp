/*
 * Checks the ledger of network events, both as a plain list and summed up by host. The tests log
 * events at chosen times, partly out of order, through the `log` helper and compare what the store
 * returns with hand-built values.
 */
#include "store_test_support.h"

namespace tolvex::test {
namespace {

using std::chrono::minutes;

// Now, cut to the milliseconds the store keeps.
Timestamp storedNow() {
    // Finer digits would be lost in the store, and an event read back would no longer equal the
    // one logged.
    return std::chrono::floor<std::chrono::milliseconds>(currentTimestamp());
}

class StoreLedger : public StoreTest {
protected:
    // The returned event has no id yet; a test that compares it whole fills in the id itself.
    NetworkEvent log(Timestamp when, const std::string& kind, const std::string& host, bool encrypted,
                     std::optional<std::string> accountID = "a") {
        const NetworkEvent event(when, std::move(accountID), kind, host, 993, encrypted,
                                 kind + " to " + host);
        store().logNetworkEvent(event);
        return event;
    }
};

TEST_F(StoreLedger, AnEmptyLedgerHasNoEventsAndNoDestinations) {
    EXPECT_TRUE(store().fetchNetworkEvents(500).empty());
    EXPECT_TRUE(store().fetchNetworkDestinations().empty());
}

TEST_F(StoreLedger, EventsComeBackNewestFirstWithTheHigherIdFirstOnATie) {
    const Timestamp now = storedNow();
    NetworkEvent older = log(now - minutes(5), "imap", "imap.example.org", true);
    log(now, "smtp", "smtp.example.org", false, std::nullopt);
    NetworkEvent tie(now, std::nullopt, "logo", "bimi.example.org", std::nullopt, true, "");
    store().logNetworkEvent(tie);
    // The ids follow the order of logging in a new table: 1, 2 and 3.
    older.id = 1;
    tie.id = 3;

    const std::vector<NetworkEvent> events = store().fetchNetworkEvents(500);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], tie);
    EXPECT_EQ(events[1].id, 2);
    EXPECT_EQ(events[1].accountID, std::nullopt);
    EXPECT_EQ(events[2], older);
    EXPECT_EQ(store().fetchNetworkEvents(2), (std::vector<NetworkEvent>{events[0], events[1]}));
}

TEST_F(StoreLedger, TheSummaryHasOneLinePerHostMostRecentlySeenFirst) {
    const Timestamp now = storedNow();
    log(now - minutes(30), "smtp", "mail.example.org", true);
    log(now - minutes(20), "imap", "mail.example.org", true, "b");
    log(now - minutes(10), "imap", "mail.example.org", true);
    log(now - minutes(25), "remoteContent", "images.example.net", true);
    log(now - minutes(15), "remoteContent", "images.example.net", false);
    log(now - minutes(1), "remoteContent", "images.example.net", true);
    log(now - minutes(40), "update", "updates.example.com", true);

    // Events of both accounts add up under one host, and each kind appears once. The last field is
    // true only if all of the host's events were encrypted: one plain event out of three makes it
    // false for the images host, although its newest event was encrypted.
    const std::vector<NetworkDestination> expected{
        {"images.example.net", {"remoteContent"}, 3, now - minutes(1), false},
        {"mail.example.org", {"imap", "smtp"}, 3, now - minutes(10), true},
        {"updates.example.com", {"update"}, 1, now - minutes(40), true},
    };
    EXPECT_EQ(store().fetchNetworkDestinations(), expected);
}

} // namespace
} // namespace tolvex::test
