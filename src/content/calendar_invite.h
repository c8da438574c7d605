// A calendar invitation read from a received message, and the METHOD:REPLY answer to it. The reader is
// deliberately narrow: the first VEVENT only, no recurrence expansion, no VTIMEZONE definitions (a TZID
// is looked up in the time-zone database by identifier; replies carry zoned times in UTC) and no DURATION.
// Nothing is stored: the value is derived from the raw message each time. Pure values; every function may be
// called from any thread (they read the system's current time zone, and the replies the clock).
#pragma once

#include "content/mail_address.h"
#include "content/outgoing_message.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct CalendarInvite {
    enum class Answer { accepted, tentative, declined };

    struct ParsedDate {
        std::chrono::system_clock::time_point instant;
        bool dateOnly = false;
        bool operator==(const ParsedDate&) const = default;
    };

    // METHOD, upper-cased and trimmed; "REQUEST" when the calendar names none.
    std::string method;
    // The event's UID exactly as written; never empty.
    std::string uid;
    std::int64_t sequence = 0;
    // Unescaped SUMMARY; "(no title)" when the event has none.
    std::string summary;
    // Unescaped LOCATION; absent when missing or empty.
    std::optional<std::string> location;
    std::optional<std::chrono::system_clock::time_point> start;
    std::optional<std::chrono::system_clock::time_point> end;
    // DTSTART was a date without a time.
    bool allDay = false;
    std::optional<MailAddress> organizer;
    std::vector<MailAddress> attendees;
    // Whole unfolded content lines, copied verbatim into replies.
    std::optional<std::string> startLine;
    std::optional<std::string> endLine;
    std::optional<std::string> organizerLine;
    std::optional<std::string> recurrenceLine;
    // The calendar bytes that were parsed.
    std::vector<std::uint8_t> data;

    bool operator==(const CalendarInvite&) const = default;

    bool isRequest() const { return method == "REQUEST"; }
    bool isCancellation() const { return method == "CANCEL"; }

    // The first text/calendar or application/ics part (or part named *.ics) that reads as an
    // invitation; nothing when there is none or the message does not parse.
    static std::optional<CalendarInvite> findInMessage(std::span<const std::uint8_t> raw);
    // The first event of the calendar bytes (read as UTF-8); nothing without an event with a UID.
    static std::optional<CalendarInvite> parse(std::span<const std::uint8_t> calendar);

    // A DATE or DATE-TIME value: a date is midnight in the current zone; a time is read in UTC ("Z"),
    // in its TZID zone (IANA, or a Windows name mapped to IANA) or else in the current zone.
    static std::optional<ParsedDate> parseDate(std::string_view value, std::string_view parameters);
    // Parameters split at semicolons outside double quotes; a final empty piece is dropped.
    static std::vector<std::string> splitParameters(std::string_view parameters);
    // A "mailto:" calendar user with an "@", named by its last CN parameter.
    static std::optional<MailAddress> parseAddress(std::string_view value, std::string_view parameters);
    // \n, \N, \, \; and \\ undone, in that order.
    static std::string unescapeText(std::string_view text);

    // The reply to send to the organizer; nothing when the invitation names none. Stamped now.
    std::optional<OutgoingMessage> replyMessage(Answer answer, const std::optional<std::string>& name,
                                                const std::string& address) const;
    // The METHOD:REPLY calendar text, lines folded at 73 octets and ended by CR LF.
    std::string replyCalendar(Answer answer, const std::optional<std::string>& name,
                              const std::string& address, std::chrono::system_clock::time_point stamp) const;
    // yyyymmddThhmmssZ: the instant in UTC, as replies write times.
    static std::string utcText(std::chrono::system_clock::time_point instant);
    // A DATE-TIME line with a TZID parameter as its name and the instant in UTC, so that a receiver needs
    // no VTIMEZONE; any other line unchanged.
    static std::string zoneFreeLine(const std::string& line);
    // Every scalar below 32 except the tab removed.
    static std::string stripControlCharacters(std::string_view line);
    // Physical lines of at most 73 octets, continuations beginning with one space; a user-perceived
    // character is never split.
    static std::string foldLine(std::string_view line);
};

// Every answer in declaration order.
inline constexpr std::array<CalendarInvite::Answer, 3> allCalendarAnswers = {
    CalendarInvite::Answer::accepted, CalendarInvite::Answer::tentative, CalendarInvite::Answer::declined};

// The participation status written into replies: "ACCEPTED", "TENTATIVE", "DECLINED".
std::string_view toRaw(CalendarInvite::Answer answer);
// "Accept", "Maybe", "Decline".
std::string_view buttonTitle(CalendarInvite::Answer answer);
// "Accepted", "Tentatively accepted", "Declined".
std::string_view label(CalendarInvite::Answer answer);

// Exactly one of the three raw values (letter case counts), or nothing.
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
template <> std::optional<CalendarInvite::Answer> fromRaw<CalendarInvite::Answer>(std::string_view raw);

} // namespace tolvex
