/*
 * Turns the stored list into a set for lookups, then picks the accounts to show by walking the
 * account list, so a hidden address without an account gets no switch.
 */
#include "app/settings/agent_settings.h"

#include "app/agent_visibility.h"
#include "platform/user_defaults.h"

namespace tolvex {

std::set<std::string> AgentSettings::hiddenAccounts(const UserDefaults& defaults) {
    const std::vector<std::string> stored =
        defaults.stringArrayForKey(agentsHiddenAccountsKey).value_or(std::vector<std::string>{});
    return {stored.begin(), stored.end()};
}

std::vector<std::string> AgentSettings::accountSwitches(const std::vector<AccountConfig>& accounts,
                                                        const std::set<std::string>& hidden) {
    std::vector<std::string> shown;
    for (const AccountConfig& account : accounts) {
        // A single visible account gets no switch; the same account, once hidden, does.
        if (accounts.size() >= 2 || hidden.contains(account.email)) {
            shown.push_back(account.email);
        }
    }
    return shown;
}

} // namespace tolvex
