/*
 * Stops text that would break an IMAP command by throwing before it is handed to libetpan.
 */
#include "net/imap/imap_argument.h"

#include "net/connection_error.h"

namespace tolvex {

// The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
bool IMAPArgument::isSendable(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const std::string& IMAPArgument::checked(const std::string& text, std::string_view what) {
    if (!isSendable(text))
        throw ConnectionError(ConnectionError::Kind::unsendable,
                              std::string(what) +
                                  " holds a line break or a null character, which cannot be sent to the "
                                  "server; nothing was sent.");
    return text;
}

} // namespace tolvex
