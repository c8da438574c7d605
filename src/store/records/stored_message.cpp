/*
 * Maps the list entry of a message, meaning its headers, flags and derived details, to a row and
 * back. The constructor covers only part of the fields, while encoding and decoding cover the same
 * full set of columns. A new field therefore has to be added to both of those, and to the
 * constructor only if callers should pass it there.
 */
#include "store/records/stored_message.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

// Does not take listUnsubscribePost, references, threadID, category, hasAttachment or
// senderVerified; a caller that knows them assigns them after construction. Neighbouring arguments
// often share a type, such as the three flags seen, flagged and answered, so a swapped pair
// compiles without an error.
StoredMessage::StoredMessage(std::optional<std::int64_t> id, std::string accountID, std::string mailbox,
                             std::int64_t uid, std::optional<std::string> messageID, std::string subject,
                             std::string fromName, std::string fromAddress, std::optional<Timestamp> date,
                             std::string snippet, bool seen, bool flagged, bool answered,
                             std::optional<std::int64_t> size, std::optional<std::string> inReplyTo,
                             std::optional<std::string> listUnsubscribe)
    : id(id), accountID(std::move(accountID)), mailbox(std::move(mailbox)), uid(uid),
      messageID(std::move(messageID)), subject(std::move(subject)), fromName(std::move(fromName)),
      fromAddress(std::move(fromAddress)), date(date), snippet(std::move(snippet)), seen(seen),
      flagged(flagged), answered(answered), size(size), inReplyTo(std::move(inReplyTo)),
      listUnsubscribe(std::move(listUnsubscribe)) {}

void StoredMessage::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("accountID", accountID);
    columns.add("mailbox", mailbox);
    columns.add("uid", uid);
    columns.add("messageID", messageID);
    columns.add("subject", subject);
    columns.add("fromName", fromName);
    columns.add("fromAddress", fromAddress);
    columns.add("date", date);
    columns.add("snippet", snippet);
    columns.add("seen", seen);
    columns.add("flagged", flagged);
    columns.add("answered", answered);
    columns.add("size", size);
    columns.add("inReplyTo", inReplyTo);
    columns.add("listUnsubscribe", listUnsubscribe);
    columns.add("listUnsubscribePost", listUnsubscribePost);
    // REFERENCES is a keyword in SQL, so a statement that names this column has to quote it.
    columns.add("references", references);
    columns.add("threadID", threadID);
    columns.add("category", category);
    columns.add("hasAttachment", hasAttachment);
    columns.add("senderVerified", senderVerified);
}

StoredMessage StoredMessage::decode(const SQLRow& row) {
    StoredMessage message;
    message.id = row.get<std::optional<std::int64_t>>("id");
    message.accountID = row.get<std::string>("accountID");
    message.mailbox = row.get<std::string>("mailbox");
    message.uid = row.get<std::int64_t>("uid");
    message.messageID = row.get<std::optional<std::string>>("messageID");
    message.subject = row.get<std::string>("subject");
    message.fromName = row.get<std::string>("fromName");
    message.fromAddress = row.get<std::string>("fromAddress");
    // The date is optional, so a message without one stays distinguishable from a message dated at
    // the start of the time scale.
    message.date = row.get<std::optional<Timestamp>>("date");
    message.snippet = row.get<std::string>("snippet");
    message.seen = row.get<bool>("seen");
    message.flagged = row.get<bool>("flagged");
    message.answered = row.get<bool>("answered");
    message.size = row.get<std::optional<std::int64_t>>("size");
    message.inReplyTo = row.get<std::optional<std::string>>("inReplyTo");
    message.listUnsubscribe = row.get<std::optional<std::string>>("listUnsubscribe");
    message.listUnsubscribePost = row.get<bool>("listUnsubscribePost");
    message.references = row.get<std::optional<std::string>>("references");
    message.threadID = row.get<std::optional<std::string>>("threadID");
    // Read as the enum and not as an optional, so a row is expected to carry a category.
    message.category = row.get<MailCategory>("category");
    // This and senderVerified have three states: true, false and absent. Reading them as plain
    // bool would lose the difference between a negative answer and none at all.
    message.hasAttachment = row.get<std::optional<bool>>("hasAttachment");
    message.senderVerified = row.get<std::optional<bool>>("senderVerified");
    return message;
}

} // namespace tolvex
