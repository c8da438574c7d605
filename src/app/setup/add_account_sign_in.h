// The add-account sheet's three starts. Each marks the form working at once (before its task first
// runs), awaits the model's sign-in and
// writes the outcome into the form it holds; a failure after the sheet has gone goes to the model's
// `lastError` and status instead, so it is not lost.
#pragma once

#include "app/setup/add_account_form.h"
#include "platform/async/task.h"

#include <memory>
#include <string>

namespace tolvex {

class AppModel;

class AddAccountSignIn {
public:
    static constexpr const char* googlePrefix = "Google sign-in failed: ";
    static constexpr const char* microsoftPrefix = "Microsoft sign-in failed: ";
    static constexpr const char* passwordPrefix = "Could not sign in: ";

    static Task<void> google(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form);
    static Task<void> microsoft(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form);
    static Task<void> password(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form);

    // The prefix and the failure's text, without a second prefix when the text already has it.
    static std::string failureText(const std::string& prefix, const std::string& text);
    // The address with spaces and tabs trimmed from both ends.
    static std::string trimmedAddress(const std::string& text);
};

} // namespace tolvex
