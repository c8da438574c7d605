// One row of table `message`: a message's headers, server flags, thread and category. A plain value;
// every field maps to the column of the same name. The table's `hiddenByChange` column is not part of it.
#pragma once

#include "store/records/mail_category.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct StoredMessage {
    std::optional<std::int64_t> id;
    std::string accountID;
    std::string mailbox;
    std::int64_t uid = 0;
    std::optional<std::string> messageID;
    std::string subject;
    std::string fromName;
    std::string fromAddress;
    std::optional<Timestamp> date;
    std::string snippet;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    std::optional<std::int64_t> size;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> listUnsubscribe;
    bool listUnsubscribePost = false;
    std::optional<std::string> references;
    std::optional<std::string> threadID;
    MailCategory category = MailCategory::primary;
    std::optional<bool> hasAttachment;
    std::optional<bool> senderVerified;

    StoredMessage() = default;
    StoredMessage(std::optional<std::int64_t> id, std::string accountID, std::string mailbox,
                  std::int64_t uid, std::optional<std::string> messageID, std::string subject,
                  std::string fromName, std::string fromAddress, std::optional<Timestamp> date,
                  std::string snippet, bool seen, bool flagged, bool answered,
                  std::optional<std::int64_t> size, std::optional<std::string> inReplyTo,
                  std::optional<std::string> listUnsubscribe);

    bool operator==(const StoredMessage&) const = default;

    void encode(RecordColumns& columns) const;
    // Throws RowDecodingError (for instance for a category text that is not a raw value).
    static StoredMessage decode(const SQLRow& row);
};

} // namespace tolvex
