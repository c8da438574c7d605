/*
 * Fills the placeholders of reply templates and maps templates to and from table rows.
 * expandPlaceholders works out the name, the first name and the date once, then runs filled over
 * the subject and the body with the same three values, so the two agree. encode and decode share
 * four column names and have to change together.
 */
#include "store/text/mail_template.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <string_view>

namespace tolvex {
namespace {

std::string_view trimmedOfBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A non-blank character exists here, so the backward search finds one. For " Ann " first is 1
    // and the last is 3, which gives a length of 3.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view upToFirstSpace(std::string_view text) {
    // Without a space find gives npos, and substr then takes the whole text.
    return text.substr(0, text.find(' '));
}

// The recipient's name, else the first non-empty piece of the address cut at every at sign.
std::optional<std::string> nameOf(const std::optional<std::string>& recipientName,
                                  const std::optional<std::string>& recipientAddress) {
    if (recipientName) {
        const std::string_view trimmed = trimmedOfBlanks(*recipientName);
        // A name of blanks only counts as missing, so the address is tried next.
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    if (recipientAddress) {
        std::string_view rest = *recipientAddress;
        while (!rest.empty()) {
            const size_t at = rest.find('@');
            const std::string_view piece = rest.substr(0, at);
            // A leading at sign gives an empty piece, and the search goes on behind it; an address
            // without an at sign is returned whole.
            if (!piece.empty())
                return std::string(piece);
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + 1);
        }
    }
    return std::nullopt;
}

std::string longDate(Timestamp date) {
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale::getDefault()));
    if (!formatter)
        return {};
    // ICU's UDate is a count of milliseconds held as a floating-point number, hence the conversion
    // and the cast below.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

struct Placeholder {
    std::string_view token;
    // Refers to the caller's optional, which must outlive the placeholder; expandPlaceholders
    // keeps all three in local variables.
    const std::optional<std::string>& value;
};

// Replaces the placeholders in one pass over the template's own text, so that a value that itself
// looks like a placeholder (a recipient called "{date}") stays as it is. A placeholder without a value
// takes the blank before it away too.
std::string filled(const std::string& text, const std::array<Placeholder, 3>& placeholders) {
    std::string result;
    result.reserve(text.size());
    const std::string_view rest(text);
    size_t pos = 0;
    while (pos < rest.size()) {
        bool replaced = false;
        for (const Placeholder& placeholder : placeholders) {
            const std::string_view here = rest.substr(pos);
            // Looks one character ahead, so the blank is dropped before it reaches the result.
            // With no name, "Hi {name}, ok" matches at position 2, pos moves by 7 to the comma,
            // and the text becomes "Hi, ok".
            if (!placeholder.value && here.size() > placeholder.token.size() && here.front() == ' ' &&
                here.substr(1).starts_with(placeholder.token)) {
                pos += 1 + placeholder.token.size();
                replaced = true;
                break;
            }
            // Also takes a placeholder without a value that has no space before it, at the start
            // of the text or after a line break; then only the token goes.
            if (here.starts_with(placeholder.token)) {
                if (placeholder.value)
                    result += *placeholder.value;
                pos += placeholder.token.size();
                replaced = true;
                break;
            }
        }
        // Copies byte by byte, which keeps multi-byte characters whole because the tokens are
        // plain ASCII.
        if (!replaced)
            result += rest[pos++];
    }
    return result;
}

} // namespace

std::string MailTemplate::firstName(const std::string& name) {
    const std::string_view text(name);
    const size_t comma = text.find(',');
    if (comma != std::string_view::npos)
        return std::string(upToFirstSpace(trimmedOfBlanks(text.substr(comma + 1))));
    // Not trimmed here: a leading blank gives an empty first name, which expandPlaceholders treats
    // as none.
    return std::string(upToFirstSpace(text));
}

MailTemplate::Expanded MailTemplate::expandPlaceholders(const std::optional<std::string>& recipientName,
                                                        const std::optional<std::string>& recipientAddress,
                                                        Timestamp date) const {
    const std::optional<std::string> name = nameOf(recipientName, recipientAddress);
    std::optional<std::string> first;
    if (name) {
        // "Surname," leaves no given name: treat it as none rather than leave a stray blank.
        std::string given = firstName(*name);
        if (!given.empty())
            first = std::move(given);
    }
    // An empty date text still counts as a value, so "{date}" would then be replaced by nothing
    // and the blank before it would stay.
    const std::optional<std::string> dateText = longDate(date);
    const std::array<Placeholder, 3> placeholders{
        Placeholder{"{first_name}", first}, Placeholder{"{name}", name}, Placeholder{"{date}", dateText}};
    return Expanded{filled(subject, placeholders), filled(body, placeholders)};
}

void MailTemplate::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("name", name);
    columns.add("subject", subject);
    columns.add("body", body);
}

MailTemplate MailTemplate::decode(const SQLRow& row) {
    MailTemplate mailTemplate;
    mailTemplate.id = row.get<std::optional<std::int64_t>>("id");
    mailTemplate.name = row.get<std::string>("name");
    mailTemplate.subject = row.get<std::string>("subject");
    mailTemplate.body = row.get<std::string>("body");
    return mailTemplate;
}

} // namespace tolvex
