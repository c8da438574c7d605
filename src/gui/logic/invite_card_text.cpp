/*
 * Turns a calendar invitation into the texts of its card. make fills the fields from the
 * invitation's method, organizer and attendees and takes the time line from timeText, which
 * formats dates through ReaderDateText.
 */
#include "gui/logic/invite_card_text.h"

#include "gui/logic/reader_date_text.h"

#include <chrono>

namespace tolvex {
namespace {

// ReaderDateText is given Timestamps, so the clock's own precision is cut to microseconds first.
Timestamp stamp(std::chrono::system_clock::time_point moment) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(moment);
}

} // namespace

std::string InviteCardText::timeText(const CalendarInvite& invite) {
    if (!invite.start) {
        return "Time not given";
    }
    const Timestamp start = stamp(*invite.start);
    // An all-day event shows its start day only, even when an end is given.
    if (invite.allDay) {
        return ReaderDateText::completeDate(start) + " · all day";
    }
    std::string text = ReaderDateText::completeDateTime(start);
    if (invite.end) {
        const Timestamp end = stamp(*invite.end);
        text += " to ";
        // An end on the start's day adds just its time; a later day needs its date as well.
        text += ReaderDateText::sameDay(start, end) ? ReaderDateText::shortTime(end)
                                                    : ReaderDateText::abbreviatedDateTime(end);
    }
    return text;
}

InviteCardText InviteCardText::make(const CalendarInvite& invite,
                                    std::optional<CalendarInvite::Answer> given) {
    InviteCardText text;
    const bool cancelled = invite.method == "CANCEL";
    text.symbol = cancelled ? "calendar.badge.minus" : "calendar";
    text.title = cancelled ? "Cancelled: " + invite.summary : invite.summary;
    text.time = timeText(invite);
    text.location = invite.location;
    if (invite.organizer) {
        const MailAddress& organizer = *invite.organizer;
        std::string line =
            "From " + (organizer.name && !organizer.name->empty() ? *organizer.name : organizer.address);
        // The count appears from two attendees up; a lone attendee adds nothing.
        if (invite.attendees.size() >= 2) {
            line += " · " + std::to_string(invite.attendees.size()) + " invited";
        }
        text.organizerLine = line;
    }
    // A cancellation is never answerable, and an answer passed in for such an invitation is
    // dropped below.
    text.answerable = invite.method == "REQUEST" && invite.organizer.has_value();
    if (text.answerable && given) {
        text.answered = std::string(label(*given));
    }
    return text;
}

} // namespace tolvex
