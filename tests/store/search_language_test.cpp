/*
 * Checks that a search line finds the same mail whether the store answers it in SQL or its filters
 * are tested in memory. Fixture messages are saved before each store test, and their row ids are
 * mapped back to short numbers, so results can be written as lists. The example lines go through
 * the parser and both routes; further tests add rows to probe limits, the work allowance, changed
 * senders and rewritten lines. The last group needs no store: it holds the term splitter and the
 * prefix matcher against real FTS5 tables, then checks the pieces and patterns used to query an
 * index.
 */
#include "store_test_support.h"

#include "store/records/stored_body.h"
#include "store/search_too_broad_error.h"
#include "store/sql/stored_value.h"
#include "store/text/full_text_prefix_matcher.h"
#include "store/text/full_text_terms.h"
#include "store/text/search_query.h"
#include "store/text/trigram_sample.h"

#include <algorithm>
#include <map>
#include <random>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

// One message of the fixture mailbox; `daysAgo` absent means no date.
struct FixtureMessage {
    // Unique over the whole fixture, not only within its mailbox, because the tests name a found
    // row by this number alone.
    std::int64_t uid;
    std::string accountID;
    std::string mailbox;
    std::string subject;
    std::string fromName;
    std::string fromAddress;
    std::optional<Timestamp> date;
    bool seen;
    bool flagged;
    std::optional<std::string> bodyText;
    // Saved as part of the body in `SetUp`, so a message needs a `bodyText` for its attachments to
    // reach the store.
    std::vector<std::string> attachments;
    bool hidden = false;
};

// For 5 days the result lies 4 days and 23 hours back, so newer_than:5d still includes it. Pass at
// least 1: zero would give a time one hour in the future.
Timestamp daysAgo(int days) {
    // An hour inside the day, so that a search started a little later still counts it.
    return currentTimestamp() - std::chrono::days(days) + 1h;
}

// The dates are counted from the time of the call, so two calls differ slightly; `SetUp` calls
// this twice and takes dates from the first call only. Row 8 shares its words, sender and flags
// with rows that are meant to be found. If a search did not leave out hidden rows, "quarterly"
// would give rows 1 and 8 instead of row 1.
std::vector<FixtureMessage> fixtureMessages() {
    // Old enough that, of the age limits in the examples, only newer_than:9999y reaches it. It
    // also shows the order at the end of a result: after every other dated row, but ahead of a
    // dateless one.
    const Timestamp firstYear = *StoredValue::parseTimestamp("0001-06-01 00:00:00");
    return {
        {1,
         "a",
         "INBOX",
         "Quarterly report",
         "Sales Team",
         "sales@acme.example",
         daysAgo(1),
         false,
         false,
         "Numbers for the quarterly review",
         {"report.pdf"}},
        {2,
         "a",
         "INBOX",
         "Invoice March",
         "Billing",
         "billing@shop.example",
         daysAgo(5),
         true,
         true,
         "Hello, please pay the invoice",
         {}},
        {3,
         "a",
         "Archive",
         "Lunch tomorrow",
         "Bob Stone",
         "bob@friends.example",
         daysAgo(20),
         true,
         false,
         std::nullopt,
         {}},
        {4,
         "b",
         "INBOX",
         "Привет из Москвы",
         "Émile Zola",
         "emile@lettres.example",
         daysAgo(100),
         false,
         true,
         "budget plans",
         {"plan.xlsx"}},
        {5,
         "b",
         "Trash",
         "Old newsletter",
         "News",
         "news@list.example",
         std::nullopt,
         true,
         false,
         std::nullopt,
         {}},
        {6,
         "a",
         "INBOX",
         "Draft for review",
         "Alice",
         "alice@acme.example",
         daysAgo(800),
         false,
         false,
         "the budget numbers",
         {}},
        {7,
         "a",
         "Junk",
         "Ancient relic",
         "Sales Bot",
         "bot@sales.example",
         firstYear,
         false,
         false,
         std::nullopt,
         {}},
        {8,
         "a",
         "INBOX",
         "Quarterly hidden",
         "Sales Team",
         "sales@acme.example",
         daysAgo(2),
         false,
         false,
         "quarterly budget",
         {"x.pdf"},
         true},
    };
}

// Sender fragments must be given in lower case, as parsing leaves them that way ("FROM:Sales"
// becomes "sales"), while the free text keeps its capitals. An absent `unread` means no such
// filter; false asks for read mail.
SearchQuery queryOf(std::string text, std::vector<std::string> from = {}, std::optional<bool> unread = {},
                    bool flagged = false, bool hasAttachment = false,
                    std::optional<std::int64_t> newerThanDays = {}) {
    return {std::move(text), std::move(from), unread, flagged, hasAttachment, newerThanDays};
}

// `foundInMemory` is needed for from:émile: SQL leaves the capital in "Émile Zola" as it is and
// finds nothing, while the in-memory test folds it and finds row 4.
struct SearchCase {
    std::string line;
    SearchQuery parsed;
    // In the order of the SQL search: newest first, dateless last.
    std::vector<std::int64_t> found;
    // Where the in-memory test differs (it folds every letter, SQL lower() only ASCII ones).
    std::optional<std::vector<std::int64_t>> foundInMemory = std::nullopt;
};

