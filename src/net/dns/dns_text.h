// TXT records of a DNS name, through c-ares and the name servers of this computer (or the servers a test
// gives). A lookup never fails: an error, an empty or malformed answer and the 6-second deadline all
// give the strings gathered so far, which may be none. Each record's character-strings are joined into
// one string, in the order received.
//
// No instances. Every lookup has its own resolver channel; several may run at once on any threads.
#pragma once

#include "platform/async/task.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace tolvex {

class DNSText {
public:
    DNSText() = delete;

    struct Options {
        // "address:port" entries (IPv6 in brackets); empty: the system's name servers.
        std::vector<std::string> servers;
        std::chrono::milliseconds deadline{6000};
    };

    // Suspends the calling task while the lookup runs on a worker.
    static Task<std::vector<std::string>> records(std::string name);
    static Task<std::vector<std::string>> records(std::string name, Options options);
    // The same, blocking the calling thread; a stop request ends it like the deadline.
    static std::vector<std::string> lookUp(const std::string& name, const Options& options,
                                           std::stop_token stop = {});

    // The TXT records of a DNS answer message, in answer order; stops at the first malformed part.
    static std::vector<std::string> parseAnswer(std::span<const std::uint8_t> message);
    // One record's data: each length-prefixed character-string decoded as UTF-8 (invalid sequences
    // become U+FFFD) and appended; a string whose length runs past the end is dropped with the rest.
    static std::string joinCharacterStrings(std::span<const std::uint8_t> data);
};

} // namespace tolvex
