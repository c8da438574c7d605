-- index agent_action_on_at on agent_action
CREATE INDEX "agent_action_on_at" ON "agent_action"("at");

-- index message_category on message
CREATE INDEX "message_category" ON "message"("accountID", "mailbox", "category");

-- index message_date on message
CREATE INDEX "message_date" ON "message"("date");

-- index message_flagged on message
CREATE INDEX "message_flagged" ON "message"("date")
    WHERE "flagged" = 1 AND "hiddenByChange" IS NULL;

-- index message_folder_date on message
CREATE INDEX "message_folder_date" ON "message"("accountID", "mailbox", "date");

-- index message_messageid_key on message
CREATE INDEX "message_messageid_key" ON "message"("messageIDKey")
    WHERE "messageIDKey" IS NOT NULL;

-- index message_ref_lookup on message_ref
CREATE INDEX "message_ref_lookup" ON "message_ref"("accountID", "ref");

-- index message_sender on message
CREATE INDEX "message_sender" ON "message"("fromAddress", "fromName", "accountID", "mailbox")
    WHERE "category" = 'primary';

-- index message_thread_key on message
CREATE INDEX "message_thread_key" ON "message"("threadIDKey") WHERE "threadIDKey" IS NOT NULL;

-- index message_unread on message
CREATE INDEX message_unread ON message(accountID, mailbox) WHERE seen = 0 AND hiddenByChange IS NULL;

-- index message_unread_category on message
CREATE INDEX "message_unread_category" ON "message"("accountID", "mailbox", "category", "threadID")
    WHERE "seen" = 0 AND "hiddenByChange" IS NULL;

-- index network_event_on_at on network_event
CREATE INDEX "network_event_on_at" ON "network_event"("at");

-- index snooze_on_until on snooze
CREATE INDEX "snooze_on_until" ON "snooze"("until");

-- index sqlite_autoindex_contact_1 on contact
(automatic);

-- index sqlite_autoindex_folder_1 on folder
(automatic);

-- index sqlite_autoindex_image_sender_1 on image_sender
(automatic);

-- index sqlite_autoindex_message_1 on message
(automatic);

-- index sqlite_autoindex_message_ref_1 on message_ref
(automatic);

-- index sqlite_autoindex_reply_dismissal_1 on reply_dismissal
(automatic);

-- index sqlite_autoindex_schema_migration_1 on schema_migration
(automatic);

-- index sqlite_autoindex_sender_category_1 on sender_category
(automatic);

-- index sqlite_autoindex_sender_logo_1 on sender_logo
(automatic);

-- index sqlite_autoindex_signature_1 on signature
(automatic);

-- index sqlite_autoindex_snooze_1 on snooze
(automatic);

-- table agent_action on agent_action
CREATE TABLE "agent_action" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "at" DATETIME NOT NULL,
    "client" TEXT NOT NULL,
    "tool" TEXT NOT NULL,
    "summary" TEXT NOT NULL,
    "accountID" TEXT,
    "changed" BOOLEAN NOT NULL
);

-- table body_ft on body_ft
CREATE VIRTUAL TABLE "body_ft" USING fts5("searchText", content="message_body", content_rowid="messageRowID", tokenize='unicode61');

-- table body_ft_config on body_ft_config
CREATE TABLE 'body_ft_config'(k PRIMARY KEY, v) WITHOUT ROWID;

-- table body_ft_data on body_ft_data
CREATE TABLE 'body_ft_data'(id INTEGER PRIMARY KEY, block BLOB);

-- table body_ft_docsize on body_ft_docsize
CREATE TABLE 'body_ft_docsize'(id INTEGER PRIMARY KEY, sz BLOB);

-- table body_ft_idx on body_ft_idx
CREATE TABLE 'body_ft_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;

-- table body_request on body_request
CREATE TABLE "body_request" (
    "messageRowID" INTEGER PRIMARY KEY REFERENCES "message"("id") ON DELETE CASCADE,
    "requestedAt" DATETIME NOT NULL
);

-- table contact on contact
CREATE TABLE "contact" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "name" TEXT,
    "uses" INTEGER NOT NULL,
    "lastUsed" DATETIME NOT NULL
);

-- table draft on draft
CREATE TABLE "draft" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "payload" BLOB NOT NULL,
    "note" TEXT,
    "updatedAt" DATETIME NOT NULL
, "serverFolder" TEXT, "serverUID" INTEGER);

-- table folder on folder
CREATE TABLE "folder" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "role" TEXT,
    "selectable" BOOLEAN NOT NULL DEFAULT 1,
    "uidValidity" INTEGER,
    "uidNext" INTEGER,
    "highestModSeq" INTEGER,
    "messageCount" INTEGER NOT NULL DEFAULT 0,
    "lastSyncedAt" DATETIME, "windowLow" INTEGER,
    UNIQUE ("accountID", "name")
);

