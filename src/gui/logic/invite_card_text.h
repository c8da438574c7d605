// What the invitation card shows of a calendar invitation: symbol, title, time line, location, organizer
// line and whether it offers answers or shows the one given. Main thread (the dates read ICU's default
// locale and zone).
#pragma once

#include "content/calendar_invite.h"

#include <optional>
#include <string>

namespace tolvex {

struct InviteCardText {
    std::string symbol;
    std::string title;
    std::string time;
    std::optional<std::string> location;
    std::optional<std::string> organizerLine;
    // A request with an organizer: the answer buttons, or the answer given.
    bool answerable = false;
    // The state text of the answer given ("Accepted", ...); none while unanswered.
    std::optional<std::string> answered;

    static InviteCardText make(const CalendarInvite& invite, std::optional<CalendarInvite::Answer> given);
    static std::string timeText(const CalendarInvite& invite);
};

} // namespace tolvex
