// Learns the authentication service identifier of an account's receiving server from its own inbox:
// the identifier of the topmost Authentication-Results header, adopted only when it tops at least 5 of
// the newest 20 inbox messages and those come from at least 3 sender domains. Nothing a single sender
// writes can meet that, since the receiving server adds its header above whatever the mail carried.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class MailStore;

struct ReceivingServerRule {
    struct Sample {
        std::string fromAddress;
        // The raw message (its header block is enough).
        std::vector<std::uint8_t> raw;
    };

    static constexpr std::size_t newestCount = 20;
    static constexpr std::size_t minimumMessages = 5;
    static constexpr std::size_t minimumDomains = 3;

    // Looks at the first `newestCount` samples (newest first).
    static std::optional<std::string> infer(const std::vector<Sample>& newestFirst);

    // The newest messages of the inbox with their raw bodies where stored. Blocking store reads; throws
    // the store's error.
    static std::vector<Sample> readInbox(MailStore& store, const std::string& accountID,
                                         const std::string& inbox);

    // The identifier of the message's topmost Authentication-Results header, lower case; absent when it
    // has none or the header names none.
    static std::optional<std::string> topIdentifier(std::span<const std::uint8_t> raw);
};

} // namespace tolvex
