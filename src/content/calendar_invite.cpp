/*
 * Turns the calendar part of a received message into a CalendarInvite. findInMessage offers
 * candidate parts to parse, which decodes the bytes, unfolds them into logical lines, splits each
 * into name, parameters and value, and gathers the first event's properties before interpreting
 * them. Dates then go through parseDate and instantOf, people through parseAddress, and free text
 * through unescapeText. Whole lines are kept beside the interpreted values because replies quote
 * them, and zoneFreeLine rewrites those that carry a time zone. No state is shared between calls.
 */
#include "content/calendar_invite.h"

#include "content/message_part_reader.h"
#include "content/text_replacement.h"
#include "platform/ascii_text.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>

namespace tolvex {

namespace {

constexpr std::string_view kBlanks = " \t";

// The root locale makes the result independent of the system's language: under Turkish rules "uid"
// would become "UİD" and no longer match the names looked up below.
std::string uppercased(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

// Decodes as UTF-8 with U+FFFD for every invalid sequence.
std::string validUTF8(std::span<const std::uint8_t> bytes) {
    std::string result;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size())))
        .toUTF8String(result);
    return result;
}

// Unfolded logical lines: a non-empty line beginning with a blank or tab continues the previous one.
std::vector<std::string> logicalLines(std::string text) {
    text = replaceAll(text, "\r\n", "\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto lf = text.find('\n', start);
        std::string_view line =
            std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            // Only the one folding character is removed; further blanks belong to the value, so
            // "SUMMARY:Team" continued by two blanks and "lunch" gives "SUMMARY:Team lunch".
            lines.back() += line.substr(1);
        } else {
            lines.emplace_back(line);
        }
        if (lf == std::string::npos) {
            break;
        }
        start = lf + 1;
    }
    return lines;
}

struct ContentLine {
    std::string name;
    std::string parameters;
    std::string value;
};

// Splits at the first colon outside double quotes, since a quoted parameter may hold one:
// LOCATION;ALTREP="cid:map":Room 4 has the value "Room 4". Without such a colon, as after an
// unclosed quote, there is no result and parse skips the line.
std::optional<ContentLine> splitContentLine(const std::string& line) {
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view namePart = std::string_view(line).substr(0, colon);
    ContentLine content;
    content.value = line.substr(colon + 1);
    std::size_t start = 0;
    while (start <= namePart.size()) {
        auto semicolon = namePart.find(';', start);
        if (semicolon == std::string_view::npos) {
            semicolon = namePart.size();
        }
        if (semicolon > start) {
            content.name = uppercased(namePart.substr(start, semicolon - start));
            break;
        }
        start = semicolon + 1;
    }
    if (const auto semicolon = namePart.find(';'); semicolon != std::string_view::npos) {
        content.parameters = std::string(namePart.substr(semicolon + 1));
    }
    return content;
}

struct TableEntry {
    std::string parameters;
    std::string value;
    std::string line;
};

std::optional<std::int64_t> signedInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // from_chars reads a minus but rejects a plus, so the plus is stepped over: "+7" is read from
    // the 7. text[0] exists because the check above has turned away empty text.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A time zone the database has under this identifier, or under the IANA name of this Windows name.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& identifier) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(identifier);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // For an unknown identifier ICU returns its unknown zone, which behaves like GMT, and not
    // null; without this comparison a misspelt TZID would pass as GMT.
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        return zone;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString iana;
    icu::TimeZone::getIDForWindowsID(id, nullptr, iana, status);
    // An identifier that is no Windows name leaves iana empty without a failure status, so both
    // are tested. "W. Europe Standard Time" gives "Europe/Berlin".
    if (U_FAILURE(status) || iana.isEmpty()) {
        return nullptr;
    }
    zone.reset(icu::TimeZone::createTimeZone(iana));
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        return zone;
    }
    return nullptr;
}

// The code points of the text that are numbers, each as its UTF-8 text.
std::vector<std::string> numberCharacters(std::string_view text) {
    std::vector<std::string> digits;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        const int32_t next = unicode.moveIndex32(i, 1);
        // Numbers other than ASCII digits are collected too: they hold their place in the list,
        // where field refuses them, instead of letting later digits move up into the wrong field.
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            std::string character;
            unicode.tempSubStringBetween(i, next).toUTF8String(character);
            digits.push_back(std::move(character));
        }
        i = next;
    }
    return digits;
}

