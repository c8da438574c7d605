// The texts of the reader's header and of its states, from the open message and the accounts. Main
// thread (the dates read ICU's default locale and zone).
#pragma once

#include "store/records/stored_message.h"
#include "store/records/timestamp.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tolvex {

struct ReaderHeaderText {
    // The sender's name, else the address.
    static std::string sender(const StoredMessage& message);
    // The subject, else "(no subject)".
    static std::string subject(const std::string& subject);
    // The date label and "to me" (one account) or "to " + the account's label, joined by " · ".
    static std::string recipientLine(const std::optional<Timestamp>& date, std::size_t accountCount,
                                     const std::string& accountLabel, Timestamp now);
    // "2 messages selected".
    static std::string selectedTitle(std::size_t count);
};

} // namespace tolvex
