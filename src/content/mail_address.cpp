/*
 * Converts between typed text and mailbox values. parseList cuts a list into pieces, parse
 * separates name and address in one piece, and each address parse accepts has gone through
 * checked. make only trims, so a value built with it can still hold an address that parse would
 * refuse.
 */
#include "content/mail_address.h"

#include "content/white_space.h"

namespace tolvex {
namespace {

// Blanks at the ends are trimmed before the test, so " a@b " passes and "a b@c" does not.
std::optional<MailAddress> checked(std::optional<std::string> name, std::string_view address) {
    const std::string_view trimmed = WhiteSpace::trim(address);
    // A control character or inner blank would let one typed address become two, or a header line.
    if (trimmed.empty() || WhiteSpace::hasControlOrSpace(trimmed)) {
        return std::nullopt;
    }
    return MailAddress{std::move(name), std::string(trimmed)};
}

} // namespace

MailAddress MailAddress::make(std::optional<std::string> name, std::string address) {
    if (name && name->empty()) {
        name.reset();
    }
    return MailAddress{std::move(name), std::string(WhiteSpace::trim(address))};
}

std::string MailAddress::formatted() const {
    if (!name) {
        return address;
    }
    return *name + " <" + address + ">";
}

std::string MailAddress::formatList(const std::vector<MailAddress>& addresses) {
    std::string result;
    for (const MailAddress& address : addresses) {
        if (!result.empty()) {
            result += ", ";
        }
        result += address.formatted();
    }
    return result;
}

std::optional<MailAddress> MailAddress::parse(std::string_view text) {
    const std::string_view trimmed = WhiteSpace::trimBlanks(text);
    // Searching from the end lets the name hold brackets itself: "A <x> <a@b>" gives the name "A
    // <x>" and the address "a@b".
    const std::size_t open = trimmed.rfind('<');
    const std::size_t close = trimmed.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        const std::string_view inner = trimmed.substr(open + 1, close - open - 1);
        // Once there are brackets only their content counts, so "a@b <c>" is refused and not read
        // as a bare address.
        if (inner.find('@') == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string cleanName = WhiteSpace::withoutControls(trimmed.substr(0, open));
        // This view points into cleanName and is copied into displayName before that string goes
        // away. A name of only quotes and blanks becomes absent.
        const std::string_view name = WhiteSpace::trimAscii(cleanName, " \"");
        std::optional<std::string> displayName;
        if (!name.empty()) {
            displayName = std::string(name);
        }
        return checked(std::move(displayName), inner);
    }
    if (trimmed.find('@') == std::string_view::npos) {
        return std::nullopt;
    }
    return checked(std::nullopt, trimmed);
}

std::vector<MailAddress> MailAddress::parseList(std::string_view text) {
    std::vector<MailAddress> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        // CR LF yields an empty piece between its two characters, which is skipped below, as are
        // doubled commas.
        std::size_t end = text.find_first_of(",;\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            if (std::optional<MailAddress> address = parse(piece)) {
                result.push_back(std::move(*address));
            }
        }
        start = end + 1;
    }
    return result;
}

} // namespace tolvex
