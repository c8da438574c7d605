// The METHOD:REPLY answer to an invitation. Other programs read this calendar, so it is written line by
// line here instead of through a calendar library.
#include "content/calendar_invite.h"
#include "content/text_replacement.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tolvex {

namespace {

// The longest physical line, in octets before its CR LF (the format allows 75).
constexpr std::size_t kFoldWidth = 73;

// The root locale keeps the system's language from changing the letters of the reply's English
// sentence.
std::string lowercased(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

// Backslashes are doubled first, because the later steps add backslashes of their own: "a;b"
// becomes "a\;b", but with the order reversed it would end as "a\\;b".
std::string escapedText(std::string text) {
    text = replaceAll(text, "\\", "\\\\");
    text = replaceAll(text, ";", "\\;");
    text = replaceAll(text, ",", "\\,");
    text = replaceAll(text, "\n", "\\n");
    // The LF of a CR LF pair has already become "\n" in text, so dropping the CR leaves one line
    // break, not two.
    text = replaceAll(text, "\r", "");
    return text;
}

// Pads with a zero, so 7 gives "07"; above 99 only the last two digits remain.
std::string twoDigits(unsigned value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

} // namespace

std::string CalendarInvite::utcText(std::chrono::system_clock::time_point stamp) {
    using namespace std::chrono;
    // Rounding down instead of towards zero keeps the time of day from going negative before 1970:
    // one second before the epoch is day -1 plus 86399 seconds, 19691231T235959Z.
    const auto seconds = floor<std::chrono::seconds>(stamp);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{seconds - day};
    return std::to_string(static_cast<int>(date.year())) + twoDigits(static_cast<unsigned>(date.month())) +
           twoDigits(static_cast<unsigned>(date.day())) + "T" + twoDigits(time.hours().count()) +
           twoDigits(time.minutes().count()) + twoDigits(time.seconds().count()) + "Z";
}

// Sends one message to the organizer with the answer twice: as a sentence for people and as an
// attached calendar for programs. The address stands in the sentence when there is no name.
std::optional<OutgoingMessage> CalendarInvite::replyMessage(Answer answer,
                                                            const std::optional<std::string>& name,
                                                            const std::string& address) const {
    if (!organizer) {
        return std::nullopt;
    }
    const std::string calendar = replyCalendar(answer, name, address, std::chrono::system_clock::now());
    const std::string answerLabel(label(answer));
    const std::string text =
        (name ? *name : address) + " has " + lowercased(answerLabel) + " the invitation \"" + summary + "\".";
    // The method in the content type has to agree with the METHOD line that replyCalendar writes.
    OutgoingAttachment attachment{"reply.ics", "text/calendar; method=REPLY; charset=utf-8",
                                  std::vector<std::uint8_t>(calendar.begin(), calendar.end())};
    return OutgoingMessage::make(MailAddress::make(name, address), {*organizer}, {}, {},
                                 answerLabel + ": " + summary, text, {std::move(attachment)}, std::nullopt,
                                 {});
}

std::string CalendarInvite::replyCalendar(Answer answer, const std::optional<std::string>& name,
                                          const std::string& address,
                                          std::chrono::system_clock::time_point stamp) const {
    std::string nameParameter;
    if (name) {
        std::string bare = *name;
        // A quoted parameter value cannot contain a double quote, so they are removed; the added
        // quotes then let the name hold commas, colons and semicolons.
        bare = replaceAll(bare, "\"", "");
        nameParameter = ";CN=\"" + bare + "\"";
    }

    std::vector<std::string> lines = {
        "BEGIN:VCALENDAR",
        "PRODID:-//Tolvex Mail//EN",
        "VERSION:2.0",
        "METHOD:REPLY",
        "BEGIN:VEVENT",
        "UID:" + uid,
        "SEQUENCE:" + std::to_string(sequence),
        "DTSTAMP:" + utcText(stamp),
    };
    // Zoned times go out in UTC: the reply carries no VTIMEZONE for their TZID.
    for (const auto* copied : {&startLine, &endLine, &recurrenceLine}) {
        if (*copied) {
            lines.push_back(zoneFreeLine(**copied));
        }
    }
    if (organizerLine) {
        lines.push_back(*organizerLine);
    }
    lines.push_back("ATTENDEE;PARTSTAT=" + std::string(toRaw(answer)) + nameParameter + ":mailto:" + address);
    // parse removed the escapes from the summary, so they are put back here. The UID and the
    // copied lines still have theirs and must not be escaped again.
    lines.push_back("SUMMARY:" + escapedText(summary));
    lines.push_back("END:VEVENT");
    lines.push_back("END:VCALENDAR");

    std::string calendar;
    for (const std::string& line : lines) {
        // Stripping comes before folding, because it would remove the line breaks that folding
        // inserts. It also means a line break inside a name or address cannot start a content line
        // of its own.
        calendar += foldLine(stripControlCharacters(line));
        calendar += "\r\n";
    }
    return calendar;
}

// The cast matters where char is signed: the bytes of non-ASCII characters would be negative there
// and be dropped.
std::string CalendarInvite::stripControlCharacters(std::string_view line) {
    std::string result;
    result.reserve(line.size());
    for (const char c : line) {
        // In UTF-8 every byte below 32 is a whole scalar.
        if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
            result += c;
        }
    }
    return result;
}

// Counts UTF-8 octets but breaks only between the characters ICU finds. 100 ASCII letters become a
// line of 73 and a continuation of one space and 27 letters. A single character longer than the
// limit makes an overlong line.
std::string CalendarInvite::foldLine(std::string_view line) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without a break iterator the line goes out whole: too long, but with its content intact.
        return std::string(line);
    }
    characters->setText(text);

    std::string folded;
    std::size_t count = 0;
    bool holdsCharacter = false;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        std::string character;
        text.tempSubStringBetween(start, end).toUTF8String(character);
        // A physical line gets at least one character, so a giant cluster never leaves an empty line.
        if (count + character.size() > kFoldWidth && holdsCharacter) {
            folded += "\r\n ";
            // The leading space counts towards the width, leaving 72 octets for text.
            count = 1;
        }
        folded += character;
        count += character.size();
        holdsCharacter = true;
    }
    return folded;
}

} // namespace tolvex
