/*
 * Builds the mail database's schema as an ordered list of named migration steps, each a function
 * that changes the tables through the connection it is given. A step runs its SQL script first
 * and, where new columns need values for rows already stored, fills them afterwards, either in
 * SQL, with a read pass and a write pass here, or through MailStore. Later steps rely on tables,
 * indexes and triggers made by earlier ones, so none can be moved ahead of what it alters. The
 * text helpers near the end serve one step, which turns stored HTML bodies into searchable text.
 */
#include "store/mail_schema.h"

#include "store/mail_store.h"
#include "store/sql/full_text_table.h"
#include "store/sql/sql_connection.h"
#include "store/text_key.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tolvex {

namespace {

void v1(SQLConnection& db) {
    // A message is identified by account, mailbox and uid together, so the same uid may occur in
    // two mailboxes. AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new message,
    // which matters because other tables store these ids.
    db.executeScript(R"(CREATE TABLE "message" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "mailbox" TEXT NOT NULL,
    "uid" INTEGER NOT NULL,
    "messageID" TEXT,
    "subject" TEXT NOT NULL,
    "fromName" TEXT NOT NULL,
    "fromAddress" TEXT NOT NULL,
    "date" DATETIME,
    "snippet" TEXT NOT NULL,
    UNIQUE ("accountID", "mailbox", "uid")
);
CREATE INDEX "message_date" ON "message"("date");)");
    // Comes after the script because the full-text table is declared over "message" and keyed by
    // its "id".
    FullTextTable{"message_ft", "message", "id", {"subject", "fromName", "fromAddress", "snippet"}}.create(
        db);
}

void v2Sync(SQLConnection& db) {
    // SQLite adds a NOT NULL column to an existing table only with a non-null default, hence
    // DEFAULT 0 on the three flags, while size and the header columns start as NULL. In
    // "message_body" the message's row id is itself the primary key, so a message has at most one
    // body. The cascade that deletes the body with its message works only on connections with
    // foreign keys switched on.
    db.executeScript(R"(CREATE TABLE "folder" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "role" TEXT,
    "selectable" BOOLEAN NOT NULL DEFAULT 1,
    "uidValidity" INTEGER,
    "uidNext" INTEGER,
    "highestModSeq" INTEGER,
    "messageCount" INTEGER NOT NULL DEFAULT 0,
    "lastSyncedAt" DATETIME,
    UNIQUE ("accountID", "name")
);
ALTER TABLE "message" ADD COLUMN "seen" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "message" ADD COLUMN "flagged" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "message" ADD COLUMN "answered" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "message" ADD COLUMN "size" INTEGER;
ALTER TABLE "message" ADD COLUMN "inReplyTo" TEXT;
ALTER TABLE "message" ADD COLUMN "listUnsubscribe" TEXT;
CREATE INDEX "message_folder_date" ON "message"("accountID", "mailbox", "date");
CREATE TABLE "message_body" (
    "messageRowID" INTEGER PRIMARY KEY REFERENCES "message"("id") ON DELETE CASCADE,
    "raw" BLOB NOT NULL,
    "text" TEXT,
    "html" TEXT,
    "trackersRemoved" INTEGER NOT NULL,
    "remoteBlocked" INTEGER NOT NULL,
    "attachmentNames" TEXT NOT NULL,
    "fetchedAt" DATETIME NOT NULL
);)");
}

void v3Outbox(SQLConnection& db) {
    // "hiddenByChange" is NULL for a visible message, and that is what the later partial indexes
    // test. It has no foreign key, so deleting a pending change does not by itself make the
    // message visible again.
    db.executeScript(R"(CREATE TABLE "pending_change" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "mailbox" TEXT NOT NULL,
    "kind" TEXT NOT NULL,
    "uidList" TEXT NOT NULL,
    "target" TEXT,
    "notBefore" DATETIME NOT NULL,
    "attempts" INTEGER NOT NULL DEFAULT 0,
    "lastError" TEXT,
    "createdAt" DATETIME NOT NULL
);
ALTER TABLE "message" ADD COLUMN "hiddenByChange" INTEGER;)");
}

