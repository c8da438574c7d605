/*
 * Turns header date text into a UTC moment in two attempts. parseForm splits the text into words
 * and reads day, month, year, clock and zone by position; if a required word is missing or out of
 * range it returns nothing, and MailDate::parse then hands the whole text to GMime. The order
 * matters because the two read some years differently.
 */
#include "content/mail_date.h"

#include "content/gmime_objects.h"
#include "platform/ascii_text.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Commas separate like blanks, so "Mon,5 Jan" still splits after the weekday. The words are never
// empty and are views into the argument, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',' ||
                                    text[at] == '\r' || text[at] == '\n'))
            ++at;
        const std::size_t begin = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != ',' &&
               text[at] != '\r' && text[at] != '\n')
            ++at;
        if (at > begin)
            found.push_back(text.substr(begin, at - begin));
    }
    return found;
}

// Takes one to four plain digits, so the value stays within 0 to 9999 and cannot overflow. Signs
// and blanks are refused.
std::optional<int> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Compares three letters without regard to case, so "Jan" and "January" both give 1. A shorter
// word matches nothing.
std::optional<unsigned> monthOf(std::string_view word) {
    static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = lowercasedASCII(word.substr(0, 3));
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (lower == names[index])
            return static_cast<unsigned>(index + 1);
    }
    return std::nullopt;
}

// The zone's offset east of UTC in minutes; an unknown zone counts as UTC (RFC 5322 reads it as -0000).
int zoneMinutes(std::string_view zone) {
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        if (const auto value = number(zone.substr(1))) {
            // Splits the four digits into hours and minutes: "+0530" reads as 530, and 5 * 60 + 30
            // gives 330; "-0800" gives -480.
            const int minutes = *value / 100 * 60 + *value % 100;
            return zone[0] == '-' ? -minutes : minutes;
        }
        return 0;
    }
    // Whole hours east of UTC. "GMT" and "UT" need no entry, since a name not found here returns
    // 0.
    static constexpr std::array<std::pair<std::string_view, int>, 8> names = {{{"edt", -4},
                                                                               {"est", -5},
                                                                               {"cdt", -5},
                                                                               {"cst", -6},
                                                                               {"mdt", -6},
                                                                               {"mst", -7},
                                                                               {"pdt", -7},
                                                                               {"pst", -8}}};
    const std::string lower = lowercasedASCII(zone);
    for (const auto& [name, hours] : names) {
        if (lower == name)
            return hours * 60;
    }
    return 0;
}

std::optional<std::chrono::sys_seconds> parseForm(std::string_view text) {
    std::vector<std::string_view> parts = words(text);
    // A first word that starts with a letter is taken as the weekday and dropped; it is not
    // compared with the date.
    if (!parts.empty() && !parts.front().empty() &&
        std::isalpha(static_cast<unsigned char>(parts.front()[0])))
        parts.erase(parts.begin());
    // Day, month, year and clock are required; the zone is optional.
    if (parts.size() < 4)
        return std::nullopt;
    const auto day = number(parts[0]);
    const auto month = monthOf(parts[1]);
    auto year = number(parts[2]);
    // A year of one digit is refused. Shorter years are then widened: "49" becomes 2049, "50"
    // becomes 1950 and "103" becomes 2003.
    if (!day || !month || !year || parts[2].size() < 2)
        return std::nullopt;
    // Two and three digits: RFC 5322's obsolete years.
    if (parts[2].size() == 2)
        *year += *year < 50 ? 2000 : 1900;
    else if (parts[2].size() == 3)
        *year += 1900;
    const std::string_view clock = parts[3];
    const auto firstColon = clock.find(':');
    if (firstColon == std::string_view::npos)
        return std::nullopt;
    const auto secondColon = clock.find(':', firstColon + 1);
    const auto hour = number(clock.substr(0, firstColon));
    const auto minute = number(clock.substr(firstColon + 1, secondColon == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : secondColon - firstColon - 1));
    // "10:30" counts as 0 seconds, but "10:30:" leaves an empty text that number refuses, so the
    // whole form fails.
    const auto second =
        secondColon == std::string_view::npos ? std::optional<int>(0) : number(clock.substr(secondColon + 1));
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // The calendar check catches what the digit checks cannot, such as day 0 or 31 Feb.
    if (!date.ok())
        return std::nullopt;
    const int zone = parts.size() > 4 ? zoneMinutes(parts[4]) : 0;
    // The offset is east of UTC and so is subtracted: 10:00 with "+0200" has a zone of 120 and
    // gives 08:00 UTC. Words after the zone, such as a comment in brackets, are ignored.
    return sys_seconds(sys_days(date)) + hours(*hour) + minutes(*minute) + seconds(*second) - minutes(zone);
}

} // namespace

std::optional<std::chrono::sys_seconds> MailDate::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // The usual form read first: the parser reads a two-digit year below 70 as 20xx, where RFC 5322
    // adds 2000 only below 50, and reads no year before 1970.
    if (const auto usual = parseForm(text))
        return usual;
    // GMime has to be initialised before its first use, and its decoder needs the NUL-terminated
    // copy made next.
    initialiseGMime();
    const std::string copy(text);
    if (GDateTime* parsed = g_mime_utils_header_decode_date(copy.c_str())) {
        // The GDateTime belongs to this function, so the seconds are read before the reference is
        // dropped.
        const auto seconds = g_date_time_to_unix(parsed);
        g_date_time_unref(parsed);
        return std::chrono::sys_seconds(std::chrono::seconds(seconds));
    }
    return std::nullopt;
}

} // namespace tolvex
