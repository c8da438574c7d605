// The date of a message header ("Date:" or an IMAP envelope's date) as a moment.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tolvex {

struct MailDate {
    // GMime's reading of the date; for the years it refuses (before 1969) the RFC 5322 form
    // "[day,] D Mon YYYY HH:MM[:SS] [zone]" with a numeric zone or UT, GMT, or a US zone name.
    // Absent when the text is no date.
    static std::optional<std::chrono::sys_seconds> parse(std::string_view text);
};

} // namespace tolvex