void v4Send(SQLConnection& db) {
    db.executeScript(R"(CREATE TABLE "outgoing" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "payload" BLOB NOT NULL,
    "state" TEXT NOT NULL,
    "notBefore" DATETIME NOT NULL,
    "attempts" INTEGER NOT NULL DEFAULT 0,
    "lastError" TEXT,
    "createdAt" DATETIME NOT NULL
);
CREATE TABLE "draft" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "payload" BLOB NOT NULL,
    "note" TEXT,
    "updatedAt" DATETIME NOT NULL
);)");
}

void v5ServerDrafts(SQLConnection& db) {
    // Both columns are nullable, so drafts stored before this step simply have no server copy
    // recorded.
    db.executeScript(R"(ALTER TABLE "draft" ADD COLUMN "serverFolder" TEXT;
ALTER TABLE "draft" ADD COLUMN "serverUID" INTEGER;)");
}

void v6LedgerUnsubscribe(SQLConnection& db) {
    db.executeScript(R"(CREATE TABLE "network_event" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "at" DATETIME NOT NULL,
    "accountID" TEXT,
    "kind" TEXT NOT NULL,
    "host" TEXT NOT NULL,
    "port" INTEGER,
    "encrypted" BOOLEAN NOT NULL,
    "detail" TEXT NOT NULL
);
CREATE INDEX "network_event_on_at" ON "network_event"("at");
ALTER TABLE "message" ADD COLUMN "listUnsubscribePost" BOOLEAN NOT NULL DEFAULT 0;)");
}

void v7Threads(SQLConnection& db) {
    // "references" is an SQL keyword and has to stay quoted wherever the column is named. Both
    // indexes begin with the account, so lookups stay within one account; the text-keys step later
    // drops them.
    db.executeScript(R"(ALTER TABLE "message" ADD COLUMN "references" TEXT;
ALTER TABLE "message" ADD COLUMN "threadID" TEXT;
CREATE INDEX "message_thread" ON "message"("accountID", "threadID");
CREATE INDEX "message_messageid" ON "message"("accountID", "messageID");)");
    // Existing rows have a NULL threadID until this runs, and it can run only once the columns
    // above exist.
    MailStore::fillThreads(db);
}

void v8Categories(SQLConnection& db) {
    // The constant default satisfies NOT NULL for the rows already stored; the fill below then
    // works on rows that all hold 'primary'.
    db.executeScript(R"(ALTER TABLE "message" ADD COLUMN "category" TEXT NOT NULL DEFAULT 'primary';
CREATE INDEX "message_category" ON "message"("accountID", "mailbox", "category");)");
    MailStore::fillCategories(db);
}

// Adds the search text in a fixed order: the column with an empty default, the text computed from
// each stored body, the updates, and last the full-text table over the finished column.
void v9BodySearchCorrections(SQLConnection& db) {
    db.executeScript(R"(ALTER TABLE "message_body" ADD COLUMN "searchText" TEXT NOT NULL DEFAULT '';)");
    struct Body {
        std::int64_t messageRowID;
        std::string searchText;
    };
    // All results are collected before the first update, because changing a table while a SELECT
    // still steps through it leaves open which rows that SELECT returns. The vector holds the
    // search text of every stored body at once.
    std::vector<Body> bodies;
    SQLStatement read = db.prepare("SELECT messageRowID, text, html FROM message_body");
    while (read.step()) {
        const SQLRow row = read.row();
        bodies.push_back({row.get<std::int64_t>("messageRowID"),
                          MailSchema::legacyBodySearchText(row.get<std::optional<std::string>>("text"),
                                                           row.get<std::optional<std::string>>("html"))});
    }
    SQLStatement write = db.prepare("UPDATE message_body SET searchText = ? WHERE messageRowID = ?");
    for (const Body& body : bodies)
        write.bind(body.searchText, body.messageRowID).execute();
    FullTextTable{"body_ft", "message_body", "messageRowID", {"searchText"}}.create(db);
    // "reply_dismissal" keeps one row per thread. Its "lastMessageRowID" has no foreign key, so
    // the dismissal outlasts the deletion of that message.
    db.executeScript(R"(CREATE TABLE "sender_category" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "category" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL
);
CREATE TABLE "reply_dismissal" (
    "accountID" TEXT NOT NULL,
    "threadID" TEXT NOT NULL,
    "lastMessageRowID" INTEGER NOT NULL,
    PRIMARY KEY ("accountID", "threadID")
);)");
}

