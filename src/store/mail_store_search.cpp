#include "store/mail_store.h"
#include "store/search_too_broad_error.h"
#include "store/sql/database_queue.h"
#include "store/text/full_text_prefix_matcher.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/search_query.h"
#include "store/text/trigram_sample.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace tolvex {

namespace {

// Ids per statement when the kept rows are read, well under the database's limit on arguments.
constexpr size_t kRowsPerRead = 500;
// Matching sets more than this many times the limit are served by a walk of the date index: about
// limit * messages / matches rows are read instead of every match being read and sorted.
constexpr size_t kWalkAbove = 16;
// The newest rows are first tested in memory, this many per row asked for: when they hold the whole
// limit (common words), no full-text query lists every match; when they do not, how often each term
// was met there ranks the terms from the rarest.
constexpr size_t kQuickWalkRowsPerRow = 8;
constexpr size_t kQuickWalkMinimumRows = 256;
// The work of one search in row ids read from an index: a row tested in memory against its texts costs
// this many. A search that would do more, or run longer, ends as too broad.
constexpr std::int64_t kRowTestWork = 24;
constexpr auto kSearchTime = std::chrono::milliseconds(400);

class SearchBudget {
public:
    explicit SearchBudget(std::int64_t work)
        : left_(work), deadline_(std::chrono::steady_clock::now() + kSearchTime) {}

    // Throws SearchTooBroadError once the work or the time is spent.
    void spend(std::int64_t work) {
        left_ -= work;
        if (left_ < 0 || ((++calls_ & 63) == 0 && std::chrono::steady_clock::now() > deadline_))
            throw SearchTooBroadError();
    }
    // The same before a step whose work is not known beforehand.
    void check() const {
        if (left_ < 0 || std::chrono::steady_clock::now() > deadline_)
            throw SearchTooBroadError();
    }

private:
    std::int64_t left_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint32_t calls_ = 0;
};

// The ids one statement gives for its one argument, sorted, one unit of work each.
std::vector<std::int64_t> idsOf(SQLConnection& db, const std::string& select, const StoredValue& argument,
                                SearchBudget& budget) {
    budget.check();
    std::vector<std::int64_t> ids;
    SQLStatement statement = db.prepare(select);
    statement.bindValues({argument});
    while (statement.step()) {
        budget.spend(1);
        ids.push_back(statement.row().get<std::int64_t>(0));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::int64_t> intersected(const std::vector<std::int64_t>& left,
                                      const std::vector<std::int64_t>& right) {
    std::vector<std::int64_t> common;
    std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(common));
    return common;
}

// Newest first, rows without a date last, equal dates by id: the order every path of a search gives.
template <class Row> void sortNewestFirst(std::vector<Row>& rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& left, const Row& right) {
        if (left.date != right.date) {
            if (left.date.has_value() != right.date.has_value())
                return left.date.has_value();
            return *left.date > *right.date;
        }
        return left.id < right.id;
    });
}

struct Clause {
    std::string sql;
    std::vector<StoredValue> arguments;
};

// A row tested in memory: its header columns, its body read only when they do not hold every term.
struct Candidate {
    std::int64_t id;
    std::optional<std::string> date;
    std::string subject, fromName, fromAddress, snippet;
};

// The rows whose senders are sampled, newest first.
constexpr size_t kSenderSampleRows = 1024;

// The piece of a sender fragment whose trigrams narrow the rows: for an address, its local part with the
// "@" (the domain's trigrams are in most rows and would only lengthen the match), else the whole fragment.
std::string narrowingPiece(const std::string& fragment) {
    const size_t at = fragment.find('@');
    if (at == std::string::npos || at < 2)
        return fragment;
    return fragment.substr(0, at + 1);
}

} // namespace

