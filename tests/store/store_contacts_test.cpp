#include "store_test_support.h"

namespace tolvex::test {
namespace {

struct ContactRow {
    std::string address;
    std::optional<std::string> name;
    std::int64_t uses = 0;

    bool operator==(const ContactRow&) const = default;
    static ContactRow decode(const SQLRow& row) {
        return {row.get<std::string>("address"), row.get<std::optional<std::string>>("name"),
                row.get<std::int64_t>("uses")};
    }
};

class StoreContacts : public StoreTest {
protected:
    std::vector<ContactRow> contacts() {
        return raw().read([](SQLConnection& db) {
            return db.fetchAll<ContactRow>("SELECT address, name, uses FROM contact ORDER BY address");
        });
    }

    // `count` primary messages from the sender in the mailbox.
    void received(const std::string& mailbox, const std::string& name, const std::string& address, int count,
                  MailCategory category = MailCategory::primary) {
        std::vector<StoredMessage> messages;
        for (int i = 0; i < count; ++i) {
            const std::int64_t uid = ++nextUID_;
            StoredMessage message = makeMessage("a", mailbox, uid, std::nullopt, at(uid));
            message.fromName = name;
            message.fromAddress = address;
            message.category = category;
            messages.push_back(message);
        }
        store().saveMessages(messages);
    }

    std::vector<AddressSuggestion>
    suggest(const std::string& query, const std::vector<std::string>& excluded = {}, std::int64_t limit = 6) {
        return store().suggestAddresses(query, excluded, limit);
    }

    std::int64_t nextUID_ = 0;
};

TEST_F(StoreContacts, RecordingTrimsLowerCasesAndCountsEveryOccurrence) {
    store().recordContacts({{"Ann", " \t\u00a0Ann@Example.ORG\u3000 "},
                            {std::nullopt, "no-at-sign.example.org"},
                            {std::nullopt, "bob@example.org"},
                            {"Bob B", "BOB@example.org"}});
    EXPECT_EQ(contacts(),
              (std::vector<ContactRow>{{"ann@example.org", "Ann", 1}, {"bob@example.org", "Bob B", 2}}));

    // No name keeps the stored one; an empty name replaces it; a line break is not trimmed.
    store().recordContacts(
        {{std::nullopt, "ann@example.org"}, {"", "bob@example.org"}, {"", "carl@x.org\n"}});
    EXPECT_EQ(contacts(),
              (std::vector<ContactRow>{
                  {"ann@example.org", "Ann", 2}, {"bob@example.org", "", 3}, {"carl@x.org\n", "", 1}}));
    store().recordContacts({});
    EXPECT_EQ(contacts().size(), 3u);
}

TEST_F(StoreContacts, SuggestionsRankPrefixMatchesFirstThenScoreThenAddress) {
    store().recordContacts({{"Maria Sol Ortega", "mso@example.org"}, {std::nullopt, "xsol@example.org"}});
    received("INBOX", "Sol Team", "team@sol.example", 3);
    received("INBOX", "", "solveig@example.org", 2);
    received("INBOX", "", "sola@example.org", 2);
    received("INBOX", "Mail Robot", "robot@example.org", 5);

    // "sol" begins a name word of mso and of team, and the addresses of solveig and sola (equal scores
    // by address); it lies inside xsol's address only, so xsol comes last despite its contact score.
    EXPECT_EQ(suggest("  SOL "), (std::vector<AddressSuggestion>{{"Maria Sol Ortega", "mso@example.org"},
                                                                 {"Sol Team", "team@sol.example"},
                                                                 {std::nullopt, "sola@example.org"},
                                                                 {std::nullopt, "solveig@example.org"},
                                                                 {std::nullopt, "xsol@example.org"}}));
    EXPECT_EQ(suggest("sol", {}, 2).size(), 2u);
    EXPECT_TRUE(suggest("sol", {}, 0).empty());
    EXPECT_EQ(suggest("sol", {"SOLA@Example.org", "MSO@EXAMPLE.ORG"}),
              (std::vector<AddressSuggestion>{{"Sol Team", "team@sol.example"},
                                              {std::nullopt, "solveig@example.org"},
                                              {std::nullopt, "xsol@example.org"}}));
    EXPECT_TRUE(suggest(" \t ").empty());
    EXPECT_TRUE(suggest("nothing-like-it").empty());
}

TEST_F(StoreContacts, SuggestionsMergeContactsWithPrimarySendersOutsideJunkAndTrash) {
    StoredFolder trash;
    trash.accountID = "a";
    trash.name = "Trash";
    trash.role = "trash";
    StoredFolder junk = trash;
    junk.name = "Spam";
    junk.role = "junk";
    store().saveFolders({trash, junk});

    store().recordContacts({{"Dana", "dana@example.org"}, {"", "dora@example.org"}});
    received("INBOX", "Dana D.", "Dana@Example.org", 4);
    received("INBOX", "Dora Named", "dora@example.org", 1);
    received("Trash", "Dave", "dave@example.org", 9);
    received("Spam", "Dave", "dave@example.org", 9);
    received("INBOX", "Dave", "dave@example.org", 9, MailCategory::promos);
    received("Archive", "Dirk", "DIRK@example.org", 1);

    // A contact's own name wins, even an empty one; its score adds the messages: 1001 + 4, 1001 + 1.
    EXPECT_EQ(suggest("d"),
              (std::vector<AddressSuggestion>{
                  {"Dana", "dana@example.org"}, {"", "dora@example.org"}, {"Dirk", "dirk@example.org"}}));
    // A sender with 1000 + uses messages more than a contact overtakes it.
    received("Archive", "Dirk", "dirk@example.org", 1005);
    EXPECT_EQ(suggest("d")[0], (AddressSuggestion{"Dirk", "dirk@example.org"}));
}

// Senders are found by any part of the name or address, ASCII capitals ignored, with short queries (every
// row tested) and longer ones (narrowed by the trigram table) alike; pattern characters are plain text.
TEST_F(StoreContacts, SuggestedSendersHoldTheQueryAsPlainText) {
    received("INBOX", "Bob", "BOB.Smith@Example.org", 2);
    received("INBOX", "Sale 100%", "p100@shop.example", 1);
    received("INBOX", "Kaya", "kaya_\u00fc@x.example", 1);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"SM", {"bob.smith@example.org"}},
        {"mith@ex", {"bob.smith@example.org"}},
        {"0%", {"p100@shop.example"}},
        {"%", {"p100@shop.example"}},
        {"1_0", {}},
        {"_\u00fc", {"kaya_\u00fc@x.example"}},
        {"a_\u00fc@", {"kaya_\u00fc@x.example"}},
        {"\\", {}},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        std::vector<std::string> found;
        for (const AddressSuggestion& suggestion : suggest(query))
            found.push_back(suggestion.address);
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace tolvex::test
