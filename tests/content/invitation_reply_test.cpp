/*
 * Checks the iCalendar text and the mail message that CalendarInvite produces as the answer to an
 * invitation. Tests parse an invitation from text, some then change single fields of it, and ask
 * it for a reply. The result is examined in two ways: as raw lines through physicalLines, where
 * the fixed indexes depend on the order in which properties are written, and through Oracle, where
 * libical parses the same text independently. A fixed stamp keeps the calendar text repeatable;
 * the message test instead brackets the stamp between two readings of the clock.
 */
#include "content/calendar_invite.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace tolvex {
namespace {

using namespace std::chrono;

// Binary mode keeps the CRLF line ends as stored. A file that cannot be opened gives an empty
// vector, not an error, so it only shows up when the parse in request() fails.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/content/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed parse is recorded with
// EXPECT_TRUE and an empty invitation is returned. The calling test then goes on and reports its
// own mismatches too.
CalendarInvite request() {
    auto invite = CalendarInvite::parse(fixture("rfc5546_request.ics"));
    EXPECT_TRUE(invite);
    return invite.value_or(CalendarInvite{});
}

// Month, day, hour, minute and second are all single digits, so the expected 20240305T070809Z also
// proves that every field is padded with a zero.
const system_clock::time_point kStamp = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};

// Splits at CRLF pairs only, so a lone CR or LF stays inside its line. "A\r\nB\r\n" gives A and B
// with no empty line at the end, and text without a final CRLF still yields its rest as the last
// line.
std::vector<std::string> physicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The reply read back by libical.
struct Oracle {
    // The component tree belongs to this pointer. It is null when libical cannot parse the text,
    // which is why the tests assert on it or on the event before reading properties.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> calendar{nullptr, icalcomponent_free};

    explicit Oracle(const std::string& text)
        : calendar(icalparser_parse_string(text.c_str()), icalcomponent_free) {}

    // The returned component is part of the tree that calendar owns, so it must not be freed and
    // is valid only while the Oracle lives.
    icalcomponent* event() const {
        return icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    }
};

TEST(InvitationReply, ParsesInTheOracleAsAReply) {
    const CalendarInvite invite = request();
    for (const auto answer : allCalendarAnswers) {
        const std::string text = invite.replyCalendar(answer, "Bea Example", "b@example.com", kStamp);
        for (const auto& line : physicalLines(text)) {
            // The size leaves out the CRLF but includes the leading space of a continuation. RFC
            // 5545 allows 75 octets, so 73 stays two below it.
            EXPECT_LE(line.size(), 73u) << line;
        }
        const Oracle oracle(text);
        ASSERT_TRUE(oracle.calendar) << text;
        EXPECT_EQ(icalcomponent_get_method(oracle.calendar.get()), ICAL_METHOD_REPLY);
        icalcomponent* event = oracle.event();
        ASSERT_NE(event, nullptr);
        EXPECT_STREQ(icalcomponent_get_uid(event), "calsrv.example.com-873970198738777@example.com");
        EXPECT_STREQ(icalcomponent_get_summary(event), "Conference");
        // A reply speaks for one person, so the single ATTENDEE must be the one who answers,
        // whomever the request lists.
        EXPECT_EQ(icalcomponent_count_properties(event, ICAL_ATTENDEE_PROPERTY), 1);
        icalproperty* attendee = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY);
        EXPECT_STREQ(icalproperty_get_attendee(attendee), "mailto:b@example.com");
        icalparameter* partstat = icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER);
        ASSERT_NE(partstat, nullptr);
        // Ties the raw value of each answer to the PARTSTAT name libical knows, so an answer added
        // with a misspelt raw value fails here.
        EXPECT_STREQ(icalparameter_enum_to_string(icalparameter_get_partstat(partstat)),
                     std::string(toRaw(answer)).c_str());
        icalparameter* cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER);
        ASSERT_NE(cn, nullptr);
        EXPECT_STREQ(icalparameter_get_cn(cn), "Bea Example");
        EXPECT_STREQ(
            icalproperty_get_organizer(icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY)),
            "mailto:a@example.com");
        const icaltimetype stamp = icalcomponent_get_dtstamp(event);
        EXPECT_EQ(std::string(icaltime_as_ical_string(stamp)), "20240305T070809Z");
    }
}

