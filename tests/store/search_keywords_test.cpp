#include "store_test_support.h"

#include "store/text/full_text_terms.h"
#include "store/records/stored_body.h"

#include <map>

namespace tolvex::test {
namespace {

TEST(QuestionKeywords, DropsStopWordsShortPiecesAndRepeats) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"When is the next board meeting?", {"next", "board", "meeting"}},
        {"What is it? Tell me, please... a I !", {}},
        {"e-mail 7 42 Budget budget BUDGET", {"42", "budget"}},
        {"Café CRÈME, naïve", {"café", "crème", "naïve"}},
        {"Don't bob@example.org", {"don", "bob", "example", "org"}},
        {"日本 x", {"日本"}},
    };
    for (const auto& [question, keywords] : cases)
        EXPECT_EQ(MailStore::questionKeywords(question), keywords) << question;
    EXPECT_EQ(FullTextTerms::anyTermPattern("next board meeting"), "next OR board OR meeting");
}

class KeywordSearch : public StoreTest {
protected:
    // Mail without the searched words, so that bm25 sees them as rare (its weight of a word found in
    // most rows is close to zero).
    void SetUp() override {
        for (std::int64_t uid = 1; uid <= 10; ++uid)
            add("z", "INBOX", uid, "<filler" + std::to_string(uid) + "@x>", "filler subject", 100,
                "filler body text " + std::to_string(uid));
    }
    std::int64_t add(const std::string& accountID, const std::string& mailbox, std::int64_t uid,
                     std::optional<std::string> messageID, const std::string& subject,
                     std::int64_t dateSeconds, std::optional<std::string> body = std::nullopt) {
        StoredMessage message(std::nullopt, accountID, mailbox, uid, std::move(messageID), subject, "Someone",
                              "someone@example.org", at(dateSeconds), "", false, false, false, 10,
                              std::nullopt, std::nullopt);
        store().saveMessages({message});
        const std::int64_t id = *store().fetchMessageByUID(accountID, mailbox, uid)->id;
        if (body)
            store().saveBody(StoredBody(id, Bytes{}, body, std::nullopt, 0, 0, {}, at(0), *body));
        return id;
    }
    std::vector<std::int64_t> ids(const std::vector<StoredMessage>& messages) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : messages)
            result.push_back(*message.id);
        return result;
    }
};

TEST_F(KeywordSearch, RanksCollapsesCopiesAndKeepsToTheAccounts) {
    // One message in two folders of account a: the copy with the word also in its body scores higher.
    const std::int64_t inboxCopy = add("a", "INBOX", 1, "<m1@x>", "Zephyr launch plan", 1000);
    const std::int64_t archiveCopy =
        add("a", "Archive", 1, "<m1@x>", "Zephyr launch plan", 1000, "zephyr zephyr");
    // The same Message-ID in account b counts once for b.
    const std::int64_t otherAccount = add("b", "INBOX", 1, "<m1@x>", "Zephyr launch plan", 1000);
    // Equal texts score equally: the newer comes first. No Message-ID: the row is its own key.
    const std::int64_t older = add("a", "INBOX", 2, std::nullopt, "quokka notes", 2000);
    const std::int64_t newer = add("a", "INBOX", 3, std::nullopt, "quokka notes", 3000);
    const std::int64_t hidden = add("a", "INBOX", 4, "<m4@x>", "zephyr hidden", 5000);
    raw().write(
        [&](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 1 WHERE id = ?", hidden); });
    add("c", "INBOX", 1, "<m5@x>", "zephyr elsewhere", 6000);

    EXPECT_EQ(ids(store().searchByKeywords("What about the zephyr?", {"a"}, 20)),
              std::vector<std::int64_t>{archiveCopy});
    EXPECT_EQ(ids(store().searchByKeywords("zephyr", {"b", "a"}, 20)).size(), 2u);
    const auto both = ids(store().searchByKeywords("zephyr", {"a", "b"}, 20));
    EXPECT_EQ(both.front(), archiveCopy);
    EXPECT_NE(std::find(both.begin(), both.end(), otherAccount), both.end());
    EXPECT_EQ(std::find(both.begin(), both.end(), inboxCopy), both.end());

    EXPECT_EQ(ids(store().searchByKeywords("quokka", {"a"}, 20)), (std::vector<std::int64_t>{newer, older}));
    EXPECT_EQ(ids(store().searchByKeywords("quokka OR zephyr", {"a"}, 1)).size(), 1u);
    EXPECT_TRUE(store().searchByKeywords("zephyr", {}, 20).empty());
    EXPECT_TRUE(store().searchByKeywords("what is the", {"a"}, 20).empty());
    EXPECT_TRUE(store().searchByKeywords("nothingmatches", {"a"}, 20).empty());
    // Whole terms only: no prefix matching.
    EXPECT_TRUE(store().searchByKeywords("zeph", {"a"}, 20).empty());
}

TEST_F(KeywordSearch, OwnFieldsWeighTwiceTheBody) {
    // The word once in a one-word subject against once in a one-word body: the subject hit wins even
    // though the body index is smaller.
    const std::int64_t inSubject = add("a", "INBOX", 1, "<s@x>", "wombat", 1000);
    const std::int64_t inBody = add("a", "INBOX", 2, "<b@x>", "other", 9000, "wombat");
    EXPECT_EQ(ids(store().searchByKeywords("wombat", {"a"}, 20)),
              (std::vector<std::int64_t>{inSubject, inBody}));
}

} // namespace
} // namespace tolvex::test