-- table image_sender on image_sender
CREATE TABLE "image_sender" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "addedAt" DATETIME NOT NULL
);

-- table message on message
CREATE TABLE "message" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "mailbox" TEXT NOT NULL,
    "uid" INTEGER NOT NULL,
    "messageID" TEXT,
    "subject" TEXT NOT NULL,
    "fromName" TEXT NOT NULL,
    "fromAddress" TEXT NOT NULL,
    "date" DATETIME,
    "snippet" TEXT NOT NULL, "seen" BOOLEAN NOT NULL DEFAULT 0, "flagged" BOOLEAN NOT NULL DEFAULT 0, "answered" BOOLEAN NOT NULL DEFAULT 0, "size" INTEGER, "inReplyTo" TEXT, "listUnsubscribe" TEXT, "hiddenByChange" INTEGER, "listUnsubscribePost" BOOLEAN NOT NULL DEFAULT 0, "references" TEXT, "threadID" TEXT, "category" TEXT NOT NULL DEFAULT 'primary', "hasAttachment" BOOLEAN, "senderVerified" BOOLEAN, "messageIDKey" INTEGER, "threadIDKey" INTEGER,
    UNIQUE ("accountID", "mailbox", "uid")
);

-- table message_body on message_body
CREATE TABLE "message_body" (
    "messageRowID" INTEGER PRIMARY KEY REFERENCES "message"("id") ON DELETE CASCADE,
    "raw" BLOB NOT NULL,
    "text" TEXT,
    "html" TEXT,
    "trackersRemoved" INTEGER NOT NULL,
    "remoteBlocked" INTEGER NOT NULL,
    "attachmentNames" TEXT NOT NULL,
    "fetchedAt" DATETIME NOT NULL
, "searchText" TEXT NOT NULL DEFAULT '');

-- table message_ft on message_ft
CREATE VIRTUAL TABLE "message_ft" USING fts5("subject", "fromName", "fromAddress", "snippet", content="message", content_rowid="id", tokenize='unicode61');

-- table message_ft_config on message_ft_config
CREATE TABLE 'message_ft_config'(k PRIMARY KEY, v) WITHOUT ROWID;

-- table message_ft_data on message_ft_data
CREATE TABLE 'message_ft_data'(id INTEGER PRIMARY KEY, block BLOB);

-- table message_ft_docsize on message_ft_docsize
CREATE TABLE 'message_ft_docsize'(id INTEGER PRIMARY KEY, sz BLOB);

-- table message_ft_idx on message_ft_idx
CREATE TABLE 'message_ft_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;

-- table message_ref on message_ref
CREATE TABLE "message_ref" (
    "messageRowID" INTEGER NOT NULL REFERENCES "message"("id") ON DELETE CASCADE,
    "accountID" TEXT NOT NULL,
    "ref" TEXT NOT NULL,
    PRIMARY KEY ("messageRowID", "ref")
);

-- table network_event on network_event
CREATE TABLE "network_event" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "at" DATETIME NOT NULL,
    "accountID" TEXT,
    "kind" TEXT NOT NULL,
    "host" TEXT NOT NULL,
    "port" INTEGER,
    "encrypted" BOOLEAN NOT NULL,
    "detail" TEXT NOT NULL
);

-- table outgoing on outgoing
CREATE TABLE "outgoing" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "accountID" TEXT NOT NULL,
    "payload" BLOB NOT NULL,
    "state" TEXT NOT NULL,
    "notBefore" DATETIME NOT NULL,
    "attempts" INTEGER NOT NULL DEFAULT 0,
    "lastError" TEXT,
    "createdAt" DATETIME NOT NULL
);

-- table pending_change on pending_change
CREATE TABLE "pending_change" (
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
, "sending" BOOLEAN NOT NULL DEFAULT 0);

-- table reply_dismissal on reply_dismissal
CREATE TABLE "reply_dismissal" (
    "accountID" TEXT NOT NULL,
    "threadID" TEXT NOT NULL,
    "lastMessageRowID" INTEGER NOT NULL,
    PRIMARY KEY ("accountID", "threadID")
);

-- table schema_migration on schema_migration
CREATE TABLE "schema_migration" ("identifier" TEXT NOT NULL PRIMARY KEY);

-- table sender_category on sender_category
CREATE TABLE "sender_category" (
    "address" TEXT NOT NULL PRIMARY KEY,
    "category" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL
);

-- table sender_ft on sender_ft
CREATE VIRTUAL TABLE "sender_ft" USING fts5("fromAddress", "fromName", content="message",
    content_rowid="id", columnsize=0, tokenize='trigram');

-- table sender_ft_config on sender_ft_config
CREATE TABLE 'sender_ft_config'(k PRIMARY KEY, v) WITHOUT ROWID;

-- table sender_ft_data on sender_ft_data
CREATE TABLE 'sender_ft_data'(id INTEGER PRIMARY KEY, block BLOB);

