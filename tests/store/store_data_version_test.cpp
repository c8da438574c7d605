/*
 * Checks that the store's data version stays put through its own writes and moves when another
 * process commits to the same database. The test takes a baseline, writes through its own store,
 * then runs the writer program and compares again, so each expectation depends on the steps before
 * it.
 */
#include "store_test_support.h"

#include "support/peer_process.h"

#include <cstdio>

namespace tolvex::test {
namespace {

// Each byte becomes exactly two digits, 5 giving "05", because the writer program reads the key
// back in pairs.
std::string hexOf(const Bytes& bytes) {
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

class StoreDataVersion : public StoreTest {
protected:
    void writeFromAnotherProcess(const std::string& address) {
        const CommandResult result =
            runCommand(shellQuote(STORE_WRITER_PATH) + " " + shellQuote(databasePath()) + " " +
                       hexOf(testKey()) + " " + shellQuote(address));
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
};

TEST_F(StoreDataVersion, ChangesWithAnotherProcessesCommitsOnly) {
    const std::int64_t initial = store().readDataVersion();
    EXPECT_EQ(store().readDataVersion(), initial);

    store().addImageSender("own@example.org");
    store().logAgentAction(
        {currentTimestamp(), "client", "list_accounts", "Listed accounts", std::nullopt, false});
    store().saveTemplate({std::nullopt, "Weekly", "Report", "Body"});
    EXPECT_EQ(store().readDataVersion(), initial);

    writeFromAnotherProcess("other@example.org");
    const std::int64_t afterOther = store().readDataVersion();
    EXPECT_NE(afterOther, initial);
    EXPECT_TRUE(store().isImageSender("other@example.org"));
    EXPECT_EQ(store().readDataVersion(), afterOther);

    // Removing a row that the other process added is still the store's own write.
    store().removeImageSender("other@example.org");
    EXPECT_EQ(store().readDataVersion(), afterOther);
    writeFromAnotherProcess("third@example.org");
    EXPECT_NE(store().readDataVersion(), afterOther);
}

} // namespace
} // namespace tolvex::test
