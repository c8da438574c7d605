/*
 * Saves messages and groups them into threads by the Message-IDs they carry and cite. saveMessages
 * upserts rows in batches, finds their row ids and hands these to assignThreads, which rewrites
 * the references of each row, collects the threads of related rows and merges them under one name.
 * fillThreads settles names by the same rule for all stored rows, but uses neither the key columns
 * nor message_ref. fillMessageRefs rebuilds message_ref from the stored headers. Lookups and
 * merges are bound to one account, so equal Message-IDs in two accounts do not join their threads.
 */
#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/sql/record_columns.h"
#include "store/text_key.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

namespace tolvex {

namespace {

// The first half finds other rows with the same Message-ID, the second finds rows that cite it, so
// a parent saved after its reply still meets the reply's thread. The key leads into the index and
// the full text decides the match. INDEXED BY makes SQLite refuse the statement if that index
// cannot be used, instead of scanning the table. UNION drops repeated thread ids.
constexpr const char* kThreadLookup =
    "SELECT threadID FROM message INDEXED BY message_messageid_key\n"
    "WHERE messageIDKey = :h AND accountID = :a AND messageID = :k\n"
    "  AND id != :self AND threadID IS NOT NULL\n"
    "UNION\n"
    "SELECT m.threadID FROM message_ref r JOIN message m ON m.id = r.messageRowID\n"
    "WHERE r.accountID = :a AND r.ref = :k AND m.id != :self AND m.threadID IS NOT NULL";

// Finds related rows from the header text alone. References keep their angle brackets, so "<a@x>"
// does not match inside "<aa@x>". instr() cannot use an index, which makes this lookup much dearer
// than the keyed one.
constexpr const char* kLegacyThreadLookup =
    "SELECT DISTINCT threadID FROM message\n"
    "WHERE accountID = ? AND id != ? AND threadID IS NOT NULL\n"
    "  AND (messageID = ? OR instr(inReplyTo, ?) > 0 OR instr(\"references\", ?) > 0)";

struct ThreadedRow {
    std::int64_t id = 0;
    std::string accountID;
    std::optional<std::string> messageID;
    // Distinct references of In-Reply-To, then References, in order.
    std::vector<std::string> references;
};

// Returns nothing when no row has this id; both callers then skip it.
std::optional<ThreadedRow> readRow(SQLStatement& statement, std::int64_t rowID) {
    statement.bind(rowID);
    if (!statement.step())
        return std::nullopt;
    const SQLRow row = statement.row();
    ThreadedRow threaded{
        rowID, row.get<std::string>("accountID"), row.get<std::optional<std::string>>("messageID"), {}};
    // One set spans both headers: In-Reply-To "<b@x>" with References "<a@x> <b@x>" gives "<b@x>",
    // "<a@x>".
    std::set<std::string> seen;
    for (const char* column : {"inReplyTo", "references"}) {
        for (std::string& reference :
             MailStore::parseReferences(row.get<std::optional<std::string>>(column))) {
            // insert() copies the reference into the set, so the original can still be moved out
            // afterwards.
            if (seen.insert(reference).second)
                threaded.references.push_back(std::move(reference));
        }
    }
    statement.restart();
    return threaded;
}

bool isASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unicode scalar order after canonical composition; UTF-8 byte order is scalar order.
std::string comparisonForm(const std::string& text) {
    // ASCII text is already in composed form, so the usual Message-ID needs no ICU call.
    if (isASCII(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    // Compared as UTF-8, not UTF-16: there U+10000 begins with a surrogate and would sort before
    // U+FFFD, against scalar order.
    std::string result;
    composed.toUTF8String(result);
    return result;
}

// Picks the thread name. With no related thread the row starts its own, named by its Message-ID,
// or "row:42" for row 42 without one. Otherwise the smallest composed form wins, so the choice
// does not depend on the order in which threads were found.
std::string winnerOf(const std::set<std::string>& found, const ThreadedRow& row) {
    if (found.empty())
        return row.messageID ? *row.messageID : "row:" + std::to_string(row.id);
    const std::string* winner = nullptr;
    std::string winnerForm;
    for (const std::string& threadID : found) {
        std::string form = comparisonForm(threadID);
        // Strictly less: if two ids have the same composed form, the first in the set's byte order
        // stays the winner.
        if (!winner || form < winnerForm) {
            winner = &threadID;
            winnerForm = std::move(form);
        }
    }
    return *winner;
}

// Moves every other found thread into the winner and gives the row the winner; with `keyed` the
// statements keep the rows' thread keys too (not yet stored when the threads were first filled in).
void settleThread(SQLStatement& merge, SQLStatement& setThread, const std::set<std::string>& found,
                  const ThreadedRow& row, bool keyed) {
    // For found threads "<a@x>" and "<b@x>" the winner is "<a@x>": all rows of "<b@x>" in the
    // account are renamed, then the row itself is set. The row needs its own statement because the
    // lookups leave it out and its old thread may not be among those found.
    const std::string winner = winnerOf(found, row);
    const Bytes winnerKey = TextKey::of(winner);
    for (const std::string& threadID : found) {
        if (threadID == winner)
            continue;
        if (keyed)
            merge.bind(winner, winnerKey, TextKey::of(threadID), row.accountID, threadID).execute();
        else
            merge.bind(winner, row.accountID, threadID).execute();
    }
    if (keyed)
        setThread.bind(winner, winnerKey, row.id).execute();
    else
        setThread.bind(winner, row.id).execute();
}

constexpr const char* kReadRow =
    "SELECT accountID, messageID, inReplyTo, \"references\" FROM message WHERE id = ?";
// threadID and threadIDKey change together; a row with a stale key would be missed by later
// merges, which search by key first.
constexpr const char* kMerge = "UPDATE message SET threadID = ?, threadIDKey = ?\n"
                               "WHERE threadIDKey = ? AND accountID = ? AND threadID = ?";
constexpr const char* kSetThread = "UPDATE message SET threadID = ?, threadIDKey = ? WHERE id = ?";
constexpr const char* kLegacyMerge = "UPDATE message SET threadID = ? WHERE accountID = ? AND threadID = ?";
constexpr const char* kLegacySetThread = "UPDATE message SET threadID = ? WHERE id = ?";
constexpr const char* kInsertRef =
    "INSERT OR IGNORE INTO message_ref (messageRowID, accountID, ref) VALUES (?, ?, ?)";

// Rows saved by one statement. Every statement that fires the full-text triggers makes the full-text
// tables write out what they hold so far, so rows go in many to a statement; the number of arguments
// stays far below SQLite's limit.
constexpr std::size_t rowsPerUpsert = 200;

// The record's columns and the keys of its Message-ID and thread.
void encodeRow(const StoredMessage& message, RecordColumns& columns) {
    // The keys must come from the same TextKey::of that the lookups bind, or saved rows would not
    // be found again.
    message.encode(columns);
    columns.add("messageIDKey", TextKey::of(message.messageID));
    columns.add("threadIDKey", TextKey::of(message.threadID));
}

// The upsert of `rows` rows, in order: a later row with the key of an earlier one updates it.
std::string messageUpsertSQL(std::size_t rows) {
    // An empty message supplies the column names. This relies on encode adding the same columns in
    // the same order for every message, since saveMessages binds its values by position.
    RecordColumns columns;
    encodeRow(StoredMessage(), columns);
    std::string names;
    std::string placeholders;
    std::string assignments;
    for (const auto& [column, value] : columns.columns()) {
        const std::string name = SQLConnection::quoted(column);
        names += (names.empty() ? "" : ", ") + name;
        placeholders += placeholders.empty() ? "?" : ", ?";
        // An updated row keeps its id, so message_ref entries that point to it stay valid.
        if (column == "id")
            continue;
        // In the update, "excluded" is the incoming row and a bare column name is the stored one.
        // With COALESCE an incoming NULL keeps a stored value, while an incoming false replaces
        // it.
        std::string assignment = "excluded." + name;
        // A record that leaves derived values empty keeps what an earlier save or body fetch stored.
        if (column == "snippet")
            assignment = "CASE WHEN excluded.\"snippet\" = '' THEN \"snippet\" ELSE excluded.\"snippet\" END";
        else if (column == "hasAttachment" || column == "senderVerified")
            assignment = "COALESCE(excluded." + name + ", " + name + ")";
        assignments += (assignments.empty() ? "" : ", ") + name + " = " + assignment;
    }
    std::string tuples;
    for (std::size_t row = 0; row < rows; ++row)
        tuples += (row == 0 ? "(" : ", (") + placeholders + ")";
    return "INSERT INTO \"message\" (" + names + ") VALUES " + tuples + " ON CONFLICT DO UPDATE SET " +
           assignments;
}

} // namespace

// Returns the "<...>" tokens in order, brackets included and repeats kept; callers remove the
// duplicates. Text outside brackets and a token never closed are dropped, and a missing header
// gives an empty list.
std::vector<std::string> MailStore::parseReferences(const std::optional<std::string>& value) {
    std::vector<std::string> result;
    if (!value)
        return result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value->data());
    const auto length = std::int32_t(value->size());
    std::optional<std::string> token;
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c == '<') {
            // A new "<" discards an unclosed token: "<a <b@x>" yields only "<b@x>".
            token = "<";
        } else if (c == '>') {
            if (token) {
                *token += '>';
                result.push_back(std::move(*token));
                // A moved-from optional still holds a string, so without the reset the text after
                // ">" would be gathered as a token.
                token.reset();
            }
        } else if (token && !(c >= 0 && u_isUWhiteSpace(c))) {
            // Whitespace inside a token is left out, so an id folded over two lines becomes whole
            // again. Ill-formed UTF-8 gives a negative c and its bytes are copied unchanged.
            token->append(*value, size_t(start), size_t(offset - start));
        }
    }
    return result;
}