void v10Snooze(SQLConnection& db) {
    // Keyed by the Message-ID text and not by a message row id, so the entry survives when the
    // message's row is deleted and stored anew under another id. A message can have one snooze per
    // account.
    db.executeScript(R"(CREATE TABLE "snooze" (
    "accountID" TEXT NOT NULL,
    "messageID" TEXT NOT NULL,
    "originalMailbox" TEXT NOT NULL,
    "until" DATETIME NOT NULL,
    "createdAt" DATETIME NOT NULL,
    PRIMARY KEY ("accountID", "messageID")
);
CREATE INDEX "snooze_on_until" ON "snooze"("until");)");
}

void v11SignaturesAttachments(SQLConnection& db) {
    // "hasAttachment" has three states: NULL means that it is not known, which differs from 0.
    db.executeScript(R"(CREATE TABLE "signature" (
    "accountID" TEXT NOT NULL PRIMARY KEY,
    "text" TEXT NOT NULL
);
ALTER TABLE "message" ADD COLUMN "hasAttachment" BOOLEAN;)");
    // Fills the column from the bodies already stored: attachmentNames 'a.pdf' gives 1 and ''
    // gives 0. The WHERE leaves messages without a body untouched, so theirs stays NULL.
    db.execute("UPDATE message SET hasAttachment = (SELECT attachmentNames != '' FROM message_body WHERE "
               "messageRowID = message.id)\n"
               "WHERE id IN (SELECT messageRowID FROM message_body)");
}

void v12ImageSenders(SQLConnection& db) {
    db.executeScript(R"(CREATE TABLE "image_sender" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "addedAt" DATETIME NOT NULL
);)");
}

void v13Agent(SQLConnection& db) {
    // The message's row id is the primary key of "body_request", so asking for the same body twice
    // cannot produce two rows.
    db.executeScript(R"(CREATE TABLE "agent_action" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "at" DATETIME NOT NULL,
    "client" TEXT NOT NULL,
    "tool" TEXT NOT NULL,
    "summary" TEXT NOT NULL,
    "accountID" TEXT,
    "changed" BOOLEAN NOT NULL
);
CREATE INDEX "agent_action_on_at" ON "agent_action"("at");
CREATE TABLE "body_request" (
    "messageRowID" INTEGER PRIMARY KEY REFERENCES "message"("id") ON DELETE CASCADE,
    "requestedAt" DATETIME NOT NULL
);)");
}

void v14Contacts(SQLConnection& db) {
    // The address is compared byte by byte, as SQLite does by default, so two spellings that
    // differ in case are two contacts unless the writer unifies them.
    db.executeScript(R"(CREATE TABLE "contact" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "name" TEXT,
    "uses" INTEGER NOT NULL,
    "lastUsed" DATETIME NOT NULL
);)");
}

void v15Templates(SQLConnection& db) {
    db.executeScript(R"(CREATE TABLE "template" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "subject" TEXT NOT NULL,
    "body" TEXT NOT NULL
);)");
}

void v16OutboxSending(SQLConnection& db) {
    db.executeScript(R"(ALTER TABLE "pending_change" ADD COLUMN "sending" BOOLEAN NOT NULL DEFAULT 0;)");
}

void v17MessageRefs(SQLConnection& db) {
    // The primary key admits a reference once per message and finds the references of a message;
    // "message_ref_lookup" serves the other direction, from a reference to its messages. SQLite
    // uses the partial index "message_unread" only for queries whose own conditions include both
    // of its terms.
    db.executeScript(R"(CREATE TABLE "message_ref" (
    "messageRowID" INTEGER NOT NULL REFERENCES "message"("id") ON DELETE CASCADE,
    "accountID" TEXT NOT NULL,
    "ref" TEXT NOT NULL,
    PRIMARY KEY ("messageRowID", "ref")
);
CREATE INDEX "message_ref_lookup" ON "message_ref"("accountID", "ref");
CREATE INDEX message_unread ON message(accountID, mailbox) WHERE seen = 0 AND hiddenByChange IS NULL;)");
    // Messages stored before this step have no rows in the new table until this fills it.
    MailStore::fillMessageRefs(db);
}

