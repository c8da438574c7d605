// Which of the messages that one folder sync stored deserve a notification, and which of them to search
// for a one-time sign-in code. Pure functions over the values the caller passes (the report, the
// messages loaded for its UIDs, the account's own addresses and the current time); any thread.
#pragma once

#include "store/records/stored_message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

struct NewMailNotices {
    NewMailNotices() = delete;

    // The fields of a folder sync's report that the choice reads; the sync engine's report maps onto it.
    struct Report {
        // The mailbox that was synchronised.
        std::string folder;
        // UIDs of the messages this sync stored anew.
        std::vector<std::int64_t> addedUIDs;
        // The folder's first sync: nothing it stores is announced.
        bool isInitial = false;
    };

    // Older messages are not announced.
    static constexpr std::chrono::seconds announceMaxAge{259'200};
    // Only messages dated this close to now are searched for codes.
    static constexpr std::chrono::seconds codeWindow{900};
    static constexpr std::size_t maxCodeCandidates = 3;

    // Unread primary messages of the report not sent from an own address (compared without letter
    // case) and at most three days old, newest first; undated ones last.
    static std::vector<StoredMessage> toAnnounce(const Report& report,
                                                 const std::vector<StoredMessage>& messages,
                                                 const std::vector<std::string>& ownAddresses,
                                                 std::chrono::system_clock::time_point now);

    // At most three unread messages of the report dated within 15 minutes of now, those that look like
    // sign-in mail first, then newest first.
    static std::vector<StoredMessage> signInCandidates(const Report& report,
                                                       const std::vector<StoredMessage>& messages,
                                                       std::chrono::system_clock::time_point now);
};

} // namespace tolvex
