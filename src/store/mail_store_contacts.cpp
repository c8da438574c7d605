/*
 * Remembers the addresses mail is exchanged with and completes a typed query from them.
 * recordContacts upserts trimmed, lower-cased addresses; suggestAddresses trims and lowers its
 * query the same way, because instr() compares exactly. One database read collects candidates from
 * the contact table first and from message senders second, merging them by folded address.
 * Exclusion, ranking and the cut to the limit follow outside that read, on the collected
 * candidates alone.
 */
#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/text/case_folding.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/lower_casing.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {

namespace {

// Queries longer than this test senders with instr(), well under SQLite's limit on LIKE patterns.
constexpr size_t kLongestPattern = 1000;

// A LIKE pattern for texts holding `text`.
std::string containing(const std::string& text) {
    std::string pattern = "%";
    for (const char c : text) {
        // The backslash is itself escaped, since the sender query names it as the ESCAPE
        // character: 50%_a becomes %50\%\_a%, in which only the outer percent signs are wildcards.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

struct Candidate {
    std::optional<std::string> name;
    std::string address;
    // For a contact its uses plus 1000, for a sender the number of matching messages, and for an
    // address found in both the sum.
    double score = 0;
    bool prefixMatch = false;
};

// The address, or one blank-separated word of the name, begins with the (folded) query.
bool matchesByPrefix(const Candidate& candidate, const std::string& foldedQuery) {
    if (CaseFolding::fold(candidate.address).starts_with(foldedQuery))
        return true;
    const std::string name = CaseFolding::fold(candidate.name.value_or(""));
    size_t start = 0;
    while (start <= name.size()) {
        // Without another blank find() gives npos, which min() turns into the end of the name;
        // start then moves past the size and the loop ends.
        const size_t end = std::min(name.find(' ', start), name.size());
        // Two blanks in a row give an empty word, which is skipped. A query that itself holds a
        // blank cannot match a word here, only the address.
        if (end > start && std::string_view(name).substr(start, end - start).starts_with(foldedQuery))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void MailStore::recordContacts(const std::vector<ContactAddress>& contacts) {
    if (contacts.empty())
        return;
    dbQueue->write([&](SQLConnection& db) {
        // A repeated address raises uses by one and takes the new time. COALESCE keeps the stored
        // name when the new contact comes without one.
        SQLStatement upsert =
            db.prepare("INSERT INTO contact (address, name, uses, lastUsed) VALUES (?, ?, 1, ?)\n"
                       "ON CONFLICT(address) DO UPDATE SET uses = uses + 1, "
                       "lastUsed = excluded.lastUsed,\n"
                       "    name = COALESCE(excluded.name, name)");
        for (const ContactAddress& contact : contacts) {
            const std::string address = LowerCasing::lower(GraphemeClusters::trimmingSpaces(contact.address));
            // An entry without an @ is passed over and the rest of the list is still recorded.
            if (address.find('@') == std::string::npos)
                continue;
            upsert.bind(address, contact.name, currentTimestamp()).execute();
        }
    });
}

// A blank query or a limit of zero or less gives no suggestions. Excluded addresses are folded, so
// their case does not matter.
std::vector<AddressSuggestion> MailStore::suggestAddresses(const std::string& query,
                                                           const std::vector<std::string>& excluded,
                                                           std::int64_t limit) {
    const std::string q = LowerCasing::lower(GraphemeClusters::trimmingSpaces(query));
    if (q.empty() || limit <= 0)
        return {};
    std::unordered_set<std::string> excludedSet;
    for (const std::string& address : excluded)
        excludedSet.insert(CaseFolding::fold(address));

    // Keyed by the folded address, so that a contact and a sender whose address SQL's lower() left with
    // capitals beyond ASCII are one candidate.
    std::unordered_map<std::string, Candidate> candidates;
    std::vector<std::string> order;
    dbQueue->read([&](SQLConnection& db) {
        SQLStatement contacts =
            db.prepare("SELECT address, name, uses FROM contact\n"
                       "WHERE instr(address, ?) > 0 OR instr(lower(COALESCE(name, '')), ?) "
                       "> 0 LIMIT 200");
        contacts.bind(q, q);
        while (contacts.step()) {
            const SQLRow row = contacts.row();
            // The added 1000 puts a contact used once (1001) ahead of a sender with 1000 messages,
            // as long as both or neither match by prefix.
            Candidate candidate{row.get<std::optional<std::string>>("name"), row.get<std::string>("address"),
                                double(row.get<std::int64_t>("uses")) + 1000.0};
            std::string key = CaseFolding::fold(candidate.address);
            if (candidates.try_emplace(key, std::move(candidate)).second)
                order.push_back(std::move(key));
        }

        // A LIKE with ASCII letters in either case finds what instr() on SQL's lower() finds (that lower()
        // changes only ASCII letters) without a lowered copy of every value.
        const bool like = q.size() <= kLongestPattern;
        const std::string contains =
            like ? "(fromAddress LIKE ?1 ESCAPE '\\' OR fromName LIKE ?1 ESCAPE '\\')"
                 : "(instr(lower(fromAddress), ?1) > 0 OR instr(lower(fromName), ?1) > 0)";
        // From three characters on, the trigram table narrows the rows to those holding every piece of
        // the query, case folded; the test above then decides.
        const std::optional<std::string> phrase = FullTextTerms::trigramPhrase(q);
        const bool narrowed = phrase.has_value();
        SQLStatement senders = db.prepare(
            "SELECT lower(fromAddress) AS address, max(fromName) AS name, count(*) AS n FROM message\n"
            "WHERE category = 'primary' AND " +
            contains +
            "\n  AND NOT EXISTS (SELECT 1 FROM folder WHERE folder.accountID = message.accountID AND "
            "folder.name = message.mailbox AND folder.role IN ('junk', 'trash'))\n" +
            (narrowed ? "  AND id IN (SELECT rowid FROM sender_ft WHERE sender_ft MATCH ?2)\n" : "") +
            "GROUP BY lower(fromAddress) ORDER BY n DESC LIMIT 200");
        // The bound text must suit the test chosen above: LIKE takes the escaped pattern, instr()
        // the plain query.
        const std::string text = like ? containing(q) : q;
        // The statement holds ?2 only when the trigram condition was added, so the number of bound
        // values has to follow the same flag.
        if (narrowed)
            senders.bind(text, *phrase);
        else
            senders.bind(text);
        while (senders.step()) {
            const SQLRow row = senders.row();
            std::optional<std::string> name = row.get<std::optional<std::string>>("name");
            // An empty sender name counts as none, so it is not used to fill in a contact's
            // missing name.
            if (name && name->empty())
                name.reset();
            std::string address = row.get<std::string>("address");
            const auto n = double(row.get<std::int64_t>("n"));
            std::string key = CaseFolding::fold(address);
            // The contact's own name wins over the sender's. With 3 uses and 12 messages the score
            // becomes 1003 + 12 = 1015.
            if (const auto known = candidates.find(key); known != candidates.end()) {
                if (!known->second.name)
                    known->second.name = std::move(name);
                known->second.score += n;
            } else {
                candidates.emplace(key, Candidate{std::move(name), LowerCasing::lower(address), n});
                order.push_back(std::move(key));
            }
        }
    });

    const std::string foldedQuery = CaseFolding::fold(q);
    std::vector<Candidate> ranked;
    for (const std::string& key : order) {
        if (excludedSet.contains(key))
            continue;
        Candidate& candidate = candidates.at(key);
        candidate.prefixMatch = matchesByPrefix(candidate, foldedQuery);
        // Moving out of the map is possible because order holds each key once.
        ranked.push_back(std::move(candidate));
    }
    // A prefix match goes before any score: a sender with one message whose address begins with
    // the query precedes a contact at 1050 that merely contains it. The address settles equal
    // scores, so the result is the same on each call.
    std::sort(ranked.begin(), ranked.end(), [](const Candidate& left, const Candidate& right) {
        if (left.prefixMatch != right.prefixMatch)
            return left.prefixMatch;
        if (left.score != right.score)
            return left.score > right.score;
        return left.address < right.address;
    });

    std::vector<AddressSuggestion> suggestions;
    for (Candidate& candidate : ranked) {
        // Counted after the exclusions, so an excluded address takes up no place.
        if (std::int64_t(suggestions.size()) == limit)
            break;
        suggestions.push_back({std::move(candidate.name), std::move(candidate.address)});
    }
    return suggestions;
}

} // namespace tolvex