// Replaces the update trigger of "message_ft" so that changes to other columns, such as seen or
// flagged, no longer rewrite the search index. "UPDATE OF" alone is not enough: it fires whenever
// a listed column is assigned, even with the value it had, so the WHEN clause compares old and
// new. IS NOT also gives a definite answer for NULL.
void v18SearchTrigger(SQLConnection& db) {
    // The 'delete' row must carry exactly the old values, since the index uses them to find the
    // entries to remove; other values would leave stale entries behind. That is why it comes
    // before the insert of the new ones. The column lists must match those "message_ft" was
    // created with.
    db.executeScript(
        "DROP TRIGGER IF EXISTS \"__message_ft_au\";\n"
        "CREATE TRIGGER \"__message_ft_au\" AFTER UPDATE OF subject, fromName, fromAddress, "
        "snippet ON \"message\"\n"
        "WHEN old.subject IS NOT new.subject OR old.fromName IS NOT new.fromName\n"
        "  OR old.fromAddress IS NOT new.fromAddress OR old.snippet IS NOT new.snippet\n"
        "BEGIN\n"
        "    INSERT INTO \"message_ft\"(\"message_ft\", \"rowid\", \"subject\", \"fromName\", "
        "\"fromAddress\", \"snippet\")\n"
        "    VALUES('delete', old.\"id\", old.\"subject\", old.\"fromName\", old.\"fromAddress\", "
        "old.\"snippet\");\n"
        "    INSERT INTO \"message_ft\"(\"rowid\", \"subject\", \"fromName\", \"fromAddress\", "
        "\"snippet\")\n"
        "    VALUES (new.\"id\", new.\"subject\", new.\"fromName\", new.\"fromAddress\", "
        "new.\"snippet\");\n"
        "END;");
}

void v19SenderLogos(SQLConnection& db) {
    // "png" may be NULL while "checkedAt" may not, so a row can record a check that produced no
    // image. "senderVerified" stays NULL for messages stored earlier, which is distinct from 0.
    db.executeScript(R"(CREATE TABLE "sender_logo" (
    "domain" TEXT NOT NULL PRIMARY KEY,
    "png" BLOB,
    "checkedAt" DATETIME NOT NULL
);
ALTER TABLE "message" ADD COLUMN "senderVerified" BOOLEAN;)");
}

void v20FolderWindow(SQLConnection& db) {
    db.executeScript(R"(ALTER TABLE "folder" ADD COLUMN "windowLow" INTEGER;)");
}

// Every three-character piece of the sender fields, so that a sender search finds the few rows that can
// contain its text instead of testing every row.
void v21SenderSearch(SQLConnection& db) {
    // The index keeps no copy of the sender texts but reads them from "message", so the three
    // triggers must mirror each insert, delete and sender change. The closing 'rebuild' indexes
    // the rows that existed before; without it they would not be found. For example, "anna" is
    // indexed as "ann" and "nna", so a search text under three characters has no piece to look up.
    db.executeScript(
        R"(CREATE VIRTUAL TABLE "sender_ft" USING fts5("fromAddress", "fromName", content="message",
    content_rowid="id", columnsize=0, tokenize='trigram');
CREATE TRIGGER "__sender_ft_ai" AFTER INSERT ON "message"
BEGIN
    INSERT INTO "sender_ft"("rowid", "fromAddress", "fromName") VALUES (new."id", new."fromAddress", new."fromName");
END;
CREATE TRIGGER "__sender_ft_ad" AFTER DELETE ON "message"
BEGIN
    INSERT INTO "sender_ft"("sender_ft", "rowid", "fromAddress", "fromName")
    VALUES ('delete', old."id", old."fromAddress", old."fromName");
END;
CREATE TRIGGER "__sender_ft_au" AFTER UPDATE OF "fromAddress", "fromName" ON "message"
WHEN old."fromAddress" IS NOT new."fromAddress" OR old."fromName" IS NOT new."fromName"
BEGIN
    INSERT INTO "sender_ft"("sender_ft", "rowid", "fromAddress", "fromName")
    VALUES ('delete', old."id", old."fromAddress", old."fromName");
    INSERT INTO "sender_ft"("rowid", "fromAddress", "fromName") VALUES (new."id", new."fromAddress", new."fromName");
END;
INSERT INTO "sender_ft"("sender_ft") VALUES ('rebuild');)");
}