class SearchLanguage : public StoreTest {
protected:
    // Messages are saved first, because a body and the hidden mark are attached by row id, and
    // that id is known only after the message has been stored and fetched back.
    void SetUp() override {
        std::vector<StoredMessage> messages;
        for (const FixtureMessage& fixture : fixtureMessages()) {
            StoredMessage message(std::nullopt, fixture.accountID, fixture.mailbox, fixture.uid,
                                  "<m" + std::to_string(fixture.uid) + "@example>", fixture.subject,
                                  fixture.fromName, fixture.fromAddress, fixture.date,
                                  "snippet of " + std::to_string(fixture.uid), fixture.seen, fixture.flagged,
                                  false, 100, std::nullopt, std::nullopt);
            messages.push_back(message);
        }
        store().saveMessages(messages);
        for (const FixtureMessage& fixture : fixtureMessages()) {
            const std::int64_t id =
                *store().fetchMessageByUID(fixture.accountID, fixture.mailbox, fixture.uid)->id;
            uidByID[id] = fixture.uid;
            if (fixture.bodyText)
                store().saveBody(StoredBody(id, Bytes{}, fixture.bodyText, std::nullopt, 0, 0,
                                            fixture.attachments, currentTimestamp(), *fixture.bodyText));
            // The hidden row is saved with body and attachments like the others and marked
            // afterwards, so that only the mark can keep it out of a result.
            if (fixture.hidden)
                raw().write([&](SQLConnection& db) {
                    db.execute("UPDATE message SET hiddenByChange = 99 WHERE id = ?", id);
                });
        }
    }

    // Works for fixture rows only: `at` throws for an id that `SetUp` did not record. Tests that
    // find rows of their own read `message.uid` instead.
    std::vector<std::int64_t> uids(const std::vector<StoredMessage>& messages) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : messages)
            result.push_back(uidByID.at(*message.id));
        return result;
    }

    // The sync engine's use of matches: the server already matched the free words, the filters are
    // tested in memory. Here the free words are matched by the store's own full-text search.
    std::vector<std::int64_t> matchedInMemory(const SearchQuery& query) {
        // Without this an empty query would take every visible row as a candidate, and since a
        // query without filters matches any message, all of them would be returned.
        if (query.isEmpty())
            return {};
        // `matches` does not look at the free words, so they have to be settled here. A query with
        // filters alone starts from all visible rows; otherwise only the text is searched, without
        // the filters, so that these are still left for the loop below to decide.
        std::vector<StoredMessage> candidates =
            query.text.empty() ? raw().read([](SQLConnection& db) {
                return db.fetchAll<StoredMessage>("SELECT * FROM message WHERE hiddenByChange IS NULL");
            })
                               : store().searchMessages(queryOf(query.text), std::nullopt, 1000);
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : candidates) {
            if (query.matches(message))
                result.push_back(uidByID.at(*message.id));
        }
        // The two sources of candidates give different orders, so the result is compared as a set,
        // sorted by uid.
        std::sort(result.begin(), result.end());
        return result;
    }

    // The SQL result is compared with its order, the in-memory result without it. The parsed query
    // is checked on its own as well, so a wrong result can be told apart from a wrong reading of
    // the line.
    void expectSearch(const SearchCase& example) {
        SCOPED_TRACE("line: " + example.line);
        const SearchQuery query = SearchQuery::parse(example.line);
        EXPECT_EQ(query, example.parsed);
        EXPECT_EQ(uids(store().searchMessagesMatching(example.line, std::nullopt, 300)), example.found);
        std::vector<std::int64_t> expectedInMemory = example.foundInMemory.value_or(example.found);
        std::sort(expectedInMemory.begin(), expectedInMemory.end());
        EXPECT_EQ(matchedInMemory(query), expectedInMemory);
    }

    std::map<std::int64_t, std::int64_t> uidByID;
};