// Characters [from, from + count) of the digit string as a decimal integer of ASCII digits.
std::optional<int> field(const std::vector<std::string>& digits, std::size_t from, std::size_t count) {
    if (from + count > digits.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (digits[i].size() != 1 || digits[i][0] < '0' || digits[i][0] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digits[i][0] - '0');
    }
    return value;
}

// The instant at which clocks in the zone show this date and time, with months counted from 1. The
// calendar is lenient, so excess values carry over: 30 February 2024 becomes 1 March.
std::optional<std::chrono::system_clock::time_point> instantOf(const icu::TimeZone& zone, int year, int month,
                                                               int day, int hour, int minute, int second) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // A new calendar holds the current time; clearing it keeps the present milliseconds, which set
    // does not touch, out of the result.
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, second);
    const UDate milliseconds = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    // The clock counts in nanoseconds and holds the years 1678 to 2262 only; a date outside them is
    // no date rather than a wrapped-around one.
    using Clock = std::chrono::system_clock;
    constexpr auto earliest = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::min());
    constexpr auto latest = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max());
    // The margin of one millisecond keeps the conversion to nanoseconds from overflowing: the
    // earliest time point, -9223372036854.775808 ms, floors to -9223372036855, which is already
    // out of range, while -9223372036854 fits.
    if (milliseconds < static_cast<double>(earliest.time_since_epoch().count()) + 1 ||
        milliseconds > static_cast<double>(latest.time_since_epoch().count()) - 1) {
        return std::nullopt;
    }
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(std::llround(milliseconds))));
}

} // namespace

// Returns the first candidate that parses, in the order the reader lists them; one without content
// or without a usable event does not end the search.
std::optional<CalendarInvite> CalendarInvite::findInMessage(std::span<const std::uint8_t> raw) {
    const auto isCandidate = [](const MessagePart& part) {
        const std::string type = lowercasedASCII(part.contentType);
        return type.rfind("text/calendar", 0) == 0 || type.rfind("application/ics", 0) == 0 ||
               (part.filename && lowercasedASCII(*part.filename).ends_with(".ics"));
    };
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::topLevel, isCandidate);
    if (!parts) {
        return std::nullopt;
    }
    for (const auto& part : *parts) {
        if (!isCandidate(part) || !part.content) {
            continue;
        }
        if (auto invite = parse(*part.content)) {
            return invite;
        }
    }
    return std::nullopt;
}