std::vector<StoredMessage> MailStore::searchMessages(const SearchQuery& query,
                                                     const std::optional<std::string>& accountID,
                                                     std::int64_t limit, std::int64_t work) {
    if (query.isEmpty())
        return {};

    // The free words as full-text terms, a repeated term or one another term implies searched once; each
    // may be found in the header (message_ft) or in the body (body_ft) of a message.
    std::vector<std::string> terms;
    std::vector<StoredValue> termPatterns;
    std::optional<FullTextPrefixMatcher> matcher;
    if (!GraphemeClusters::trimmingSpaces(query.text).empty()) {
        if (!FullTextTerms::allPrefixesPattern(query.text))
            return {};
        terms = FullTextPrefixMatcher::distinctTerms(FullTextTerms::split(query.text));
        for (const std::string& term : terms) {
            const std::optional<std::string> pattern = FullTextTerms::allPrefixesPattern(term);
            if (!pattern)
                return {};
            termPatterns.push_back(StoredValue::of(*pattern));
        }
        matcher = FullTextPrefixMatcher::make(terms);
    }
    std::vector<Clause> conditions{{"message.hiddenByChange IS NULL", {}}};
    for (const std::string& fragment : query.from) {
        conditions.push_back(
            {"(instr(lower(message.fromAddress), ?) > 0 OR instr(lower(message.fromName), ?) > 0)",
             {StoredValue::of(fragment), StoredValue::of(fragment)}});
    }
    if (query.unread)
        conditions.push_back({"message.seen = ?", {StoredValue::of(!*query.unread)}});
    if (query.flagged)
        conditions.push_back({"message.flagged = 1", {}});
    if (query.hasAttachment)
        conditions.push_back({"message.hasAttachment = 1", {}});
    if (const std::optional<Timestamp> earliest = query.earliestDate(currentTimestamp()))
        conditions.push_back({"message.date >= ?", {StoredValue::of(*earliest)}});
    if (accountID)
        conditions.push_back({"message.accountID = ?", {StoredValue::of(*accountID)}});

    std::string where;
    std::vector<StoredValue> arguments;
    for (size_t index = 0; index < conditions.size(); ++index) {
        where += (index == 0 ? " WHERE " : " AND ") + conditions[index].sql;
        arguments.insert(arguments.end(), conditions[index].arguments.begin(),
                         conditions[index].arguments.end());
    }
    std::string byIDConditions = ")";
    for (const Clause& condition : conditions)
        byIDConditions += " AND " + condition.sql;
    const std::string headerColumns =
        "message.id, message.date, message.subject, message.fromName, message.fromAddress, message.snippet";
    // The date index newest first.
    const std::string walk = "SELECT message.id FROM message INDEXED BY message_date" + where +
                             " ORDER BY message.date DESC, message.id";
    const std::string quickWalk = "SELECT " + headerColumns + " FROM message INDEXED BY message_date" +
                                  where + " ORDER BY message.date DESC, message.id";
    const auto wanted = [limit](size_t count) { return limit < 0 || count < size_t(limit); };

    return dbQueue->read([&](SQLConnection& db) {
        if (limit == 0)
            return std::vector<StoredMessage>{};
        SearchBudget budget(work);
        // About the number of rows, without counting them.
        std::optional<std::int64_t> rowCount;
        const auto approximateRows = [&] {
            if (!rowCount)
                rowCount = db.fetchOne<std::optional<std::int64_t>>("SELECT max(id) FROM message")
                               .value_or(std::nullopt)
                               .value_or(0);
            return *rowCount;
        };
        // The trigram table narrows the rows to those holding the rarest three-character pieces of a
        // sender fragment (or of its narrowing piece), case folded; the condition above then decides.
        // Shorter fragments narrow nothing.
        std::vector<StoredValue> senderPhrases;
        for (const std::string& fragment : query.from) {
            const std::string piece = narrowingPiece(fragment);
            if (std::count_if(piece.begin(), piece.end(), [](char c) { return (c & 0xC0) != 0x80; }) < 3)
                continue;
            if (!senderSample || approximateRows() > 2 * senderSampleRows) {
                // Sampled again once the rows have doubled.
                auto sample = std::make_unique<TrigramSample>();
                SQLStatement newest =
                    db.prepare("SELECT fromAddress, fromName FROM message ORDER BY id DESC LIMIT " +
                               std::to_string(kSenderSampleRows));
                while (newest.step()) {
                    const SQLRow row = newest.row();
                    const auto address = row.get<std::optional<std::string>>(0).value_or("");
                    const auto name = row.get<std::optional<std::string>>(1).value_or("");
                    sample->add({address, name});
                }
                senderSample = std::move(sample);
                senderSampleRows = approximateRows();
            }
            if (const std::optional<std::string> pieces = FullTextTerms::trigramPieces(
                    senderSample->narrowingPieces(piece, double(approximateRows()))))
                senderPhrases.push_back(StoredValue::of(*pieces));
        }
        SQLStatement body = db.prepare("SELECT searchText FROM message_body WHERE messageRowID = ?");
        const auto candidate = [](const SQLRow& row) {
            const auto column = [&row](const char* name) {
                return row.get<std::optional<std::string>>(name).value_or("");
            };
            return Candidate{row.get<std::int64_t>("id"), row.get<std::optional<std::string>>("date"),
                             column("subject"),           column("fromName"),
                             column("fromAddress"),       column("snippet")};
        };
        // Marks the terms found in the row's header or in its body.
        const auto test = [&](const Candidate& row, std::vector<bool>& found) {
            budget.spend(kRowTestWork);
            matcher->find({row.subject, row.fromName, row.fromAddress, row.snippet}, found);
            if (std::all_of(found.begin(), found.end(), [](bool one) { return one; }))
                return true;
            body.bind(row.id);
            const bool stored = body.step();
            const std::string text = stored ? body.row().get<std::optional<std::string>>(0).value_or("") : "";
            matcher->find({text}, found);
            return std::all_of(found.begin(), found.end(), [](bool one) { return one; });
        };

        std::vector<std::int64_t> ids;
        // Rows already read whole, by id.
        std::unordered_map<std::int64_t, StoredMessage> readWhole;
        bool complete = false;
        // How often each term was met in the newest rows.
        std::vector<size_t> met(terms.size(), 0);
        size_t walked = 0;
        if (matcher && senderPhrases.empty() && limit > 0) {
            const size_t rowsToWalk = std::max(kQuickWalkMinimumRows, kQuickWalkRowsPerRow * size_t(limit));
            SQLStatement rows = db.prepare(quickWalk);
            rows.bindValues(arguments);
            bool more = true;
            // At 4, 8, 16... rows the walk ends when the matches met so far (and one more) would not fill
            // the limit within the rows to walk: rare words go to the full-text sets at once.
            const auto promising = [&] {
                return (walked & (walked - 1)) != 0 || walked < 4 ||
                       (ids.size() + 1) * rowsToWalk > size_t(limit) * walked;
            };
            while (walked < rowsToWalk && wanted(ids.size()) && promising() && (more = rows.step())) {
                const Candidate row = candidate(rows.row());
                std::vector<bool> found(terms.size(), false);
                if (test(row, found))
                    ids.push_back(row.id);
                for (size_t index = 0; index < found.size(); ++index)
                    met[index] += found[index];
                ++walked;
            }
            // Done when the limit is reached or every row was walked.
            complete = !wanted(ids.size()) || !more;
            if (!complete)
                ids.clear();
        }

        if (!complete) {
            // The sets of matching ids, from the full-text tables, intersected in memory: sender
            // fragments first, then the terms from the rarest in the newest rows (longer ones first
            // among equals), so that the running intersection is small early.
            std::optional<std::vector<std::int64_t>> hits;
            for (const StoredValue& phrase : senderPhrases) {
                std::vector<std::int64_t> set =
                    idsOf(db, "SELECT rowid FROM sender_ft WHERE sender_ft MATCH ?", phrase, budget);
                hits = hits ? intersected(*hits, set) : std::move(set);
                if (hits->empty())
                    break;
            }
            std::vector<size_t> order(terms.size());
            std::iota(order.begin(), order.end(), size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](size_t left, size_t right) {
                if (met[left] != met[right])
                    return met[left] < met[right];
                return terms[left].size() > terms[right].size();
            });
            bool testInMemory = false;
            for (const size_t term : order) {
                if (hits && hits->empty())
                    break;
                // A term met in the newest rows lists about that share of all rows; when testing the rows
                // kept so far costs less, they are tested in memory instead.
                const double share = walked > 0 ? double(met[term] + 1) / double(walked + 1) : 0.25;
                if (hits && matcher &&
                    double(hits->size() * kRowTestWork) < share * double(approximateRows())) {
                    testInMemory = true;
                    break;
                }
                std::vector<std::int64_t> set = idsOf(
                    db, "SELECT rowid FROM message_ft WHERE message_ft MATCH ?", termPatterns[term], budget);
                std::vector<std::int64_t> inBody =
                    idsOf(db, "SELECT rowid FROM body_ft WHERE body_ft MATCH ?", termPatterns[term], budget);
                std::vector<std::int64_t> either;
                either.reserve(set.size() + inBody.size());
                std::set_union(set.begin(), set.end(), inBody.begin(), inBody.end(),
                               std::back_inserter(either));
                hits = hits ? intersected(*hits, either) : std::move(either);
            }

            if (!hits) {
                // Filters only: the date index with the conditions.
                std::vector<StoredValue> limited = arguments;
                limited.push_back(StoredValue::of(limit));
                ids =
                    db.fetchAllWithValues<std::int64_t>("SELECT message.id FROM message" + where +
                                                            " ORDER BY message.date DESC, message.id LIMIT ?",
                                                        limited);
            } else if (!testInMemory && limit > 0 && hits->size() > kWalkAbove * size_t(limit)) {
                SQLStatement rows = db.prepare(walk);
                rows.bindValues(arguments);
                while (wanted(ids.size()) && rows.step()) {
                    budget.spend(1);
                    const auto id = rows.row().get<std::int64_t>("id");
                    if (std::binary_search(hits->begin(), hits->end(), id))
                        ids.push_back(id);
                }
            } else if (!hits->empty()) {
                // The kept hits, their conditions tested and their header read by id, a slice at a time.
                // Rows tested in memory are read whole and kept, so that those found are not read again.
                std::vector<Candidate> kept;
                for (size_t first = 0; first < hits->size(); first += kRowsPerRead) {
                    const size_t end = std::min(hits->size(), first + kRowsPerRead);
                    std::string slice = std::string("SELECT ") +
                                        (testInMemory ? "message.*" : "message.id, message.date") +
                                        " FROM message WHERE message.id IN (";
                    std::vector<StoredValue> values;
                    for (size_t index = first; index < end; ++index) {
                        slice += index == first ? "?" : ",?";
                        values.push_back(StoredValue::of((*hits)[index]));
                    }
                    values.insert(values.end(), arguments.begin(), arguments.end());
                    SQLStatement rows = db.prepare(slice + byIDConditions);
                    rows.bindValues(values);
                    while (rows.step()) {
                        budget.spend(1);
                        const SQLRow row = rows.row();
                        if (testInMemory) {
                            kept.push_back(candidate(row));
                            readWhole.emplace(kept.back().id, StoredMessage::decode(row));
                        } else {
                            kept.push_back(Candidate{row.get<std::int64_t>("id"),
                                                     row.get<std::optional<std::string>>("date"),
                                                     {},
                                                     {},
                                                     {},
                                                     {}});
                        }
                    }
                }
                sortNewestFirst(kept);
                for (const Candidate& row : kept) {
                    if (!wanted(ids.size()))
                        break;
                    std::vector<bool> found(terms.size(), false);
                    if (!testInMemory || test(row, found))
                        ids.push_back(row.id);
                }
            }
        }

        std::unordered_map<std::int64_t, size_t> positions;
        std::vector<std::optional<StoredMessage>> ordered(ids.size());
        std::vector<std::int64_t> toRead;
        for (size_t index = 0; index < ids.size(); ++index) {
            positions.emplace(ids[index], index);
            if (const auto found = readWhole.find(ids[index]); found != readWhole.end())
                ordered[index] = std::move(found->second);
            else
                toRead.push_back(ids[index]);
        }
        for (size_t first = 0; first < toRead.size(); first += kRowsPerRead) {
            const size_t end = std::min(toRead.size(), first + kRowsPerRead);
            std::string rows = "SELECT * FROM message WHERE id IN (";
            std::vector<StoredValue> values;
            for (size_t index = first; index < end; ++index) {
                rows += index == first ? "?" : ",?";
                values.push_back(StoredValue::of(toRead[index]));
            }
            rows += ")";
            for (StoredMessage& message : db.fetchAllWithValues<StoredMessage>(rows, values)) {
                const size_t position = positions.at(*message.id);
                ordered[position] = std::move(message);
            }
        }
        std::vector<StoredMessage> messages;
        messages.reserve(ordered.size());
        for (std::optional<StoredMessage>& message : ordered) {
            if (message) // gone if another process deleted it between the two reads
                messages.push_back(std::move(*message));
        }
        return messages;
    });
}

std::vector<StoredMessage> MailStore::searchMessagesMatching(const std::string& line,
                                                             const std::optional<std::string>& accountID,
                                                             std::int64_t limit) {
    return searchMessages(SearchQuery::parse(line), accountID, limit);
}

} // namespace tolvex