// A token that only looks like a filter stays in the free words and is split into terms. "to:bob"
// becomes the prefixes "to" and "bob" and finds row 3 through "tomorrow" and "Bob".
// "subject:hello" finds nothing: row 2 has "Hello" in its body, but no word beginning with
// "subject".
TEST_F(SearchLanguage, EveryExampleParsesAndMatchesAlikeInMemoryAndInSQL) {
    const std::vector<SearchCase> cases = {
        // Nothing to search.
        {"", {}, {}},
        {"  \t ", {}, {}},
        {"\"\"\"\"", {}, {}},
        {"from:", {}, {}},
        // Free words: prefix terms, all required, capitals and quotes change nothing.
        {"quarterly", queryOf("quarterly"), {1}},
        {"QUARTERLY", queryOf("QUARTERLY"), {1}},
        {"quart", queryOf("quart"), {1}},
        {"\"report quarterly\"", queryOf("report quarterly"), {1}},
        {"invoice", queryOf("invoice"), {2}},
        {"budget", queryOf("budget"), {4, 6}},
        // Each term in the header or in the body.
        {"alice budget", queryOf("alice budget"), {6}},
        {"march pay", queryOf("march pay"), {2}},
        {"march budget", queryOf("march budget"), {}},
        {"Привет", queryOf("Привет"), {4}},
        {"to:bob", queryOf("to:bob"), {3}},
        {"subject:hello", queryOf("subject:hello"), {}},
        {"is:unread,", queryOf("is:unread,"), {}},
        {"is:flagged ???", queryOf("???", {}, {}, true), {}},
        // Senders.
        {"FROM:Sales", queryOf("", {"sales"}), {1, 7}},
        {"from:\"Sales Team\"", queryOf("", {"sales team"}), {1}},
        {"from:ZOLA", queryOf("", {"zola"}), {4}},
        // Addresses: the whole fragment decides, whatever part of it narrows the rows first.
        {"from:Sales@Acme.Example", queryOf("", {"sales@acme.example"}), {1}},
        {"from:ales@acme", queryOf("", {"ales@acme"}), {1}},
        {"from:sales@sales.example", queryOf("", {"sales@sales.example"}), {}},
        {"from:t@sales", queryOf("", {"t@sales"}), {7}},
        {"from:émile", queryOf("", {"émile"}), {}, std::vector<std::int64_t>{4}},
        // Flags.
        {"IS:UNREAD", queryOf("", {}, true), {1, 4, 6, 7}},
        {"is:unread is:read", queryOf("", {}, false), {2, 3, 5}},
        {"is:flagged", queryOf("", {}, {}, true), {2, 4}},
        {"is:starred", queryOf("", {}, {}, true), {2, 4}},
        {"has:files", queryOf("", {}, {}, false, true), {1, 4}},
        {"has:attachment", queryOf("", {}, {}, false, true), {1, 4}},
        // Ages.
        {"newer_than:7d", queryOf("", {}, {}, false, false, 7), {1, 2}},
        {"newer_than:2w", queryOf("", {}, {}, false, false, 14), {1, 2}},
        {"newer_than:3m", queryOf("", {}, {}, false, false, 90), {1, 2, 3}},
        {"newer_than:1y", queryOf("", {}, {}, false, false, 365), {1, 2, 3, 4}},
        {"newer_than:9999y", queryOf("", {}, {}, false, false, 3'649'635), {1, 2, 3, 4, 6, 7}},
        {"newer_than:+5D", queryOf("", {}, {}, false, false, 5), {1, 2}},
        {"newer_than:0d", queryOf("newer_than:0d"), {}},
        {"newer_than:10000d", queryOf("newer_than:10000d"), {}},
        {"newer_than:5", queryOf("newer_than:5"), {}},
        {"newer_than:5x", queryOf("newer_than:5x"), {}},
        {"newer_than:d", queryOf("newer_than:d"), {}},
        {"newer_than:", queryOf("newer_than:"), {}},
        // Together.
        {"is:unread quarterly", queryOf("quarterly", {}, true), {1}},
        {"from:sales has:attachment newer_than:7d", queryOf("", {"sales"}, {}, false, true, 7), {1}},
        {"Budget IS:READ", queryOf("Budget", {}, false), {}},
    };
    for (const SearchCase& example : cases)
        expectSearch(example);
}

// Every term must be found in the same message, but not in the same place. "pay MARCH" finds row 2
// through its body and its subject; "march budget" finds nothing, since the two words occur only
// in different messages.
TEST_F(SearchLanguage, TermsSplitBetweenHeaderAndBodyMatchAtEveryLimit) {
    // The newer of two rows holds one term in its subject and the other in its body; the older one holds
    // both in its subject.
    store().saveMessages(
        {StoredMessage(std::nullopt, "d", "INBOX", 1, "<d1@example>", "Kestrel beacon", "D", "d@example.org",
                       daysAgo(30), "", true, false, false, 100, std::nullopt, std::nullopt),
         StoredMessage(std::nullopt, "d", "INBOX", 2, "<d2@example>", "Kestrel", "D", "d@example.org",
                       daysAgo(3), "", true, false, false, 100, std::nullopt, std::nullopt)});
    const std::int64_t newer = *store().fetchMessageByUID("d", "INBOX", 2)->id;
    store().saveBody(
        StoredBody(newer, Bytes{}, "a beacon", std::nullopt, 0, 0, {}, currentTimestamp(), "a beacon"));
    // The added rows have uids 1 and 2 like two fixture rows and are absent from `uidByID`, so
    // their own uid is read. Searching account "d" alone keeps the numbers unambiguous.
    const auto uidsIn = [](const std::vector<StoredMessage>& found) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : found)
            result.push_back(message.uid);
        return result;
    };
    // A limit of one is served by the walk of the newest rows, a large one by the full-text sets.
    for (const std::int64_t limit : {1, 300}) {
        SCOPED_TRACE(limit);
        const std::vector<std::int64_t> newestFirst =
            limit == 1 ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{2, 1};
        EXPECT_EQ(uidsIn(store().searchMessagesMatching("kestrel beacon", "d", limit)), newestFirst);
        EXPECT_EQ(uids(store().searchMessagesMatching("alice budget", std::nullopt, limit)),
                  std::vector<std::int64_t>{6});
        EXPECT_EQ(uids(store().searchMessagesMatching("pay MARCH", std::nullopt, limit)),
                  std::vector<std::int64_t>{2});
        EXPECT_EQ(uids(store().searchMessagesMatching("numb quarterly review", std::nullopt, limit)),
                  std::vector<std::int64_t>{1});
        EXPECT_EQ(uids(store().searchMessagesMatching("march budget", std::nullopt, limit)),
                  std::vector<std::int64_t>{});
    }
}

