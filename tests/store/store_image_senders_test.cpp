/*
 * Checks the list of image senders: how addresses are compared, in which order they come back, and
 * what adding or removing one does. The tests go through the store, except that the stored times
 * are read straight from the table.
 */
#include "store_test_support.h"

#include <thread>

namespace tolvex::test {
namespace {

class StoreImageSenders : public StoreTest {
protected:
    std::vector<std::string> addedAt() {
        return raw().read([](SQLConnection& db) {
            return db.fetchAll<std::string>("SELECT addedAt FROM image_sender ORDER BY address");
        });
    }
};

TEST_F(StoreImageSenders, AddressesAreMatchedLowerCasedAndOtherwiseAsGiven) {
    EXPECT_TRUE(store().fetchImageSenders().empty());
    store().addImageSender("News@Example.ORG");
    store().addImageSender("ÉRIC@Example.fr");
    // The leading space is kept, so this is an entry of its own beside the first, and it outlives
    // the removal below.
    store().addImageSender(" news@example.org");
    store().addImageSender("1st@example.org");

    EXPECT_TRUE(store().isImageSender("NEWS@example.org"));
    EXPECT_TRUE(store().isImageSender("éric@EXAMPLE.FR"));
    EXPECT_FALSE(store().isImageSender("news@example.org "));
    EXPECT_FALSE(store().isImageSender("Jane <news@example.org>"));
    // Byte order: a digit and a space before letters, and é (0xC3 0xA9) after them.
    EXPECT_EQ(store().fetchImageSenders(), (std::vector<std::string>{" news@example.org", "1st@example.org",
                                                                     "news@example.org", "éric@example.fr"}));

    store().removeImageSender("NEWS@EXAMPLE.ORG");
    // Removing an address that is not listed does nothing and raises no error.
    store().removeImageSender("nobody@example.org");
    EXPECT_FALSE(store().isImageSender("news@example.org"));
    EXPECT_EQ(store().fetchImageSenders().size(), 3u);
}

TEST_F(StoreImageSenders, AddingAgainOnlyRenewsTheTime) {
    store().addImageSender("news@example.org");
    const std::vector<std::string> first = addedAt();
    // Lets the clock move on, since two equal times would fail the strict comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    store().addImageSender("NEWS@example.org");
    const std::vector<std::string> second = addedAt();
    // One row after both calls shows that the second spelling renewed the entry instead of adding
    // another.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(second[0], first[0]);
}

} // namespace
} // namespace tolvex::test