-- table sender_ft_idx on sender_ft_idx
CREATE TABLE 'sender_ft_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;

-- table sender_logo on sender_logo
CREATE TABLE "sender_logo" (
    "domain" TEXT NOT NULL PRIMARY KEY,
    "png" BLOB,
    "checkedAt" DATETIME NOT NULL
);

-- table signature on signature
CREATE TABLE "signature" (
    "accountID" TEXT NOT NULL PRIMARY KEY,
    "text" TEXT NOT NULL
);

-- table snooze on snooze
CREATE TABLE "snooze" (
    "accountID" TEXT NOT NULL,
    "messageID" TEXT NOT NULL,
    "originalMailbox" TEXT NOT NULL,
    "until" DATETIME NOT NULL,
    "createdAt" DATETIME NOT NULL,
    PRIMARY KEY ("accountID", "messageID")
);

-- table sqlite_sequence on sqlite_sequence
CREATE TABLE sqlite_sequence(name,seq);

-- table template on template
CREATE TABLE "template" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "subject" TEXT NOT NULL,
    "body" TEXT NOT NULL
);

-- trigger __body_ft_ad on message_body
CREATE TRIGGER "__body_ft_ad" AFTER DELETE ON "message_body"
BEGIN
    INSERT INTO "body_ft"("body_ft", "rowid", "searchText")
    VALUES('delete', old."messageRowID", old."searchText");
END;

-- trigger __body_ft_ai on message_body
CREATE TRIGGER "__body_ft_ai" AFTER INSERT ON "message_body"
BEGIN
    INSERT INTO "body_ft"("rowid", "searchText")
    VALUES (new."messageRowID", new."searchText");
END;

-- trigger __body_ft_au on message_body
CREATE TRIGGER "__body_ft_au" AFTER UPDATE ON "message_body"
BEGIN
    INSERT INTO "body_ft"("body_ft", "rowid", "searchText")
    VALUES('delete', old."messageRowID", old."searchText");
    INSERT INTO "body_ft"("rowid", "searchText")
    VALUES (new."messageRowID", new."searchText");
END;

-- trigger __message_ft_ad on message
CREATE TRIGGER "__message_ft_ad" AFTER DELETE ON "message"
BEGIN
    INSERT INTO "message_ft"("message_ft", "rowid", "subject", "fromName", "fromAddress", "snippet")
    VALUES('delete', old."id", old."subject", old."fromName", old."fromAddress", old."snippet");
END;

-- trigger __message_ft_ai on message
CREATE TRIGGER "__message_ft_ai" AFTER INSERT ON "message"
BEGIN
    INSERT INTO "message_ft"("rowid", "subject", "fromName", "fromAddress", "snippet")
    VALUES (new."id", new."subject", new."fromName", new."fromAddress", new."snippet");
END;

-- trigger __message_ft_au on message
CREATE TRIGGER "__message_ft_au" AFTER UPDATE OF subject, fromName, fromAddress, snippet ON "message"
WHEN old.subject IS NOT new.subject OR old.fromName IS NOT new.fromName
  OR old.fromAddress IS NOT new.fromAddress OR old.snippet IS NOT new.snippet
BEGIN
    INSERT INTO "message_ft"("message_ft", "rowid", "subject", "fromName", "fromAddress", "snippet")
    VALUES('delete', old."id", old."subject", old."fromName", old."fromAddress", old."snippet");
    INSERT INTO "message_ft"("rowid", "subject", "fromName", "fromAddress", "snippet")
    VALUES (new."id", new."subject", new."fromName", new."fromAddress", new."snippet");
END;

-- trigger __sender_ft_ad on message
CREATE TRIGGER "__sender_ft_ad" AFTER DELETE ON "message"
BEGIN
    INSERT INTO "sender_ft"("sender_ft", "rowid", "fromAddress", "fromName")
    VALUES ('delete', old."id", old."fromAddress", old."fromName");
END;

-- trigger __sender_ft_ai on message
CREATE TRIGGER "__sender_ft_ai" AFTER INSERT ON "message"
BEGIN
    INSERT INTO "sender_ft"("rowid", "fromAddress", "fromName") VALUES (new."id", new."fromAddress", new."fromName");
END;

-- trigger __sender_ft_au on message
CREATE TRIGGER "__sender_ft_au" AFTER UPDATE OF "fromAddress", "fromName" ON "message"
WHEN old."fromAddress" IS NOT new."fromAddress" OR old."fromName" IS NOT new."fromName"
BEGIN
    INSERT INTO "sender_ft"("sender_ft", "rowid", "fromAddress", "fromName")
    VALUES ('delete', old."id", old."fromAddress", old."fromName");
    INSERT INTO "sender_ft"("rowid", "fromAddress", "fromName") VALUES (new."id", new."fromAddress", new."fromName");
END;

