// The rows of the message details panel: the header facts of a message and where its receiving server
// says it was mailed from, who signed it and which server checked it. Main thread (the date reads ICU's
// default locale and zone).
#pragma once

#include "content/message_details.h"
#include "privacy/sender_verification.h"
#include "store/records/bytes.h"
#include "store/records/stored_message.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct MessageDetailsRows {
    struct Row {
        std::string label;
        std::string value;
        bool operator==(const Row&) const = default;
    };

    // From the raw source when it is loaded (headers and the origin that `receivingServer` wrote);
    // otherwise from the stored message alone.
    static std::vector<Row> make(const StoredMessage& message, const std::optional<Bytes>& raw,
                                 const std::string& receivingServer);
    static std::vector<Row> make(const StoredMessage& message, const std::optional<MessageDetails>& details,
                                 const SenderVerification::Origin& origin);
    // "Name <address>" or the bare address, joined by ", ".
    static std::string addressList(const std::vector<MailAddress>& addresses);
};

} // namespace tolvex