// The loop first gathers the event's properties and the code after it interprets them, so their
// order in the calendar does not matter. If the data ends before END:VEVENT, what was gathered is
// still used.
std::optional<CalendarInvite> CalendarInvite::parse(std::span<const std::uint8_t> calendar) {
    enum class State { outside, inside, stopped };
    State state = State::outside;
    int depth = 0;
    std::string method = "REQUEST";
    std::vector<MailAddress> attendees;
    std::map<std::string, TableEntry> table;

    for (const std::string& line : logicalLines(validUTF8(calendar))) {
        if (state == State::stopped) {
            break;
        }
        const auto content = splitContentLine(line);
        if (!content) {
            continue;
        }
        const bool begin = content->name == "BEGIN";
        const bool end = content->name == "END";
        const bool vevent = (begin || end) && uppercased(content->value) == "VEVENT";
        if (state == State::outside) {
            if (begin && vevent) {
                state = State::inside;
                depth = 0;
            } else if (end && vevent) {
                state = State::stopped;
            } else if (content->name == "METHOD") {
                // METHOD is read only ahead of the event, and the last one there wins.
                method = uppercased(trimmedASCII(content->value, kBlanks));
            }
            continue;
        }
        // Components nested in the event, such as VALARM, have properties of their own, which are
        // skipped so that an alarm's SUMMARY or ATTENDEE is not taken for the event's. BEGIN and
        // END must be tested before the depth, or it would never return to 0.
        if (begin) {
            ++depth;
        } else if (end && depth > 0) {
            --depth;
        } else if (depth > 0) {
            continue;
        } else if (end) {
            if (vevent) {
                state = State::stopped;
            }
        } else if (content->name == "ATTENDEE") {
            // ATTENDEE may occur many times, so it goes into a list and not the table; entries
            // parseAddress cannot read are left out.
            if (auto attendee = parseAddress(content->value, content->parameters)) {
                attendees.push_back(std::move(*attendee));
            }
        } else {
            // try_emplace keeps the first occurrence, so a repeated property does not replace it.
            table.try_emplace(content->name, TableEntry{content->parameters, content->value, line});
        }
    }

    const auto entry = [&table](const char* name) -> const TableEntry* {
        const auto found = table.find(name);
        return found == table.end() ? nullptr : &found->second;
    };
    const TableEntry* uid = entry("UID");
    if (uid == nullptr || uid->value.empty()) {
        return std::nullopt;
    }

    CalendarInvite invite;
    invite.method = method;
    invite.uid = uid->value;
    if (const TableEntry* start = entry("DTSTART")) {
        // An unreadable date leaves start empty and allDay false, but the line is kept either way,
        // so a reply can still carry it.
        if (const auto date = parseDate(start->value, start->parameters)) {
            invite.start = date->instant;
            invite.allDay = date->dateOnly;
        }
        invite.startLine = start->line;
    }
    if (const TableEntry* end = entry("DTEND")) {
        if (const auto date = parseDate(end->value, end->parameters)) {
            invite.end = date->instant;
        }
        invite.endLine = end->line;
    }
    if (const TableEntry* sequence = entry("SEQUENCE")) {
        invite.sequence = signedInteger(sequence->value).value_or(0);
    }
    const TableEntry* summary = entry("SUMMARY");
    // The default title is for a missing SUMMARY; one that is present but empty gives an empty
    // summary.
    invite.summary = unescapeText(summary ? summary->value : "(no title)");
    if (const TableEntry* location = entry("LOCATION")) {
        std::string text = unescapeText(location->value);
        if (!text.empty()) {
            invite.location = std::move(text);
        }
    }
    if (const TableEntry* organizer = entry("ORGANIZER")) {
        // organizer stays empty when parseAddress finds no mail address in the line, and
        // replyMessage then returns nothing.
        invite.organizer = parseAddress(organizer->value, organizer->parameters);
        invite.organizerLine = organizer->line;
    }
    if (const TableEntry* recurrence = entry("RECURRENCE-ID")) {
        invite.recurrenceLine = recurrence->line;
    }
    invite.attendees = std::move(attendees);
    invite.data.assign(calendar.begin(), calendar.end());
    return invite;
}

// Only a line with a TZID that reads as a time is rewritten, and it loses its parameters.
// DTSTART;TZID=Europe/Berlin:20240305T143000 becomes DTSTART:20240305T133000Z, as Berlin is one
// hour ahead of UTC that day.
std::string CalendarInvite::zoneFreeLine(const std::string& line) {
    const std::optional<ContentLine> content = splitContentLine(line);
    if (!content) {
        return line;
    }
    bool zoned = false;
    for (const std::string& parameter : splitParameters(content->parameters)) {
        zoned = zoned || uppercased(parameter).rfind("TZID=", 0) == 0;
    }
    const std::optional<ParsedDate> date =
        zoned ? parseDate(content->value, content->parameters) : std::nullopt;
    if (!date || date->dateOnly) {
        return line;
    }
    return content->name + ":" + utcText(date->instant);
}

