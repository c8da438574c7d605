// The accounts hidden from agents: a sorted list of account ids under one user default, written by the
// settings and by removing an account, obeyed by the agent server and the command line. Any thread.
#pragma once

#include <string>

namespace tolvex {

class UserDefaults;

inline constexpr const char* agentsHiddenAccountsKey = "agentsHiddenAccounts";

// Adds or removes the account id in the list. Throws UserDefaults::Failure when the settings cannot be
// written.
void setHiddenFromAgents(bool hidden, const std::string& accountID);
void setHiddenFromAgents(UserDefaults& defaults, bool hidden, const std::string& accountID);

} // namespace tolvex
