// What the Agents pane of the settings window reads and writes: the three switches, the accounts hidden
// from agents and which accounts get a switch of their own. Plain functions; the settings file is shared
// with the agent server and the command line, which read it in their own processes.
#pragma once

#include "app/accounts/account_config.h"

#include <set>
#include <string>
#include <vector>

namespace tolvex {

class UserDefaults;

struct AgentSettings {
    static constexpr const char* allowReadKey = "agentsAllowRead";
    static constexpr const char* allowChangesKey = "agentsAllowChanges";
    static constexpr const char* allowScriptsKey = "agentsAllowScripts";

    // The stored "agentsHiddenAccounts" list as a set; empty when nothing (or no list) is stored.
    static std::set<std::string> hiddenAccounts(const UserDefaults& defaults);

    // The accounts that get an "Agents can see" switch, in the account list's order: all of them when
    // there are two or more, and any account that is hidden even when it stands alone, so that it can be
    // shown again.
    static std::vector<std::string> accountSwitches(const std::vector<AccountConfig>& accounts,
                                                    const std::set<std::string>& hidden);
};

} // namespace tolvex
