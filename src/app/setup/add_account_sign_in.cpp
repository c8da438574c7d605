/*
 * Carries one sign-in from the button to its outcome. An entry point marks the form as working
 * during the call, then hands model and form to a coroutine that awaits the model's sign-in for
 * the chosen road, turns an exception into failure text and lets finish record the result. The
 * coroutine owns shared pointers to both objects, so they outlive the await even when the sheet
 * closes meanwhile.
 */
#include "app/setup/add_account_sign_in.h"

#include "app/app_model.h"

#include <exception>

namespace tolvex {

namespace {

enum class Road { google, microsoft, password };

// Drops the error of an earlier attempt, so the form doesn't show an old failure while the new
// sign-in runs.
void begin(AddAccountForm& form) {
    form.working = true;
    form.error.reset();
    if (form.changed) {
        form.changed();
    }
}

void finish(AppModel& model, AddAccountForm& form, const std::optional<std::string>& failure) {
    if (failure) {
        if (form.sheetOpen) {
            form.error = failure;
        } else {
            model.lastError = *failure;
            model.status = "Error";
        }
    }
    // Cleared on success and failure alike, and before the callback, so that a redraw made by
    // `changed` reads the final state.
    form.working = false;
    if (form.changed) {
        form.changed();
    }
}

// Marked working by the caller before the task first runs, so a second start meanwhile sees it.
Task<void> run(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form, Road road) {
    std::optional<std::string> failure;
    const char* prefix = road == Road::google      ? AddAccountSignIn::googlePrefix
                         : road == Road::microsoft ? AddAccountSignIn::microsoftPrefix
                                                   : AddAccountSignIn::passwordPrefix;
    try {
        switch (road) {
        case Road::google:
            co_await AppModel::signInWithGoogle(model, AddAccountSignIn::trimmedAddress(form->email));
            break;
        case Road::microsoft:
            co_await AppModel::signInWithMicrosoft(model, AddAccountSignIn::trimmedAddress(form->email));
            break;
        case Road::password:
            // The fields are read when the task runs, not when it is created. Building the account
            // inside the try means that an exception from it is reported like a failed sign-in.
            co_await AppModel::signInWithPassword(model, form->passwordAccount(), form->password);
            break;
        }
    } catch (const std::exception& error) {
        failure = AddAccountSignIn::failureText(prefix, error.what());
    } catch (...) {
        // Without this branch an exception of another type would skip finish and leave the form
        // working for good.
        failure = AddAccountSignIn::failureText(prefix, "unknown error");
    }
    finish(*model, *form, failure);
}

} // namespace

Task<void> AddAccountSignIn::google(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form) {
    // This function is no coroutine, so the marking happens within the call and doesn't wait for
    // the task to be resumed.
    begin(*form);
    return run(std::move(model), std::move(form), Road::google);
}

Task<void> AddAccountSignIn::microsoft(std::shared_ptr<AppModel> model,
                                       std::shared_ptr<AddAccountForm> form) {
    begin(*form);
    return run(std::move(model), std::move(form), Road::microsoft);
}

Task<void> AddAccountSignIn::password(std::shared_ptr<AppModel> model, std::shared_ptr<AddAccountForm> form) {
    begin(*form);
    return run(std::move(model), std::move(form), Road::password);
}

std::string AddAccountSignIn::failureText(const std::string& prefix, const std::string& text) {
    return text.starts_with(prefix) ? text : prefix + text;
}

std::string AddAccountSignIn::trimmedAddress(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace tolvex