// The flagged rows and the unread rows by category, so that the counts read only what they count.
void v22CountIndexes(SQLConnection& db) {
    // A query gets these indexes only if it repeats both conditions of the WHERE. With "threadID"
    // as its last column, the second one lets unread threads be counted per category without
    // reading the message rows.
    db.executeScript(R"(CREATE INDEX "message_flagged" ON "message"("date")
    WHERE "flagged" = 1 AND "hiddenByChange" IS NULL;
CREATE INDEX "message_unread_category" ON "message"("accountID", "mailbox", "category", "threadID")
    WHERE "seen" = 0 AND "hiddenByChange" IS NULL;)");
}

// The sender columns of the rows address suggestions count, so that a short query reads this index
// instead of every message row.
void senderSuggestions(SQLConnection& db) {
    // All four columns are in the index, so a query that needs only these and asks for category
    // 'primary' never touches the table.
    db.executeScript(
        R"(CREATE INDEX "message_sender" ON "message"("fromAddress", "fromName", "accountID", "mailbox")
    WHERE "category" = 'primary';)");
}

// The Message-ID and thread indexes hold short keys of the texts instead of the texts.
void textKeys(SQLConnection& db) {
    // The dropped indexes are those v7 made, so this step depends on that one having run.
    db.executeScript(R"(ALTER TABLE "message" ADD COLUMN "messageIDKey" INTEGER;
ALTER TABLE "message" ADD COLUMN "threadIDKey" INTEGER;
DROP INDEX "message_messageid";
DROP INDEX "message_thread";)");
    struct Keys {
        std::int64_t id;
        std::optional<Bytes> messageIDKey;
        std::optional<Bytes> threadIDKey;
    };
    // Keys are computed while reading, so only ids and keys are held in memory, not the texts.
    // Rows with neither a Message-ID nor a thread are skipped and keep NULL in both columns.
    std::vector<Keys> rows;
    SQLStatement read = db.prepare(
        "SELECT id, messageID, threadID FROM message WHERE messageID IS NOT NULL OR threadID IS NOT NULL");
    while (read.step()) {
        const SQLRow row = read.row();
        rows.push_back({row.get<std::int64_t>("id"),
                        TextKey::of(row.get<std::optional<std::string>>("messageID")),
                        TextKey::of(row.get<std::optional<std::string>>("threadID"))});
    }
    SQLStatement write = db.prepare("UPDATE message SET messageIDKey = ?, threadIDKey = ? WHERE id = ?");
    for (const Keys& row : rows)
        write.bind(row.messageIDKey, row.threadIDKey, row.id).execute();
    // Created after the updates, so each index is built once over the final keys instead of being
    // changed with every row. They are not unique, since the messages of a thread share its key,
    // and they leave out rows without a key.
    db.executeScript(R"(CREATE INDEX "message_messageid_key" ON "message"("messageIDKey")
    WHERE "messageIDKey" IS NOT NULL;
CREATE INDEX "message_thread_key" ON "message"("threadIDKey") WHERE "threadIDKey" IS NOT NULL;)");
}

// The full-text tables merge their segments sixteen at a time instead of four: each row's entries are
// rewritten fewer times while mail is stored, for a few more segments read by a search.
void fullTextMerges(SQLConnection& db) {
    // FTS5 takes settings as an insert into the column named after the table, and stores them in
    // the database, so they hold for later connections too. "sender_ft" is not changed here.
    db.executeScript(R"(INSERT INTO "message_ft"("message_ft", "rank") VALUES ('automerge', 16);
INSERT INTO "body_ft"("body_ft", "rank") VALUES ('automerge', 16);)");
}