// The sender is changed by plain SQL, not by a method of the store, so from: searches have to
// follow the row itself: the old name must stop matching and the new one must start.
TEST_F(SearchLanguage, SendersFollowRenamesAndDeletions) {
    const auto found = [&](const std::string& line) {
        return uids(store().searchMessagesMatching(line, std::nullopt, 300));
    };
    const std::int64_t billing = *store().fetchMessageByUID("a", "INBOX", 2)->id;
    raw().write([&](SQLConnection& db) {
        db.execute("UPDATE message SET fromName = 'Accounts \"Payable\"', fromAddress = 'ap@shop.example' "
                   "WHERE id = ?",
                   billing);
    });
    EXPECT_EQ(found("from:billing"), std::vector<std::int64_t>{});
    EXPECT_EQ(found("from:PAYABLE"), std::vector<std::int64_t>{2});
    EXPECT_EQ(found("from:ap@shop"), std::vector<std::int64_t>{2});
    // Quotes inside a sender fragment reach the full-text match as plain text.
    for (const std::string line : {"from:\"s \\\"pay\"", "from:\"\"\"pay", "from:s\"pa"}) {
        SCOPED_TRACE(line);
        // The in-memory test uses no full-text index, so it serves as the reference for how a
        // fragment with quotes should match.
        EXPECT_EQ(found(line), matchedInMemory(SearchQuery::parse(line)));
        // Makes sure the line really yields a sender filter; otherwise the comparison above would
        // be about free words or an empty query.
        EXPECT_FALSE(SearchQuery::parse(line).from.empty());
    }
    store().deleteMessages("a", "INBOX", {2});
    EXPECT_EQ(found("from:payable"), std::vector<std::int64_t>{});
}

// The short lists must equal the beginning of the long one, whether the line has free words, a
// filter as well, or only a sender.
TEST_F(SearchLanguage, ALimitFarBelowTheMatchesKeepsTheNewestInOrder) {
    std::vector<StoredMessage> messages;
    for (int uid = 1; uid <= 60; ++uid) {
        // As 61 is prime, the uids 1 to 60 give 60 different ages from 1 to 60 days, out of step
        // with the uid: uid 1 is 37 days old, uid 2 is 13 and uid 33 is 1. So no two dates tie,
        // and neither uid nor insertion order can pass for date order. Four rows, the multiples of
        // 13, have no date.
        const std::optional<Timestamp> date =
            uid % 13 == 0 ? std::nullopt : std::optional<Timestamp>(daysAgo((uid * 37) % 61));
        messages.emplace_back(std::nullopt, "c", "INBOX", uid, "<c" + std::to_string(uid) + "@example>",
                              "Weekly digest " + std::to_string(uid), "Digest", "digest@news.example", date,
                              "", uid % 3 == 0, false, false, 100, std::nullopt, std::nullopt);
    }
    store().saveMessages(messages);
    raw().write([](SQLConnection& db) {
        // Uid 30 would be 12 days old and uid 4 26 days, so both lie among the newer rows, where a
        // hidden one could wrongly take a place in a result.
        db.execute("UPDATE message SET hiddenByChange = 99 WHERE accountID = 'c' AND uid IN (4, 30)");
    });
    const auto uidsOf = [](const std::vector<StoredMessage>& found) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : found)
            result.push_back(message.uid);
        return result;
    };
    for (const std::string line : {"weekly digest", "digest is:unread", "from:digest"}) {
        SCOPED_TRACE(line);
        const std::vector<std::int64_t> all = uidsOf(store().searchMessagesMatching(line, "c", 1000));
        // Of the 58 visible rows 39 are unread, so each line clears this bound. It must hold
        // before the loop takes up to three elements from the front of `all`.
        ASSERT_GE(all.size(), 30u);
        for (const std::int64_t limit : {1, 2, 3}) {
            const std::vector<std::int64_t> newest = uidsOf(store().searchMessagesMatching(line, "c", limit));
            EXPECT_EQ(newest, std::vector<std::int64_t>(all.begin(), all.begin() + limit));
        }
    }
}