// Handles rows one after another, so a later row sees the threads just given to earlier ones. Say
// reply "<b@x>" citing "<a@x>" was saved first and named its own thread "<b@x>". When "<a@x>"
// arrives, the lookup finds that citation and the parent joins "<b@x>".
void MailStore::assignThreads(SQLConnection& db, const std::vector<std::int64_t>& rowIDs) {
    SQLStatement read = db.prepare(kReadRow);
    SQLStatement lookup = db.prepare(kThreadLookup);
    SQLStatement deleteRefs = db.prepare("DELETE FROM message_ref WHERE messageRowID = ?");
    SQLStatement insertRef = db.prepare(kInsertRef);
    SQLStatement merge = db.prepare(kMerge);
    SQLStatement setThread = db.prepare(kSetThread);
    for (const std::int64_t rowID : rowIDs) {
        const std::optional<ThreadedRow> row = readRow(read, rowID);
        if (!row)
            continue;
        // Old references go first, so a row saved again with other headers keeps none that it no
        // longer cites.
        deleteRefs.bind(row->id).execute();
        for (const std::string& reference : row->references)
            insertRef.bind(row->id, row->accountID, reference).execute();
        // Looking up the cited ids also joins two replies to the same message when that message
        // itself is not stored.
        std::vector<std::string> keys = row->references;
        if (row->messageID)
            keys.push_back(*row->messageID);
        std::set<std::string> found;
        for (const std::string& key : keys) {
            // SQLite rejects new bindings on a statement that has run and not been reset.
            lookup.restart();
            lookup.bindNamed(":h", StoredValue::of(TextKey::of(key)));
            lookup.bindNamed(":a", StoredValue::of(row->accountID));
            lookup.bindNamed(":k", StoredValue::of(key));
            lookup.bindNamed(":self", StoredValue::of(row->id));
            for (std::string& threadID : lookup.fetchAll<std::string>())
                found.insert(std::move(threadID));
        }
        settleThread(merge, setThread, found, *row, true);
    }
}

