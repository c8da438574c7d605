// Thrown by MailStore::searchMessages when a search would read more of the index than one search may: its
// words are in too many messages and together in too few of the newest ones.
#pragma once

#include <stdexcept>

namespace tolvex {

class SearchTooBroadError : public std::runtime_error {
public:
    SearchTooBroadError()
        : std::runtime_error("This search is too broad: its words are in too many messages. Add a rarer "
                             "word, or a filter such as from:, is:unread or newer_than:7d.") {}
};

} // namespace tolvex
