#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// One mailbox: an optional display name and the address. A plain value; the JSON payload reads and
// writes the two fields as they stand, while `make` and the parsers normalise what the user typed.
struct MailAddress {
    std::optional<std::string> name;
    std::string address;

    bool operator==(const MailAddress&) const = default;

    // An empty name becomes absent (a name of blanks is kept); the address is trimmed of white space
    // and line breaks at both ends.
    static MailAddress make(std::optional<std::string> name, std::string address);

    // "Name <address>", or the bare address when there is no name. The name is neither quoted nor escaped.
    std::string formatted() const;
    // The display forms joined with ", ".
    static std::string formatList(const std::vector<MailAddress>& addresses);

    // One typed address ("Name <a@b>", "\"Name\" <a@b>" or "a@b"). Absent when the text holds no "@",
    // or when the address holds a control character or inner white space. Control characters are
    // removed from the display name.
    static std::optional<MailAddress> parse(std::string_view text);
    // A typed list, split at ",", ";", CR and LF; pieces that do not parse are dropped.
    static std::vector<MailAddress> parseList(std::string_view text);
};

} // namespace tolvex

template <> struct std::hash<tolvex::MailAddress> {
    std::size_t operator()(const tolvex::MailAddress& value) const noexcept {
        const std::size_t seed = std::hash<std::string>{}(value.address);
        const std::size_t named = value.name ? std::hash<std::string>{}(*value.name) + 1 : 0;
        return seed ^ (named + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
