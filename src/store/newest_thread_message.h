#pragma once

#include "store/records/stored_message.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvex {

class MailStore;

// Finds the newest message of a conversation's thread outside the account's drafts, trash and junk
// folders, looking those folders up once an account.
class NewestThreadMessage {
public:
    explicit NewestThreadMessage(MailStore& store) : store(store) {}

    // The newest such message of the thread of `latest`, which has a thread; none when there is none.
    std::optional<StoredMessage> of(const StoredMessage& latest);

private:
    MailStore& store;
    std::unordered_map<std::string, std::set<std::string>> excludedByAccount;
};

} // namespace tolvex