TEST_F(SearchLanguage, RepeatedTermsCostOneAndATooBroadSearchEndsWhole) {
    // 2,000 newer rows, one in five with "alpha" and one in five with "beta"; only the three oldest of
    // them hold both. Neither word is common enough for the newest rows to hold the whole limit.
    std::vector<StoredMessage> messages;
    // The uid is also the age in minutes, so uid 1 is the newest. Uids 1998 to 2000 hold both
    // words, while 400 rows each hold only "alpha" or only "beta"; a search for both has to get
    // past all the newer rows to reach its three matches.
    for (int uid = 1; uid <= 2000; ++uid) {
        const std::string subject = uid > 1997     ? "alpha and beta"
                                    : uid % 5 == 1 ? "alpha words"
                                    : uid % 5 == 2 ? "beta words"
                                                   : "other words";
        messages.emplace_back(std::nullopt, "w", "INBOX", uid, "<w" + std::to_string(uid) + "@example>",
                              subject, "W", "w@example.org", currentTimestamp() - std::chrono::minutes(uid),
                              "", true, false, false, 100, std::nullopt, std::nullopt);
    }
    store().saveMessages(messages);
    // Account and UID of each row found.
    const auto keys = [](const std::vector<StoredMessage>& found) {
        std::vector<std::string> result;
        for (const StoredMessage& message : found)
            result.push_back(message.accountID + std::to_string(message.uid));
        return result;
    };
    // Throws `SearchTooBroadError` when `work` does not suffice; the callers below either catch it
    // or rely on it to fail the test.
    const auto search = [&](const std::string& line, std::int64_t work) {
        return keys(store().searchMessages(SearchQuery::parse(line), std::nullopt, 300, work));
    };
    // The least work with which `line` is answered.
    const auto leastWork = [&](const std::string& line) {
        std::int64_t low = 0, high = MailStore::searchWork;
        while (high - low > 1) {
            const std::int64_t middle = (low + high) / 2;
            try {
                search(line, middle);
                high = middle;
            } catch (const SearchTooBroadError&) {
                low = middle;
            }
        }
        return high;
    };
    // A repeated term, or one another term implies, is searched once: the same rows for the same work.
    std::string fifty;
    // The space at the end of each copy keeps the words apart, also when "beta" is appended
    // further down.
    for (int index = 0; index < 50; ++index)
        fifty += "alpha ";
    // Terms are prefixes, so a longer term implies its own beginnings: whatever matches "alpha"
    // also matches "alp" and "al". Capitals, accents and the order of the words must not add to
    // the cost either.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifty, "alpha"},
        {"alp ALPHA alpha al", "alpha"},
        {"beta alpha BETA alpha b", "alpha beta"},
        {"budget budget bud", "budget"},
        {"quart quarterly QUARTERLY", "quarterly"},
        {"Émile émile emile", "émile"},
        {"alice budget alice", "alice budget"},
    };
    for (const auto& [repeated, once] : cases) {
        SCOPED_TRACE("line: " + repeated);
        const std::int64_t work = leastWork(once);
        const std::vector<std::string> found = search(once, work);
        EXPECT_EQ(found, keys(store().searchMessagesMatching(once, std::nullopt, 300)));
        // The allowance is the least that serves the short line, so if the repetition cost even
        // one unit more, this call would throw.
        EXPECT_EQ(search(repeated, work), found);
    }
    EXPECT_EQ(search("alpha beta", MailStore::searchWork),
              (std::vector<std::string>{"w1998", "w1999", "w2000"}));

    // With less work than it needs the search is refused as a whole, never cut to what was found so far.
    for (const std::string& line :
         std::vector<std::string>{"alpha beta", "beta words alpha", fifty + "beta"}) {
        // "beta words alpha" matches no row at all, because the rows with both words lack "words".
        // It must still be refused rather than answered with an empty list, which would read as a
        // finished search.
        SCOPED_TRACE("line: " + line);
        try {
            // One unit below the least work for the plain pair; reaching the next statement means
            // that an answer came back where a refusal was due.
            const std::vector<std::string> partial = search(line, leastWork("alpha beta") - 1);
            ADD_FAILURE() << "answered with " << partial.size() << " rows";
        } catch (const SearchTooBroadError& refused) {
            EXPECT_NE(std::string(refused.what()).find("This search is too broad"), std::string::npos);
        }
    }
}

