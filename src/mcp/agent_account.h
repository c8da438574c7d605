// An account as the mail tools see it: `id` is the accountID of its folder and message rows, `email` the
// address the tools' "account" argument names.
#pragma once

#include <string>

namespace tolvex {

struct AgentAccount {
    std::string id;
    std::string email;
    std::string displayName;

    bool operator==(const AgentAccount&) const = default;
};

} // namespace tolvex