// Each row gets its thread from the headers of the account's other rows. Rows whose threadID is
// still NULL add nothing to a lookup, but they find the earlier ones when their turn comes.
void MailStore::fillThreads(SQLConnection& db) {
    // All ids are read before the first update, so the loop does not walk a table it is changing.
    const std::vector<std::int64_t> rowIDs =
        db.fetchAll<std::int64_t>("SELECT id FROM message ORDER BY date, id");
    SQLStatement read = db.prepare(kReadRow);
    SQLStatement lookup = db.prepare(kLegacyThreadLookup);
    SQLStatement merge = db.prepare(kLegacyMerge);
    SQLStatement setThread = db.prepare(kLegacySetThread);
    for (const std::int64_t rowID : rowIDs) {
        const std::optional<ThreadedRow> row = readRow(read, rowID);
        if (!row)
            continue;
        std::vector<std::string> keys = row->references;
        if (row->messageID)
            keys.push_back(*row->messageID);
        std::set<std::string> found;
        for (const std::string& key : keys) {
            for (std::string& threadID :
                 lookup.bind(row->accountID, row->id, key, key, key).fetchAll<std::string>())
                found.insert(std::move(threadID));
        }
        settleThread(merge, setThread, found, *row, false);
    }
}

// Empties and refills the whole table, so running it again gives the same references.
void MailStore::fillMessageRefs(SQLConnection& db) {
    db.execute("DELETE FROM message_ref");
    struct Triple {
        std::int64_t messageRowID;
        std::string accountID;
        std::string ref;
    };
    // Collected in memory first, so that reading has ended before the inserts begin.
    std::vector<Triple> triples;
    SQLStatement read = db.prepare("SELECT id, accountID, inReplyTo, \"references\" FROM message");
    while (read.step()) {
        const SQLRow row = read.row();
        const auto id = row.get<std::int64_t>("id");
        const auto accountID = row.get<std::string>("accountID");
        std::set<std::string> seen;
        for (const char* column : {"inReplyTo", "references"}) {
            for (std::string& reference : parseReferences(row.get<std::optional<std::string>>(column))) {
                if (seen.insert(reference).second)
                    triples.push_back({id, accountID, std::move(reference)});
            }
        }
    }
    SQLStatement insert = db.prepare(kInsertRef);
    for (const Triple& triple : triples)
        insert.bind(triple.messageRowID, triple.accountID, triple.ref).execute();
}

