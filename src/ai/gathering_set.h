// The messages gathered for a question, one entry per account and Message-ID (or row), in the order
// first found, each with the app's reasons for picking it.
#pragma once

#include "store/records/stored_message.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvex {

struct GatheringSet {
    struct Entry {
        StoredMessage message;
        std::vector<std::string> notes;
    };

    std::map<std::string, Entry> entries;
    std::vector<std::string> order;

    // The account id, U+001F, and the Message-ID, or "row-" and the row id when there is none.
    static std::string key(const StoredMessage& message);
};

} // namespace tolvex
