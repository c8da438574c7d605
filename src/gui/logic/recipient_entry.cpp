/*
 * Reads a recipient field in two ways. While typing, the text is split at commas only, and the
 * last piece is the one being completed or replaced. For the finished field it is split at every
 * separator, and each entry either becomes an address or is reported as unreadable. The helpers
 * pass views into the caller's text, and the public functions copy what they return.
 */
#include "gui/logic/recipient_entry.h"

#include "content/mail_address.h"

#include <optional>

namespace tolvex {
namespace {

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Returns at least one piece, even for empty text, which is what lets currentToken call back() and
// pick call pop_back() unchecked.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            found.push_back(text.substr(start));
            return found;
        }
        found.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// The entries of an address list, split where MailAddress::parseList splits.
std::vector<std::string_view> entries(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    // With <= rather than <, text ending in a separator still gives a last, empty entry, and the
    // loop ends because start then passes the size.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// The entry as one address; none for text that is not one, "Name <a@b> more" included.
std::optional<MailAddress> entryAddress(std::string_view entry) {
    // The last ">" decides: for "Name <a@b> more" the rest is " more", which is not blank, so the
    // entry is refused before parsing.
    const std::size_t close = entry.rfind('>');
    if (close != std::string_view::npos && !trimBlanks(entry.substr(close + 1)).empty()) {
        return std::nullopt;
    }
    return MailAddress::parse(entry);
}

// Counts code points, not bytes: "é" stored as two bytes counts as one, so it alone does not start
// a lookup.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        // Every byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::string RecipientEntry::currentToken(std::string_view fieldText) {
    return std::string(trimBlanks(pieces(fieldText).back()));
}

bool RecipientEntry::looksUp(std::string_view token) {
    return characterCount(token) >= 2 && token.find('>') == std::string_view::npos;
}

std::vector<std::string> RecipientEntry::excludedAddresses(std::string_view to, std::string_view cc,
                                                           std::string_view bcc,
                                                           const std::vector<std::string>& accountAddresses) {
    // The commas keep the last address of one field from running into the first of the next. Empty
    // fields only add blank entries.
    const std::string all = std::string(to) + "," + std::string(cc) + "," + std::string(bcc);
    std::vector<std::string> excluded;
    for (const MailAddress& address : MailAddress::parseList(all)) {
        excluded.push_back(address.address);
    }
    // Duplicates are kept; the list serves only to leave addresses out.
    excluded.insert(excluded.end(), accountAddresses.begin(), accountAddresses.end());
    return excluded;
}

std::vector<MailAddress> RecipientEntry::recipients(std::string_view fieldText) {
    std::vector<MailAddress> found;
    for (const std::string_view entry : entries(fieldText)) {
        // Entries that are no address are skipped without notice here; unreadable() is what
        // reports them.
        if (std::optional<MailAddress> address = entryAddress(entry)) {
            found.push_back(std::move(*address));
        }
    }
    return found;
}

std::vector<std::string> RecipientEntry::unreadable(std::string_view fieldText) {
    std::vector<std::string> found;
    for (const std::string_view entry : entries(fieldText)) {
        const std::string_view text = trimBlanks(entry);
        // Blank entries must be passed over first, or the trailing ", " that pick leaves would be
        // reported as an error.
        if (!text.empty() && !entryAddress(text)) {
            found.emplace_back(text);
        }
    }
    return found;
}

// With "a@b, bo" and a suggestion named Bob at c@d, "bo" is dropped and the result is "a@b, Bob
// <c@d>, ".
std::string RecipientEntry::pick(std::string_view fieldText, const AddressSuggestion& suggestion) {
    std::vector<std::string_view> kept = pieces(fieldText);
    kept.pop_back();
    std::string text;
    for (const std::string_view piece : kept) {
        text += std::string(trimBlanks(piece)) + ", ";
    }
    const bool named = suggestion.name && !suggestion.name->empty();
    text += named ? *suggestion.name + " <" + suggestion.address + ">" : suggestion.address;
    return text + ", ";
}

} // namespace tolvex