TEST(InvitationReply, WritesTheLinesExactly) {
    CalendarInvite invite = request();
    // A negative number shows that SEQUENCE is copied from the invitation as it stands, neither
    // raised nor clamped to zero.
    invite.sequence = -3;
    const std::string text =
        invite.replyCalendar(CalendarInvite::Answer::declined, std::nullopt, "b@example.com", kStamp);
    // Fixes the order of properties that the line indexes in the other tests count on. Without a
    // name the ATTENDEE line has no CN parameter at all.
    EXPECT_EQ(text, "BEGIN:VCALENDAR\r\n"
                    "PRODID:-//Tolvex Mail//EN\r\n"
                    "VERSION:2.0\r\n"
                    "METHOD:REPLY\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:calsrv.example.com-873970198738777@example.com\r\n"
                    "SEQUENCE:-3\r\n"
                    "DTSTAMP:20240305T070809Z\r\n"
                    "DTSTART:19970701T200000Z\r\n"
                    "DTEND:19970701T210000Z\r\n"
                    "ORGANIZER:mailto:a@example.com\r\n"
                    "ATTENDEE;PARTSTAT=DECLINED:mailto:b@example.com\r\n"
                    "SUMMARY:Conference\r\n"
                    "END:VEVENT\r\n"
                    "END:VCALENDAR\r\n");
}

TEST(InvitationReply, WritesZonedTimesInUTCWithTheEndAndNoTimeZones) {
    const auto invite =
        CalendarInvite::parse(bytes("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\n"
                                    "RECURRENCE-ID;TZID=Europe/Berlin:20240311T100000\r\n"
                                    "DTSTART;TZID=\"Europe/Berlin\":20240311T100000\r\n"
                                    "DTEND;TZID=America/New_York:20240311T060000\r\n"
                                    "ORGANIZER;CN=\"Org; Anne\":mailto:org@example.com\r\nSUMMARY:Weekly\r\n"
                                    "END:VEVENT\r\nEND:VCALENDAR\r\n"));
    ASSERT_TRUE(invite);
    const std::string text =
        invite->replyCalendar(CalendarInvite::Answer::accepted, std::nullopt, "me@example.org", kStamp);
    const auto lines = physicalLines(text);
    // These are the 15 lines of the exact reply above plus RECURRENCE-ID. The assertion also
    // guards the indexing that follows.
    ASSERT_EQ(lines.size(), 16u);
    // On 11 March 2024 Berlin is still on winter time, so 10:00 becomes 09:00Z, while New York has
    // been on summer time for a day, so 06:00 becomes 10:00Z. A fixed winter offset for New York
    // would give 11:00Z.
    EXPECT_EQ(lines[8], "DTSTART:20240311T090000Z");
    EXPECT_EQ(lines[9], "DTEND:20240311T100000Z");
    EXPECT_EQ(lines[10], "RECURRENCE-ID:20240311T090000Z");
    // The CN holds a semicolon, so the quotes must survive the copy; without them the name would
    // end at "Org".
    EXPECT_EQ(lines[11], "ORGANIZER;CN=\"Org; Anne\":mailto:org@example.com");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("TZID"), std::string::npos);
    }
    // A calendar reader needs nothing more to place the event.
    const Oracle oracle(text);
    ASSERT_NE(oracle.event(), nullptr);
    const icaltimetype start = icalcomponent_get_dtstart(oracle.event());
    const icaltimetype end = icalcomponent_get_dtend(oracle.event());
    EXPECT_TRUE(icaltime_is_utc(start));
    EXPECT_EQ(icaltime_as_timet(end) - icaltime_as_timet(start), 3600);

    // Dates, floating times and times already in UTC are copied as they are.
    for (const std::string line :
         {"DTSTART;VALUE=DATE:20240311", "DTSTART:20240311T100000", "DTSTART:20240311T100000Z"}) {
        EXPECT_EQ(CalendarInvite::zoneFreeLine(line), line);
    }
}

