/*
 * Checks the cache of sender logos and the verdict on the sender that is stored with each message.
 * Logos are saved and fetched back through the store with made-up check times, which shows how
 * domains are matched, which save wins and where the age bound lies. Direct reads of the tables
 * then confirm how missing pictures and verdicts are represented in the rows.
 */
#include "store_test_support.h"

#include <algorithm>

namespace tolvex::test {
namespace {

using std::chrono::seconds;

class StoreLogos : public StoreTest {};

TEST_F(StoreLogos, ALogoIsCachedOncePerLowerCasedDomainWithTheLatestCheck) {
    const SenderLogo first("Example.ORG", Bytes{0x89, 'P', 'N', 'G'}, at(1000));
    EXPECT_EQ(first.domain, "example.org");
    // Lower-casing reaches beyond ASCII: the capital Ä changes too.
    EXPECT_EQ(SenderLogo("ÄRZTE.DE", std::nullopt, at(1)).domain, "ärzte.de");
    store().saveSenderLogo(first);
    const SenderLogo second("EXAMPLE.org", Bytes{1, 2, 3}, at(2000));
    store().saveSenderLogo(second);
    EXPECT_EQ(store().fetchSenderLogos(at(0)), std::vector<SenderLogo>{second});

    // Checked without a usable logo: a cached result too.
    const SenderLogo none("plain.example", std::nullopt, at(3000));
    store().saveSenderLogo(none);
    // The last save wins even with an older check time: 500 replaces 2000, and the picture saved
    // before gives way to none.
    store().saveSenderLogo(SenderLogo("example.org", std::nullopt, at(500)));
    std::vector<SenderLogo> logos = store().fetchSenderLogos(at(0));
    // Sorted here so that the comparison does not depend on the order of the fetch.
    std::sort(logos.begin(), logos.end(), [](const auto& a, const auto& b) { return a.domain < b.domain; });
    EXPECT_EQ(logos, (std::vector<SenderLogo>{SenderLogo("example.org", std::nullopt, at(500)), none}));
    EXPECT_EQ(raw().read([](SQLConnection& db) {
        return *db.fetchOne<std::int64_t>("SELECT COUNT(*) FROM sender_logo WHERE png IS NULL");
    }),
              2);
}

TEST_F(StoreLogos, FetchingKeepsEntriesCheckedAtOrAfterTheBound) {
    store().saveSenderLogo(SenderLogo("old.example", Bytes{1}, at(1000)));
    store().saveSenderLogo(SenderLogo("new.example", Bytes{2}, at(2000)));
    EXPECT_EQ(store().fetchSenderLogos(at(2000)),
              std::vector<SenderLogo>{SenderLogo("new.example", Bytes{2}, at(2000))});
    // The bound itself is included: an entry checked at 2000 is kept for 2000 and left out for
    // 2001.
    EXPECT_TRUE(store().fetchSenderLogos(at(2000) + seconds(1)).empty());

    store().clearSenderLogos();
    EXPECT_TRUE(store().fetchSenderLogos(at(0)).empty());
    // Clearing a cache that is already empty is no error.
    store().clearSenderLogos();
}

TEST_F(StoreLogos, SenderVerificationIsStoredPerMessage) {
    store().saveMessages(
        {makeMessage("a", "INBOX", 1, "<1@x>", at(1)), makeMessage("a", "INBOX", 2, "<2@x>", at(2))});
    const std::int64_t verified = *store().fetchMessageByUID("a", "INBOX", 1)->id;
    const std::int64_t unverified = *store().fetchMessageByUID("a", "INBOX", 2)->id;
    // Until a verdict is set the field is empty, which is distinct from false.
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->senderVerified, std::nullopt);

    store().setSenderVerified(verified, true);
    store().setSenderVerified(unverified, false);
    // No message has this id, and the call passes without an error or a new row.
    store().setSenderVerified(999, true);
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->senderVerified, true);
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 2)->senderVerified, false);
    // quote() would show a missing verdict as NULL, so this tells a stored 0 from nothing stored.
    EXPECT_EQ(raw().read([&](SQLConnection& db) {
        return db.fetchAll<std::string>("SELECT quote(senderVerified) FROM message ORDER BY uid");
    }),
              (std::vector<std::string>{"1", "0"}));
}

} // namespace
} // namespace tolvex::test
