/*
 * Builds the menus and notification texts of the General pane from constants and the arguments,
 * keeping no state. Each menu entry pairs a value with its label; for the undo and follow-up menus
 * both come from one number, so they cannot drift apart.
 */
#include "app/settings/general_settings.h"

namespace tolvex {

std::vector<GeneralSettings::Choice<double>> GeneralSettings::undoChoices() {
    std::vector<Choice<double>> choices;
    for (const int seconds : {5, 10, 30, 60}) {
        // 5 gives the value 5.0 and the label "5 seconds". defaultUndoSeconds (10) has to stay in
        // the list, or the default would have no entry.
        choices.push_back({static_cast<double>(seconds), std::to_string(seconds) + " seconds"});
    }
    return choices;
}

std::vector<GeneralSettings::Choice<long long>> GeneralSettings::followUpChoices() {
    std::vector<Choice<long long>> choices;
    for (const long long days : {2, 3, 5, 7}) {
        choices.push_back({days, std::to_string(days) + " days"});
    }
    return choices;
}

std::vector<GeneralSettings::Choice<std::string>>
GeneralSettings::soundChoices(const std::vector<std::string>& systemSoundNames) {
    // The third entry is the separator. The system names follow in the order given, neither sorted
    // nor checked for duplicates.
    std::vector<Choice<std::string>> choices = {
        {"default", "System Default"}, {"none", "None"}, {{}, {}, true}};
    for (const std::string& name : systemSoundNames) {
        choices.push_back({name, name});
    }
    return choices;
}

GeneralSettings::NotificationRow GeneralSettings::notificationRow(NotificationAuthorization status) {
    switch (status) {
    case NotificationAuthorization::notDetermined:
        // No status text, since the user has not yet decided and neither "On" nor "Off" would be
        // true.
        return {std::nullopt, "Allow Notifications", Action::allowNotifications};
    case NotificationAuthorization::denied:
        return {"Off", "Open Settings", Action::openSettings};
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
        break;
    }
    return {"On", "Open Settings", Action::openSettings};
}

std::string GeneralSettings::notificationCaption(NotificationAuthorization status) {
    if (status == NotificationAuthorization::denied) {
        return "The system has notifications turned off for Tolvex Mail. Turn them on in the system "
               "settings.";
    }
    return "Only for unread mail from people, never newsletters or receipts, plus mail with a sign-in code "
           "that "
           "just arrived: its notification has a Copy Code button. A notification shows the sender and "
           "subject, "
           "never the message text or the code. The launcher icon counts unread conversations from people.";
}

bool GeneralSettings::installsBeforePreview(const std::string& sound) {
    // The two fixed entries of soundChoices() are ruled out by value; any other string, even an
    // empty one, counts as a named sound.
    return sound != "default" && sound != "none";
}

} // namespace tolvex