TEST(InvitationReply, EscapesSummaryAndName) {
    CalendarInvite invite = request();
    // Holds each character that iCalendar text must escape, with the line break given as a CRLF
    // pair.
    invite.summary = "a\\b;c,d\r\ne";
    const std::string text =
        invite.replyCalendar(CalendarInvite::Answer::tentative, "Jo \"JJ\" Doe", "jo@example.com", kStamp);
    const auto lines = physicalLines(text);
    // A quoted parameter value cannot contain a double quote, so the quotes around JJ are dropped,
    // not escaped.
    EXPECT_EQ(lines[11], "ATTENDEE;PARTSTAT=TENTATIVE;CN=\"Jo JJ Doe\":mailto:jo@example.com");
    // The CRLF pair becomes one \n escape, and libical accordingly reads back a single line feed
    // below.
    EXPECT_EQ(lines[12], "SUMMARY:a\\\\b\\;c\\,d\\ne");
    const Oracle oracle(text);
    ASSERT_TRUE(oracle.event());
    EXPECT_STREQ(icalcomponent_get_summary(oracle.event()), "a\\b;c,d\ne");
}

TEST(InvitationReply, FoldsAt73OctetsWithoutSplittingCharacters) {
    CalendarInvite invite = request();
    // Two-, three- and four-octet characters and a family emoji of several scalars.
    std::string summary;
    for (int i = 0; i < 12; ++i) {
        // One round is 23 octets, so twelve rounds, "end" and the "SUMMARY:" prefix make 287.
        // Three lines hold at most 73 + 72 + 72 = 217, hence the check for more than three.
        summary += "\xc3\xa9t\xe2\x82\xac\xf0\x9f\x98\x80 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 ";
    }
    summary += "end";
    invite.summary = summary;
    const std::string text =
        invite.replyCalendar(CalendarInvite::Answer::accepted, std::nullopt, "x@example.com", kStamp);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::string unfolded;
    bool continued = false;
    int summaryLines = 0;
    for (const auto& line : physicalLines(text)) {
        EXPECT_LE(line.size(), 73u) << line;
        // physicalLines splits only at pairs, so a stray CR or LF written by the folding would
        // still be in the line here.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        if (line.rfind("SUMMARY:", 0) == 0) {
            unfolded = line;
            continued = true;
            ++summaryLines;
        } else if (continued && !line.empty() && line[0] == ' ') {
            // Only the one space added by the fold is removed. When the fold falls before a space
            // of the summary, the line starts with two and the second is text.
            unfolded += line.substr(1);
            ++summaryLines;
            // The joined emoji stays whole: no continuation starts at its joiner.
            EXPECT_NE(line.substr(1, 3), "\xe2\x80\x8d");
        } else {
            continued = false;
        }
    }
    EXPECT_GT(summaryLines, 3);
    EXPECT_EQ(unfolded, "SUMMARY:" + summary);
    const Oracle oracle(text);
    ASSERT_TRUE(oracle.event());
    EXPECT_EQ(std::string(icalcomponent_get_summary(oracle.event())), summary);
}

TEST(InvitationReply, LineSteps) {
    // The literal is split because c, d and e are hex digits and would otherwise be taken into the
    // escape before them. Tab and 0x7f stay; 0x01, 0x1f and the CR go.
    EXPECT_EQ(CalendarInvite::stripControlCharacters("a\tb\x01"
                                                     "c\x1f"
                                                     "d\x7f"
                                                     "e\r"),
              "a\tbcd\x7f"
              "e");
    EXPECT_EQ(CalendarInvite::foldLine(std::string(73, 'a')), std::string(73, 'a'));
    EXPECT_EQ(CalendarInvite::foldLine(std::string(74, 'a')), std::string(73, 'a') + "\r\n a");
    // These are 74 octets, and a cut after 73 would fall inside the two-octet character, so the
    // line breaks one octet early.
    EXPECT_EQ(CalendarInvite::foldLine(std::string(72, 'a') + "\xc3\xa9"),
              std::string(72, 'a') + "\r\n \xc3\xa9");
    // The leading space counts towards the 73, so a continuation carries 72 octets: 146 split into
    // 73, 72 and 1.
    EXPECT_EQ(CalendarInvite::foldLine(std::string(73 + 72 + 1, 'b')),
              std::string(73, 'b') + "\r\n " + std::string(72, 'b') + "\r\n b");
    EXPECT_EQ(CalendarInvite::foldLine(""), "");

    CalendarInvite invite = request();
    // The time is already in UTC, so the line is copied, yet control characters are still removed
    // on the way: 0x02 goes and the tab stays.
    invite.startLine = "DTSTART;X-NOTE=\"a\tb\x02\":19970701T200000Z";
    const auto lines = physicalLines(
        invite.replyCalendar(CalendarInvite::Answer::accepted, std::nullopt, "x@example.com", kStamp));
    EXPECT_EQ(lines[8], "DTSTART;X-NOTE=\"a\tb\":19970701T200000Z");
}