TEST_F(SearchLanguage, ChipsRewriteTheLineThatIsThenSearched) {
    // Compares in lower case only, yet "IS:Read" must be replaced too, so `toggleFilterToken` has
    // to hand over tokens with their capitals folded.
    const auto unreadChip = [](const std::string& token) {
        return token == "is:unread" || token == "is:read";
    };
    // Searching backwards from position 0 can succeed only at the very start, so this tests for
    // the prefix "has:" and covers every spelling of the filter.
    const auto attachmentChip = [](const std::string& token) { return token.rfind("has:", 0) == 0; };
    struct ChipCase {
        std::string line;
        std::function<bool(const std::string&)> test;
        std::optional<std::string> tokenToAdd;
        std::string rewritten;
        std::vector<std::int64_t> found;
    };
    // Tokens accepted by the test are removed and the new one, if given, goes to the end. The
    // tokens that stay are written with their quotes, so "sales team" is still one sender, and
    // double spaces shrink to one. Removing the only token leaves an empty line, which finds
    // nothing.
    const std::vector<ChipCase> cases = {
        {"invoice is:read", unreadChip, "is:unread", "invoice is:unread", {}},
        {"budget IS:Read", unreadChip, "is:unread", "budget is:unread", {4, 6}},
        {"budget has:file", attachmentChip, std::nullopt, "budget", {4, 6}},
        {"budget", attachmentChip, "has:attachment", "budget has:attachment", {4}},
        {"from:\"sales team\" is:read", unreadChip, std::nullopt, "from:\"sales team\"", {1}},
        {"\"quarterly report\"  is:unread", unreadChip, std::nullopt, "\"quarterly report\"", {1}},
        {"is:read", unreadChip, std::nullopt, "", {}},
    };
    for (const ChipCase& example : cases) {
        SCOPED_TRACE("line: " + example.line);
        const std::string rewritten =
            SearchQuery::toggleFilterToken(example.line, example.test, example.tokenToAdd);
        EXPECT_EQ(rewritten, example.rewritten);
        EXPECT_EQ(SearchQuery::parse(rewritten), SearchQuery::parse(example.rewritten));
        EXPECT_EQ(uids(store().searchMessagesMatching(rewritten, std::nullopt, 300)), example.found);
    }
}

TEST_F(SearchLanguage, TokensAndQuotingRoundTrip) {
    // Quotes may open inside a word and need not be closed, and an empty pair gives no token. The
    // last line is written as two literals because a hex escape takes in every hex digit that
    // follows: "\x01c" would be read as a single character.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"from:\"sales team\" x", {"from:sales team", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"open quote runs on", {"open quote runs on"}},
        {"one\u00a0two\u2003three\nfour", {"one", "two", "three", "four"}},
        {"\"\" \"\"", {}},
        {"é\u0301x y", {"é\u0301x", "y"}},
        // Control characters never reach a term: a quoted line break is a space, others go.
        {"\"a\r\nX DELETE Trash\"", {"a X DELETE Trash"}},
        {"from:\"x\ry\" b\x01"
         "c\u0085 \x7f",
         {"from:x y", "bc"}},
    };
    for (const auto& [line, tokens] : cases) {
        SCOPED_TRACE("line: " + line);
        EXPECT_EQ(SearchQuery::tokenize(line), tokens);
        std::string written;
        // Joins the quoted tokens with single spaces; reading the line again must give the same
        // tokens, whatever spacing and quoting the original had.
        for (const std::string& token : tokens)
            written += (written.empty() ? "" : " ") + SearchQuery::quoteToken(token);
        EXPECT_EQ(SearchQuery::tokenize(written), tokens);
    }
    // After a field name only the value is quoted. In "a b:c" the space comes before the colon, so
    // the whole token is quoted; quotes around "c" alone would let the space split it.
    EXPECT_EQ(SearchQuery::quoteToken("from:sales team"), "from:\"sales team\"");
    EXPECT_EQ(SearchQuery::quoteToken("two words"), "\"two words\"");
    EXPECT_EQ(SearchQuery::quoteToken("a b:c"), "\"a b:c\"");
    EXPECT_EQ(SearchQuery::quoteToken("plain"), "plain");
}

// Being empty and finding nothing are different things: a dash is text, so the query is not empty,
// although it gives no term to search for.
TEST_F(SearchLanguage, EmptinessFiltersAndSingleAccount) {
    EXPECT_TRUE(queryOf(" \t\u00a0").isEmpty());
    EXPECT_FALSE(queryOf("-").isEmpty());
    EXPECT_FALSE(queryOf("", {}, {}, true).isEmpty());
    EXPECT_FALSE(queryOf("word").hasFilters());
    // A value of false still counts as a filter, since it asks for read mail; only an absent value
    // means none.
    EXPECT_TRUE(queryOf("", {}, false).hasFilters());
    // A lone dash has no full-text term: nothing is found, whatever the filters.
    EXPECT_TRUE(store().searchMessagesMatching("- is:unread", std::nullopt, 300).empty());

    EXPECT_EQ(uids(store().searchMessagesMatching("is:unread", std::string("b"), 300)),
              std::vector<std::int64_t>{4});
    // Unread rows are 1, 4, 6 and 7 from newest to oldest, so a limit of two keeps the first two.
    EXPECT_EQ(uids(store().searchMessagesMatching("is:unread", std::nullopt, 2)),
              (std::vector<std::int64_t>{1, 4}));
}