// Batches hold up to 200 rows: 450 messages go as 200, 200 and 50. An empty list writes no rows.
void MailStore::saveMessages(const std::vector<StoredMessage>& messages) {
    dbQueue->write([&](SQLConnection& db) {
        // The record's own id may be unset or differ from the stored one, so the row is found by
        // account, mailbox and uid.
        SQLStatement findID =
            db.prepare("SELECT id FROM message WHERE accountID = ? AND mailbox = ? AND uid = ?");
        std::vector<std::int64_t> rowIDs;
        rowIDs.reserve(messages.size());
        std::vector<StoredValue> values;
        for (std::size_t first = 0; first < messages.size(); first += rowsPerUpsert) {
            const std::size_t count = std::min(rowsPerUpsert, messages.size() - first);
            values.clear();
            for (std::size_t index = first; index < first + count; ++index) {
                RecordColumns columns;
                encodeRow(messages[index], columns);
                for (const auto& [column, value] : columns.columns())
                    values.push_back(value);
            }
            // Kept with the connection: a statement of hundreds of rows costs much to prepare.
            SQLStatement& upsert = db.reused(messageUpsertSQL(count));
            upsert.bindValues(values).execute();
            upsert.restart();
            for (std::size_t index = first; index < first + count; ++index) {
                const StoredMessage& message = messages[index];
                if (const auto rowID =
                        findID.bind(message.accountID, message.mailbox, message.uid).fetchOne<std::int64_t>())
                    rowIDs.push_back(*rowID);
            }
        }
        // Threads are settled after the last batch, when the rows of all messages are in place.
        assignThreads(db, rowIDs);
    });
}

} // namespace tolvex