TEST(InvitationReply, BuildsTheMessageToTheOrganizer) {
    const CalendarInvite invite = request();
    // replyMessage takes no stamp and reads the clock itself, so the test can only bound the
    // result from both sides.
    const auto before = system_clock::now();
    const auto message = invite.replyMessage(CalendarInvite::Answer::tentative, "Bea", "b@example.com");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->from, MailAddress::make("Bea", "b@example.com"));
    EXPECT_EQ(message->to, std::vector<MailAddress>{MailAddress::make(std::nullopt, "a@example.com")});
    EXPECT_TRUE(message->cc.empty());
    EXPECT_TRUE(message->bcc.empty());
    EXPECT_EQ(message->subject, "Tentatively accepted: Conference");
    EXPECT_EQ(message->text, "Bea has tentatively accepted the invitation \"Conference\".");
    EXPECT_EQ(message->inReplyTo, std::nullopt);
    EXPECT_TRUE(message->references.empty());
    EXPECT_TRUE(message->messageID.ends_with("@example.com>"));
    EXPECT_EQ(message->rich, std::nullopt);
    ASSERT_EQ(message->attachments.size(), 1u);
    const auto& ics = message->attachments[0];
    EXPECT_EQ(ics.filename, "reply.ics");
    EXPECT_EQ(ics.mimeType, "text/calendar; method=REPLY; charset=utf-8");
    const std::string text(ics.data.begin(), ics.data.end());
    EXPECT_NE(text.find("ATTENDEE;PARTSTAT=TENTATIVE;CN=\"Bea\":mailto:b@example.com\r\n"),
              std::string::npos);
    const Oracle oracle(text);
    ASSERT_TRUE(oracle.event());
    const icaltimetype stamp = icalcomponent_get_dtstamp(oracle.event());
    const auto stamped = system_clock::from_time_t(icaltime_as_timet(stamp));
    // DTSTAMP holds whole seconds. A call made at 10.7 s is stamped 10 s, which would lie before
    // an unrounded start.
    EXPECT_GE(stamped, floor<seconds>(before));
    EXPECT_LE(stamped, system_clock::now());

    const auto unnamed = invite.replyMessage(CalendarInvite::Answer::declined, std::nullopt, "b@example.com");
    ASSERT_TRUE(unnamed);
    // Without a name the address takes its place in the sentence, while the sender's name stays
    // unset.
    EXPECT_EQ(unnamed->text, "b@example.com has declined the invitation \"Conference\".");
    EXPECT_EQ(unnamed->subject, "Declined: Conference");
    EXPECT_EQ(unnamed->from.name, std::nullopt);
}

TEST(InvitationReply, NeedsAnOrganizer) {
    CalendarInvite invite = request();
    // With no organizer there is nobody to send the reply to, so no message is made, whichever
    // answer is given.
    invite.organizer.reset();
    for (const auto answer : allCalendarAnswers) {
        EXPECT_EQ(invite.replyMessage(answer, "Bea", "b@example.com"), std::nullopt);
    }
    // The calendar itself does not look at the organizer.
    EXPECT_FALSE(
        invite.replyCalendar(CalendarInvite::Answer::accepted, "Bea", "b@example.com", kStamp).empty());
}

} // namespace
} // namespace tolvex
