/*
 * Edits the list of hidden account ids as one read, change and write of the whole list, in the
 * given settings or the standard ones.
 */
#include "app/agent_visibility.h"

#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace tolvex {

void setHiddenFromAgents(bool hidden, const std::string& accountID) {
    setHiddenFromAgents(UserDefaults::standard(), hidden, accountID);
}

void setHiddenFromAgents(UserDefaults& defaults, bool hidden, const std::string& accountID) {
    const std::vector<std::string> stored =
        defaults.stringArrayForKey(agentsHiddenAccountsKey).value_or(std::vector<std::string>{});
    // The set drops duplicates and sorts; hiding an id twice or showing an unlisted one leaves the
    // ids unchanged.
    std::set<std::string> ids(stored.begin(), stored.end());
    if (hidden) {
        ids.insert(accountID);
    } else {
        ids.erase(accountID);
    }
    defaults.set(agentsHiddenAccountsKey, nlohmann::json(std::vector<std::string>(ids.begin(), ids.end())));
}

} // namespace tolvex
