/*
 * Checks how an invitation is read from iCalendar bytes, first through CalendarInvite::parse and
 * its helpers for dates, parameters, addresses and text, then through findInMessage, which looks
 * for a usable calendar among the parts of a mail. Small calendars are built in place by event and
 * bytes, larger ones come from fixtures. Expected times are written in UTC by utc, so they do not
 * move with the local zone. Values without a usable zone do depend on it, which is why the process
 * zone is set before any test runs.
 */
#include "content/calendar_invite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tolvex {
namespace {

using namespace std::chrono;

// Every case here reads local times in Tokyo (no daylight saving), whatever the machine's zone.
const bool tokyo = [] {
    // The final 1 replaces a TZ that is already set. The change is made while the variable is
    // initialized, ahead of the tests, and tzset makes the C library take it up.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    return true;
}();

std::vector<std::uint8_t> fixture(const std::string& name) {
    // A fixture that cannot be opened gives no bytes, which parse refuses, so the test then stops
    // at its ASSERT_TRUE.
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/content/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A calendar of one event around the given event lines, CR LF ended.
std::vector<std::uint8_t> event(const std::string& lines, const std::string& before = "") {
    // Nothing is added between the pieces, so each line passed in has to bring its own CR LF;
    // without it the last one would run into END:VEVENT.
    std::string text =
        "BEGIN:VCALENDAR\r\n" + before + "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return bytes(text);
}

system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    // sys_days counts from the epoch in UTC, so the result is the same instant in any local zone.
    return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(CalendarInviteParse, ReadsTheRfc5546Request) {
    const auto invite = CalendarInvite::parse(fixture("rfc5546_request.ics"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->method, "REQUEST");
    EXPECT_TRUE(invite->isRequest());
    EXPECT_FALSE(invite->isCancellation());
    EXPECT_EQ(invite->uid, "calsrv.example.com-873970198738777@example.com");
    EXPECT_EQ(invite->summary, "Conference");
    EXPECT_EQ(invite->start, utc(1997, 7, 1, 20));
    EXPECT_EQ(invite->end, utc(1997, 7, 1, 21));
    EXPECT_FALSE(invite->allDay);
    EXPECT_EQ(invite->organizer, MailAddress::make(std::nullopt, "a@example.com"));
    // Next to the parsed values the invitation keeps these content lines whole, name and
    // parameters included.
    EXPECT_EQ(invite->organizerLine, "ORGANIZER:mailto:a@example.com");
    EXPECT_EQ(invite->startLine, "DTSTART:19970701T200000Z");
    EXPECT_EQ(invite->recurrenceLine, std::nullopt);
    // The room is not a mailto: value.
    ASSERT_EQ(invite->attendees.size(), 5u);
    EXPECT_EQ(invite->attendees[4].address, "e@example.com");
    // The calendar is also kept byte for byte as it came in.
    EXPECT_EQ(invite->data, fixture("rfc5546_request.ics"));
}

TEST(CalendarInviteParse, FollowsTheComponentStates) {
    // Most properties here are decoys in the wrong place. The method belongs to the calendar, so
    // the one inside the event does not count; the time zone's UID, everything in the alarm and
    // everything after the first END:VEVENT must not reach the invitation. After END:VALARM the
    // event goes on, which is how the room is still found.
    const auto invite = CalendarInvite::parse(bytes("BEGIN:VCALENDAR\r\n"
                                                    "METHOD: cancel \r\n"
                                                    "BEGIN:VTIMEZONE\r\nUID:zone-uid\r\nEND:VTIMEZONE\r\n"
                                                    "BEGIN:VEVENT\r\n"
                                                    "METHOD:PUBLISH\r\n"
                                                    "UID:u-1\r\n"
                                                    "SUMMARY:First\r\n"
                                                    "BEGIN:VALARM\r\n"
                                                    "ATTENDEE:mailto:alarm@example.com\r\n"
                                                    "DESCRIPTION:alarm\r\n"
                                                    "LOCATION:In the alarm\r\n"
                                                    "END:VALARM\r\n"
                                                    "LOCATION:Room 4\\, east\r\n"
                                                    "SUMMARY:Second\r\n"
                                                    "ATTENDEE;CN=\"Doe: Jane\":mailto:jane@example.com\r\n"
                                                    "END:VEVENT\r\n"
                                                    "ATTENDEE:mailto:after@example.com\r\n"
                                                    "BEGIN:VEVENT\r\nUID:u-2\r\nEND:VEVENT\r\n"
                                                    "END:VCALENDAR\r\n"));
    ASSERT_TRUE(invite);
    // The value is trimmed and put in capitals, from " cancel " to "CANCEL", before it is
    // compared.
    EXPECT_EQ(invite->method, "CANCEL");
    EXPECT_TRUE(invite->isCancellation());
    EXPECT_EQ(invite->uid, "u-1");
    // The first SUMMARY wins; a later one does not replace it.
    EXPECT_EQ(invite->summary, "First");
    EXPECT_EQ(invite->location, "Room 4, east");
    ASSERT_EQ(invite->attendees.size(), 1u);
    // The colon inside the quotes does not end the parameters; splitting at the first colon would
    // cut the name to "Doe".
    EXPECT_EQ(invite->attendees[0], MailAddress::make("Doe: Jane", "jane@example.com"));
}

TEST(CalendarInviteParse, DefaultsAndRefusals) {
    // Without a UID there is no invitation, however complete the event is otherwise; an empty UID
    // counts as none.
    EXPECT_FALSE(CalendarInvite::parse(event("SUMMARY:Lunch\r\nDTSTART:20240101T120000Z\r\n"
                                             "ORGANIZER:mailto:o@example.com\r\n")));
    EXPECT_FALSE(CalendarInvite::parse(event("UID:\r\nSUMMARY:Lunch\r\n")));
    EXPECT_FALSE(CalendarInvite::parse(bytes("")));
    EXPECT_FALSE(CalendarInvite::parse(bytes("not a calendar at all")));

    const auto bare = CalendarInvite::parse(event("UID:x\r\nSEQUENCE: 3\r\nLOCATION:\r\n"
                                                  "ORGANIZER:http://o.example.com\r\n"));
    ASSERT_TRUE(bare);
    // A calendar without a METHOD is taken as a request.
    EXPECT_EQ(bare->method, "REQUEST");
    EXPECT_EQ(bare->summary, "(no title)");
    // The blank before the 3 makes the number unreadable, and an unreadable sequence is 0, not an
    // error.
    EXPECT_EQ(bare->sequence, 0);
    EXPECT_EQ(bare->location, std::nullopt);
    EXPECT_EQ(bare->organizer, std::nullopt);
    // The line is kept although its value is no mail address, so a caller cannot conclude from
    // organizerLine that organizer is set.
    EXPECT_TRUE(bare->organizerLine);
    EXPECT_EQ(bare->start, std::nullopt);
    EXPECT_FALSE(bare->allDay);

    const auto empty = CalendarInvite::parse(event("UID:x\r\nSUMMARY:\r\nSEQUENCE:+7\r\n"
                                                   "ORGANIZER;CN=Boss:MAILTO:boss@example.com\r\n"));
    ASSERT_TRUE(empty);
    // An empty title that is present stays empty; the placeholder stands in for a missing SUMMARY
    // only. An empty LOCATION, by contrast, counts as none.
    EXPECT_EQ(empty->summary, "");
    EXPECT_EQ(empty->sequence, 7);
    EXPECT_EQ(empty->organizer, MailAddress::make("Boss", "boss@example.com"));

    // The whole value must be a number that fits in 64 bits: "12x" gives 0, not 12, and the twenty
    // nines give 0 rather than the largest value.
    const struct {
        const char* line;
        std::int64_t expected;
    } sequences[] = {{"SEQUENCE:-2", -2},
                     {"SEQUENCE:12x", 0},
                     {"SEQUENCE:99999999999999999999", 0},
                     {"SEQUENCE:", 0},
                     {"SEQUENCE:+", 0}};
    for (const auto& s : sequences) {
        const auto invite = CalendarInvite::parse(event(std::string("UID:x\r\n") + s.line + "\r\n"));
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->sequence, s.expected) << s.line;
    }
}

TEST(CalendarInviteParse, UnfoldsLines) {
    const auto invite = CalendarInvite::parse(event("UID:long-\r\n id\r\n"
                                                    "SUMMARY:Tab\r\n\t joined\r\n"
                                                    "DESCRIPTION:lone\rcr\r\n"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->uid, "long-id");
    // Only the first white-space character of a continuation goes.
    EXPECT_EQ(invite->summary, "Tab joined");

    const auto lfOnly = CalendarInvite::parse(bytes("BEGIN:VEVENT\nUID:lf\n  only\nEND:VEVENT\n"));
    ASSERT_TRUE(lfOnly);
    EXPECT_EQ(lfOnly->uid, "lf only");

    // Invalid UTF-8 becomes replacement characters.
    const auto damaged = CalendarInvite::parse(bytes("BEGIN:VEVENT\r\nUID:a\xff"
                                                     "b\r\nSUMMARY:x\xc3\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(damaged);
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(damaged->uid, "a\xef\xbf\xbd"
                            "b");
    // The first byte of a two-byte letter is cut off by the line end. It becomes one replacement
    // character and does not swallow the line break, so END:VEVENT is still seen.
    EXPECT_EQ(damaged->summary, "x\xef\xbf\xbd");
}

TEST(CalendarInviteParse, ReadsDatesInTheirZones) {
    // Local times become UTC by the offset in force on that day: 09:00 in Berlin is 08:00 in
    // January but 07:00 in July, and in New York 14:00 in January. With no usable zone Tokyo
    // applies, nine hours ahead, giving 00:00. A trailing Z outranks any TZID. Seconds may be
    // missing, minutes may not, and digits after the seconds are ignored. Midnight of 15 January
    // in Tokyo is 15:00 UTC on the 14th; month 13 of 2024 becomes January 2025. Digits outside
    // ASCII are refused.
    const struct {
        const char* value;
        const char* parameters;
        std::optional<CalendarInvite::ParsedDate> expected;
    } cases[] = {
        {"20240115T090000Z", "", CalendarInvite::ParsedDate{utc(2024, 1, 15, 9), false}},
        {"2024-01-15T09:00:00Z", "", CalendarInvite::ParsedDate{utc(2024, 1, 15, 9), false}},
        {"20240115T090000", "TZID=Europe/Berlin", CalendarInvite::ParsedDate{utc(2024, 1, 15, 8), false}},
        {"20240715T090000", "TZID=\"Europe/Berlin\"", CalendarInvite::ParsedDate{utc(2024, 7, 15, 7), false}},
        {"20240115T090000", "X-A=\"x;y\";tzid=America/New_York",
         CalendarInvite::ParsedDate{utc(2024, 1, 15, 14), false}},
        // A Windows name, as Exchange writes it.
        {"20240115T090000", "TZID=W. Europe Standard Time",
         CalendarInvite::ParsedDate{utc(2024, 1, 15, 8), false}},
        {"20240115T090000", "TZID=\"Eastern Standard Time\"",
         CalendarInvite::ParsedDate{utc(2024, 1, 15, 14), false}},
        // Unknown zones fall back to the current one; a later TZID replaces an earlier one.
        {"20240115T090000", "TZID=Mars/Olympus", CalendarInvite::ParsedDate{utc(2024, 1, 15, 0), false}},
        {"20240115T090000", "TZID=Europe/Berlin;TZID=America/New_York",
         CalendarInvite::ParsedDate{utc(2024, 1, 15, 14), false}},
        {"20240115T090000", "", CalendarInvite::ParsedDate{utc(2024, 1, 15, 0), false}},
        {"20240115T090000Z", "TZID=Europe/Berlin", CalendarInvite::ParsedDate{utc(2024, 1, 15, 9), false}},
        {" 20240115t0930z\t", "", CalendarInvite::ParsedDate{utc(2024, 1, 15, 9, 30), false}},
        {"20240115T093045123Z", "", CalendarInvite::ParsedDate{utc(2024, 1, 15, 9, 30, 45), false}},
        {"20240115T09Z", "", std::nullopt},
        // Dates are midnight in the current zone, TZID or not.
        {"20240115", "VALUE=DATE", CalendarInvite::ParsedDate{utc(2024, 1, 14, 15), true}},
        {"20240115", "", CalendarInvite::ParsedDate{utc(2024, 1, 14, 15), true}},
        {"20240115", "VALUE=DATE;TZID=Europe/Berlin", CalendarInvite::ParsedDate{utc(2024, 1, 14, 15), true}},
        // The calendar's arithmetic carries over out-of-range fields.
        {"20241301", "", CalendarInvite::ParsedDate{utc(2024, 12, 31, 15), true}},
        {"2024011", "", std::nullopt},
        {"", "", std::nullopt},
        {"2024\xd9\xa1\xd9\xa2"
         "15T090000Z",
         "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both sides are optional, so a refused value passes only where the row expects none.
        EXPECT_EQ(CalendarInvite::parseDate(c.value, c.parameters), c.expected)
            << c.value << " " << c.parameters;
    }
}

TEST(CalendarInviteParse, SetsAllDayFromDtstartOnly) {
    const auto allDay = CalendarInvite::parse(event("UID:x\r\nDTSTART;VALUE=DATE:20240301\r\n"
                                                    "DTEND;VALUE=DATE:20240302\r\n"));
    ASSERT_TRUE(allDay);
    EXPECT_TRUE(allDay->allDay);
    // Midnight of 1 March in Tokyo is 15:00 UTC the day before, which is 29 February in this leap
    // year.
    EXPECT_EQ(allDay->start, utc(2024, 2, 29, 15));
    EXPECT_EQ(allDay->end, utc(2024, 3, 1, 15));

    const auto timed = CalendarInvite::parse(event("UID:x\r\nDTSTART;TZID=Europe/Berlin:20240301T100000\r\n"
                                                   "DTEND:20240302\r\nRECURRENCE-ID:20240301T090000Z\r\n"));
    ASSERT_TRUE(timed);
    // DTEND is a bare date here, yet the event stays timed because its start has a time.
    EXPECT_FALSE(timed->allDay);
    EXPECT_EQ(timed->start, utc(2024, 3, 1, 9));
    // The zone is still needed to understand the local time, so the kept line holds the parameter
    // and the value as written, not the converted instant.
    EXPECT_EQ(timed->startLine, "DTSTART;TZID=Europe/Berlin:20240301T100000");
    EXPECT_EQ(timed->recurrenceLine, "RECURRENCE-ID:20240301T090000Z");
}

TEST(CalendarInviteText, SplitsParametersAndAddresses) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(CalendarInvite::splitParameters(""), Pieces{});
    // An empty piece in the middle is kept, the one after the last semicolon is not. Quotes
    // protect a semicolon and stay in the piece, so whoever reads the value has to remove them.
    EXPECT_EQ(CalendarInvite::splitParameters("A=1;;B=\"x;y\";"), (Pieces{"A=1", "", "B=\"x;y\""}));

    // The scheme is required but may be in any case, blanks around the address go, and an address
    // without @ is refused. Of two CN parameters the later one counts, and an empty one means no
    // name. The backslash in "Jane\, Doe" stays, since the escapes of text values are not undone
    // in parameters.
    const struct {
        const char* value;
        const char* parameters;
        std::optional<MailAddress> expected;
    } cases[] = {
        {"mailto:a@example.com", "", MailAddress::make(std::nullopt, "a@example.com")},
        {"MAILTO: \ta@example.com ", "cn=First;CN=\"Last, One\"",
         MailAddress::make("Last, One", "a@example.com")},
        {"mailto:a@example.com", "CN=\"\"", MailAddress::make(std::nullopt, "a@example.com")},
        {"mailto:a@example.com", "CN=Jane\\, Doe", MailAddress::make("Jane\\, Doe", "a@example.com")},
        {"mailto:nobody", "CN=X", std::nullopt},
        {"sip:a@example.com", "", std::nullopt},
        {"a@example.com", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarInvite::parseAddress(c.value, c.parameters), c.expected) << c.value;
    }

    EXPECT_EQ(CalendarInvite::unescapeText("a\\nb\\Nc\\,d\\;e\\\\f"), "a\nb\nc,d;e\\f");
    // Sequential: an escaped backslash before n becomes a backslash and a line feed.
    EXPECT_EQ(CalendarInvite::unescapeText("\\\\n"), "\\\n");
}

TEST(CalendarInviteFind, TriesEveryCalendarPart) {
    const auto invite = CalendarInvite::findInMessage(fixture("invitation_parts.eml"));
    ASSERT_TRUE(invite);
    // The first calendar part has no UID; the octet-stream part named .ICS is the one.
    EXPECT_EQ(invite->uid, "second-part@example.com");
    EXPECT_EQ(invite->method, "REQUEST");
    EXPECT_EQ(invite->summary, "Planning , review");
    // The data kept is that of the matching part alone with its transfer encoding undone, not the
    // whole mail.
    EXPECT_EQ(std::string(invite->data.begin(), invite->data.begin() + 15), "BEGIN:VCALENDAR");

    EXPECT_FALSE(CalendarInvite::findInMessage(bytes("")));
    EXPECT_FALSE(
        CalendarInvite::findInMessage(bytes("From: a@example.com\r\nSubject: hi\r\n\r\nNo calendar.\r\n")));

    // The calendar may be the entire body instead of one part among several, and an event is read
    // even without a VCALENDAR around it.
    const auto single = CalendarInvite::findInMessage(bytes("From: a@example.com\r\n"
                                                            "Content-Type: application/ics\r\n\r\n"
                                                            "BEGIN:VEVENT\r\nUID:only\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->uid, "only");
}

TEST(CalendarInviteAnswer, RawValuesAndTitles) {
    // The raw value is the exchange form and has to survive the way there and back through
    // fromRaw; the other two are wording for the screen and differ from each other, as in "Maybe"
    // and "Tentatively accepted".
    const struct {
        CalendarInvite::Answer answer;
        const char* raw;
        const char* button;
        const char* label;
    } cases[] = {{CalendarInvite::Answer::accepted, "ACCEPTED", "Accept", "Accepted"},
                 {CalendarInvite::Answer::tentative, "TENTATIVE", "Maybe", "Tentatively accepted"},
                 {CalendarInvite::Answer::declined, "DECLINED", "Decline", "Declined"}};
    for (const auto& c : cases) {
        EXPECT_EQ(toRaw(c.answer), c.raw);
        EXPECT_EQ(buttonTitle(c.answer), c.button);
        EXPECT_EQ(label(c.answer), c.label);
        EXPECT_EQ(fromRaw<CalendarInvite::Answer>(c.raw), c.answer);
    }
    // Raw values match by exact case, and a participation status that is no answer, such as
    // NEEDS-ACTION, gives nothing.
    EXPECT_EQ(fromRaw<CalendarInvite::Answer>("accepted"), std::nullopt);
    EXPECT_EQ(fromRaw<CalendarInvite::Answer>("NEEDS-ACTION"), std::nullopt);
}

} // namespace
} // namespace tolvex