TEST_F(SearchLanguage, InMemoryTestOfMissingValues) {
    // Starts without a date and without knowledge of attachments. Filters on either must then fail
    // instead of passing by default, while free words are not tested at all.
    StoredMessage message;
    message.fromName = "Ünal Öz";
    EXPECT_TRUE(queryOf("only free words").matches(message));
    EXPECT_FALSE(SearchQuery::parse("newer_than:9999y").matches(message)); // no date
    EXPECT_FALSE(SearchQuery::parse("has:attachment").matches(message));   // hasAttachment absent
    EXPECT_TRUE(SearchQuery::parse("from:ünal").matches(message));
    // The far past is clamped to the first storable time: a date there still passes.
    message.date = *StoredValue::parseTimestamp("0001-01-01 00:00:00");
    EXPECT_TRUE(SearchQuery::parse("newer_than:9999y").matches(message));
    // Passing the same `now` to query and message allows the limit to be tested one second to
    // either side; with the clock read again at each call, the margins would depend on how fast
    // the test runs.
    const Timestamp now = currentTimestamp();
    EXPECT_EQ(queryOf("", {}, {}, false, false, 3'649'635).earliestDate(now), message.date);
    message.date = now - std::chrono::days(7) + 1s;
    EXPECT_TRUE(SearchQuery::parse("newer_than:1w").matches(message, now));
    message.date = now - std::chrono::days(7) - 1s;
    EXPECT_FALSE(SearchQuery::parse("newer_than:1w").matches(message, now));
}