// Replaces each match of "<[^>]+>" by one space.
std::string withoutTags(const std::string& html) {
    std::string result;
    result.reserve(html.size());
    size_t pos = 0;
    while (pos < html.size()) {
        // A '<' directly followed by '>' is no tag, as the pattern needs at least one character
        // between them: "a<b>c<>d" becomes "a c<>d". Another '<' inside does not end a match, so
        // "1 < 2 <b>x" loses everything from the first '<' to the '>'.
        if (html[pos] == '<' && pos + 1 < html.size() && html[pos + 1] != '>') {
            const size_t close = html.find('>', pos + 1);
            if (close == std::string::npos) {
                result.append(html, pos, std::string::npos); // no later tag can close either
                break;
            }
            // The space keeps words apart that only a tag separated: "one<br>two" becomes "one
            // two". Text between tags stays, including the content of style and script elements.
            result += ' ';
            pos = close + 1;
            continue;
        }
        result += html[pos++];
    }
    return result;
}

std::string replacingNbsp(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        // Near the end of the text compare() looks only at the characters left, so a cut-off
        // "&nbsp" is unequal and is copied as it stands. Other entities are not decoded.
        if (text.compare(pos, 6, "&nbsp;") == 0) {
            result += ' ';
            pos += 6;
        } else {
            result += text[pos++];
        }
    }
    return result;
}

// Splits at Unicode white space and joins the non-empty pieces with single spaces.
std::string collapsingWhiteSpace(const std::string& text) {
    std::string result;
    std::string piece;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macro below works with 32-bit offsets, so the text has to be shorter than 2 GiB.
    const auto length = std::int32_t(text.size());
    std::int32_t offset = 0;
    // Ends the current piece. An empty piece adds nothing, so leading, trailing and repeated white
    // space leaves no extra spaces: "  a   b " gives "a b".
    auto flush = [&] {
        if (piece.empty())
            return;
        if (!result.empty())
            result += ' ';
        result += piece;
        piece.clear();
    };
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c;
        // Moves offset past one whole character and sets c to a negative value for malformed
        // UTF-8. Such bytes fail the test below and are copied unchanged, so nothing but white
        // space is lost.
        U8_NEXT(bytes, offset, length, c);
        if (c >= 0 && u_isUWhiteSpace(c))
            flush();
        else
            piece.append(text, size_t(start), size_t(offset - start));
    }
    // The last piece has no white space after it to end it; without this call "a b" would give
    // "a".
    flush();
    return result;
}

} // namespace

// A plain text wins whenever it is present, even when empty, and is returned unaltered. White
// space is collapsed last because both earlier passes insert spaces: "<p>Hi&nbsp;<b>you</b></p>"
// becomes " Hi&nbsp; you  ", then " Hi  you  ", then "Hi you". With neither text nor HTML the
// result is empty, not NULL, which suits the NOT NULL column.
std::string MailSchema::legacyBodySearchText(const std::optional<std::string>& text,
                                             const std::optional<std::string>& html) {
    if (text)
        return *text;
    if (html)
        return collapsingWhiteSpace(replacingNbsp(withoutTags(*html)));
    return "";
}

// The position in the list expresses the order, as the last three names carry no number. A new
// step belongs at the end: for instance, v18 replaces a trigger on v1's table, sender-suggestions
// needs v8's category, and full-text-merges writes to the "body_ft" of v9.
std::vector<DatabaseMigration> MailSchema::migrations() {
    return {
        {"v1", v1},
        {"v2-sync", v2Sync},
        {"v3-outbox", v3Outbox},
        {"v4-send", v4Send},
        {"v5-server-drafts", v5ServerDrafts},
        {"v6-ledger-unsubscribe", v6LedgerUnsubscribe},
        {"v7-threads", v7Threads},
        {"v8-categories", v8Categories},
        {"v9-body-search-corrections", v9BodySearchCorrections},
        {"v10-snooze", v10Snooze},
        {"v11-signatures-attachments", v11SignaturesAttachments},
        {"v12-image-senders", v12ImageSenders},
        {"v13-agent", v13Agent},
        {"v14-contacts", v14Contacts},
        {"v15-templates", v15Templates},
        {"v16-outbox-sending", v16OutboxSending},
        {"v17-message-refs", v17MessageRefs},
        {"v18-search-trigger", v18SearchTrigger},
        {"v19-sender-logos", v19SenderLogos},
        {"v20-folder-window", v20FolderWindow},
        {"v21-sender-search", v21SenderSearch},
        {"v22-count-indexes", v22CountIndexes},
        {"sender-suggestions", senderSuggestions},
        {"text-keys", textKeys},
        {"full-text-merges", fullTextMerges},
    };
}

} // namespace tolvex
