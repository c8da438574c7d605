// What the General pane of the settings window offers: its choice lists, how the notification
// permission reads there, and what a new sound choice does.
#pragma once

#include "app/ports/mail_notifier.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct GeneralSettings {
    // A menu entry: the stored value and its label; a separator has neither.
    template <class Value> struct Choice {
        Value value{};
        std::string label;
        bool separator = false;
        bool operator==(const Choice&) const = default;
    };

    static std::vector<Choice<double>> undoChoices();
    static std::vector<Choice<long long>> followUpChoices();
    // "default" ("System Default"), "none" ("None"), a separator, then each system sound by name.
    static std::vector<Choice<std::string>> soundChoices(const std::vector<std::string>& systemSoundNames);

    static constexpr double defaultUndoSeconds = 10;
    static constexpr long long defaultFollowUpDays = 3;
    static constexpr const char* defaultSound = "default";

    // The notifications row: the status text ("On", "Off") if any and the button's title.
    enum class Action { allowNotifications, openSettings };
    struct NotificationRow {
        std::optional<std::string> status;
        std::string button;
        Action action = Action::allowNotifications;
        bool operator==(const NotificationRow&) const = default;
    };
    static NotificationRow notificationRow(NotificationAuthorization status);
    static std::string notificationCaption(NotificationAuthorization status);

    // After the user picked `sound`: whether it is installed first (a named sound), then it is previewed.
    static bool installsBeforePreview(const std::string& sound);

    static constexpr const char* undoCaption = "The change reaches your mail server only after this time, so "
                                               "your other devices see it that much later.";
    static constexpr const char* mailtoLabel = "Open email links (mailto:) in Tolvex Mail";
    static constexpr const char* mailtoDone = "Done";
    static constexpr const char* mailtoFailed = "Could not set it: ";
};

} // namespace tolvex