// The term splitter against FTS5's own ascii tokenizer, read back through fts5vocab.
TEST(SearchTerms, SplitterAgreesWithTheAsciiTokenizer) {
    SQLConnection db(":memory:", nullptr);
    // The instance form of fts5vocab gives one row for each occurrence of a term, with its
    // document and its offset, which is enough to rebuild the list of terms of every text.
    db.executeScript("CREATE VIRTUAL TABLE t USING fts5(x, tokenize='ascii');"
                     "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance');");
    const std::vector<std::string> pieces = {"é",      "ß",      "Ж", "中", "😀",
                                             "\u00a0", "\u0301", "ǅ", "İ",  "\u2028"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated. The plain
    // remainder is used because the standard fixes the output of mt19937, but not that of its
    // distributions.
    std::mt19937 random(20240611);
    std::vector<std::string> texts;
    for (int index = 0; index < 10'000; ++index) {
        std::string text;
        const int length = int(random() % 24);
        // One piece in eight is outside ASCII, three are arbitrary ASCII bytes and four come from
        // characters that matter to the query syntax. A length of zero is possible, so empty texts
        // are covered too.
        for (int position = 0; position < length; ++position) {
            const unsigned kind = random() % 8;
            if (kind == 0)
                text += pieces[random() % pieces.size()];
            else if (kind < 4)
                text += char(1 + random() % 127); // any ASCII byte but NUL
            else
                text += "aZ9_-*:\"() ^+"[random() % 13];
        }
        texts.push_back(text);
    }
    db.executeScript("BEGIN");
    SQLStatement insert = db.prepare("INSERT INTO t(rowid, x) VALUES (?, ?)");
    for (size_t index = 0; index < texts.size(); ++index)
        insert.bind(std::int64_t(index + 1), texts[index]).execute();
    db.executeScript("COMMIT");

    // Keyed by offset, because the rows of the vocabulary are read without an order and the map
    // puts the terms back in theirs. A text without terms has no rows there and keeps an empty
    // map, which is the expected result for it.
    std::vector<std::map<std::int64_t, std::string>> tokenized(texts.size());
    SQLStatement read = db.prepare("SELECT term, doc, offset FROM v");
    while (read.step()) {
        const SQLRow row = read.row();
        tokenized[size_t(row.get<std::int64_t>(1) - 1)][row.get<std::int64_t>(2)] = row.get<std::string>(0);
    }
    for (size_t index = 0; index < texts.size(); ++index) {
        std::vector<std::string> expected;
        for (const auto& [offset, term] : tokenized[index])
            expected.push_back(term);
        ASSERT_EQ(FullTextTerms::split(texts[index]), expected) << "text: " << texts[index];
    }
}

// The in-memory prefix test against a unicode61 table with the same texts in two columns, for random
// texts and random prefix lines: capitals, accents, phrases cut by punctuation outside ASCII, and texts of
// ASCII alone (which the test reads as bytes), with bytes that are letters of another case but for one bit.
TEST(SearchTerms, InMemoryPrefixTestAgreesWithTheIndex) {
    // The dash of the first alphabet is a term character to the splitter but a separator to
    // unicode61, so "in—oice" is one term that the index reads as "in" followed by a word starting
    // with "oice". In the second, "\x11" differs from "1" by the bit 0x20 alone, as "@" does from
    // "`", so folding case by setting that bit blindly would show. The space is listed twice to
    // come up more often.
    const std::vector<std::vector<std::string>> alphabets = {
        {"in",   "In", "INV", "inv", "é", "É", "ß",      "Ж",      "ж", "—",
         "oice", "o",  "-",   " ",   " ", "_", "\u00a0", "\u0301", "İ", "1"},
        {"in", "In", "INV", "inv", "oice", "O", "o", "1",    "12",   "x9", "X",
         "-",  " ",  " ",   "_",   "@",    "[", "`", "\x10", "\x11", "N"},
    };
    for (const std::vector<std::string>& pieces : alphabets) {
        SCOPED_TRACE("alphabet of " + pieces.front() + "…" + pieces.back());
        SQLConnection db(":memory:", nullptr);
        db.executeScript("CREATE VIRTUAL TABLE t USING fts5(x, y, tokenize='unicode61')");
        std::mt19937 random(20261227);
        // The bound is exclusive: `text(12)` joins 0 to 11 pieces and `text(5)` at most 4, which
        // keeps the lines short enough to match some rows.
        const auto text = [&](int most) {
            std::string result;
            const int length = int(random() % unsigned(most));
            for (int position = 0; position < length; ++position)
                result += pieces[random() % pieces.size()];
            return result;
        };
        std::vector<std::pair<std::string, std::string>> rows;
        db.executeScript("BEGIN");
        SQLStatement insert = db.prepare("INSERT INTO t(rowid, x, y) VALUES (?, ?, ?)");
        for (int index = 0; index < 400; ++index) {
            rows.emplace_back(text(12), text(6));
            insert.bind(std::int64_t(index + 1), rows.back().first, rows.back().second).execute();
        }
        db.executeScript("COMMIT");
        int compared = 0;
        for (int attempt = 0; attempt < 300; ++attempt) {
            const std::string line = text(5);
            const std::optional<std::string> pattern = FullTextTerms::allPrefixesPattern(line);
            const std::optional<FullTextPrefixMatcher> matcher =
                FullTextPrefixMatcher::make(FullTextTerms::split(line));
            // A line of separators alone has no term and so nothing to compare.
            if (!pattern || !matcher)
                continue;
            ++compared;
            const std::vector<std::int64_t> indexed = db.fetchAllWithValues<std::int64_t>(
                "SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid", {StoredValue::of(*pattern)});
            std::vector<std::int64_t> inMemory;
            for (size_t index = 0; index < rows.size(); ++index) {
                // Both columns are handed over together, because the index accepts a row whose
                // terms are spread over the two.
                if (matcher->matches({rows[index].first, rows[index].second}))
                    inMemory.push_back(std::int64_t(index + 1));
            }
            ASSERT_EQ(inMemory, indexed) << "line: " << line;
        }
        // Guards against a test that passes because nearly all lines were skipped.
        EXPECT_GT(compared, 100);
    }
}

// The sender index is asked for the rarest pieces of a fragment in a sample of senders, and for more only
// while they narrow the rows by more than they cost; pieces are of code points, each asked once.
TEST(SearchTerms, SenderPiecesAreTheRarestThatNarrow) {
    TrigramSample sample;
    for (int index = 0; index < 1000; ++index) {
        const std::string address = "ann" + std::to_string(index) + "@example.org";
        sample.add({address, "Ann Lee"});
    }
    struct Case {
        std::string fragment;
        double rows;
        std::vector<std::string> pieces;
    };
    // In the sample "417" occurs in one address, "17@" in ten, "n41" in eleven and "ann" in all,
    // so "ann417@" is asked by its two rarest pieces. "ann lee" gets one piece, as its others
    // narrow nothing further. For "zqx7" a second piece pays among 100,000 rows but not among 100.
    // "an" is too short for a piece, and "aaaaa" holds the same piece three times.
    const std::vector<Case> cases = {
        {"an", 100000, {}},
        {"ann lee", 100000, {"ann"}},
        {"ann417@", 100000, {"417", "17@"}},
        {"zqx7", 100000, {"zqx", "qx7"}},
        {"zqx7", 100, {"zqx"}},
        {"aaaaa", 100000, {"aaa"}},
        {"\u00e9mile", 100000, {"\u00e9mi", "mil"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sample.narrowingPieces(c.fragment, c.rows), c.pieces) << c.fragment << " in " << c.rows;
}

// Operators typed by a user must not act as such. FTS5 knows AND and NEAR only in capitals, so the
// lower-case "and*" and "near*" are ordinary prefixes, and the colon of "col:v" separates two
// terms instead of naming a column. "Привет" keeps its capital because the splitter folds ASCII
// letters only.
TEST(SearchTerms, PatternsHoldOnlyTerms) {
    EXPECT_EQ(FullTextTerms::allPrefixesPattern("Invoice AND \"March\" NEAR(x) -y +z ^w col:v"),
              "invoice* and* march* near* x* y* z* w* col* v*");
    EXPECT_EQ(FullTextTerms::anyTermPattern("next board meeting"), "next OR board OR meeting");
    EXPECT_EQ(FullTextTerms::allPrefixesPattern("???"), std::nullopt);
    EXPECT_EQ(FullTextTerms::allPrefixesPattern("Привет"), "Привет*");
    EXPECT_FALSE(FullTextTerms::isAccepted("\"unclosed"));
    EXPECT_TRUE(FullTextTerms::isAccepted("a* b*"));
}

} // namespace
} // namespace tolvex::test