// Reads digits by position and ignores what stands between them, so "2024-03-05T14:30" and
// "20240305T1430" are the same time. The year takes the first four digits; month, day, hour,
// minute and second take two each.
std::optional<CalendarInvite::ParsedDate> CalendarInvite::parseDate(std::string_view value,
                                                                    std::string_view parameters) {
    const std::string_view text = trimmedASCII(value, kBlanks);

    // The host's zone applies unless a TZID or a Z says otherwise. detectHostTimeZone asks the
    // system anew, whereas ICU's default zone is remembered from earlier.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    for (const std::string& parameter : splitParameters(parameters)) {
        if (!startsWithIgnoringASCIICase(parameter, "TZID=")) {
            continue;
        }
        // An unknown TZID leaves the zone found so far, at first the host's; of several known ones
        // the last is used.
        if (auto named = zoneNamed(std::string(trimmedASCII(std::string_view(parameter).substr(5), "\"")))) {
            zone = std::move(named);
        }
    }

    const std::vector<std::string> digits = numberCharacters(text);
    const auto year = field(digits, 0, 4);
    const auto month = field(digits, 4, 2);
    const auto day = field(digits, 6, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }

    const std::string upper = uppercased(text);
    if (upper.find('T') == std::string::npos) {
        // Dates are local days: a TZID does not move them.
        std::unique_ptr<icu::TimeZone> current(icu::TimeZone::detectHostTimeZone());
        const auto midnight = instantOf(*current, *year, *month, *day, 0, 0, 0);
        if (!midnight) {
            return std::nullopt;
        }
        return ParsedDate{*midnight, true};
    }
    // Z outranks a TZID, so this must come after the parameters have been read.
    if (upper.ends_with('Z')) {
        zone.reset(icu::TimeZone::getGMT()->clone());
    }
    const auto hour = field(digits, 8, 2);
    const auto minute = field(digits, 10, 2);
    if (!hour || !minute) {
        return std::nullopt;
    }
    // Missing or unreadable seconds count as 0, whereas a missing hour or minute makes the whole
    // value unreadable.
    const int second = field(digits, 12, 2).value_or(0);
    const auto instant = instantOf(*zone, *year, *month, *day, *hour, *minute, second);
    if (!instant) {
        return std::nullopt;
    }
    return ParsedDate{*instant, false};
}

// A quoted value may contain semicolons: CN="Lee; Ann";ROLE=CHAIR gives two pieces. The quotes
// stay in the pieces for callers to trim, and two semicolons in a row give an empty piece.
std::vector<std::string> CalendarInvite::splitParameters(std::string_view parameters) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ';' && !quoted) {
            pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::optional<MailAddress> CalendarInvite::parseAddress(std::string_view value, std::string_view parameters) {
    if (!startsWithIgnoringASCIICase(value, "mailto:")) {
        return std::nullopt;
    }
    const std::string_view address = trimmedASCII(value.substr(7), kBlanks);
    if (address.find('@') == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    for (const std::string& parameter : splitParameters(parameters)) {
        if (startsWithIgnoringASCIICase(parameter, "CN=")) {
            name = std::string(trimmedASCII(std::string_view(parameter).substr(3), "\""));
        }
    }
    // An empty last CN counts as no name, even when an earlier one had text.
    if (name && name->empty()) {
        name.reset();
    }
    return MailAddress::make(std::move(name), std::string(address));
}

std::string CalendarInvite::unescapeText(std::string_view text) {
    std::string result(text);
    result = replaceAll(result, "\\n", "\n");
    result = replaceAll(result, "\\N", "\n");
    result = replaceAll(result, "\\,", ",");
    result = replaceAll(result, "\\;", ";");
    result = replaceAll(result, "\\\\", "\\");
    return result;
}

// This text is written into the PARTSTAT parameter of replies and is what fromRaw compares with,
// so a change here alters both. Leaving out a default case lets the compiler warn about an answer
// that has no text.
std::string_view toRaw(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted:
        return "ACCEPTED";
    case CalendarInvite::Answer::tentative:
        return "TENTATIVE";
    case CalendarInvite::Answer::declined:
        return "DECLINED";
    }
    return {};
}

std::string_view buttonTitle(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted:
        return "Accept";
    case CalendarInvite::Answer::tentative:
        return "Maybe";
    case CalendarInvite::Answer::declined:
        return "Decline";
    }
    return {};
}

// replyMessage puts these in the subject and, in lower case, after "has" in the body, so each must
// read well in both places.
std::string_view label(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted:
        return "Accepted";
    case CalendarInvite::Answer::tentative:
        return "Tentatively accepted";
    case CalendarInvite::Answer::declined:
        return "Declined";
    }
    return {};
}

// Searches the results of toRaw instead of repeating the texts, so the two directions cannot
// disagree. An answer missing from allCalendarAnswers would never be found.
template <> std::optional<CalendarInvite::Answer> fromRaw<CalendarInvite::Answer>(std::string_view raw) {
    for (const auto answer : allCalendarAnswers) {
        if (toRaw(answer) == raw) {
            return answer;
        }
    }
    return std::nullopt;
}

} // namespace tolvex
