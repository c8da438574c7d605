// IMAP's modified UTF-7 for mailbox names: ASCII stays as it is ("&" becomes "&-"), other characters go
// in "&...-" runs of modified base64 over UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tolvex {

class ModifiedUTF7 {
public:
    // UTF-8 to the wire form. Invalid UTF-8 bytes are kept as U+FFFD.
    static std::string encode(std::string_view utf8);
    // The wire form to UTF-8. A name that is not valid modified UTF-7 is returned unchanged, so that it
    // can still be selected by the name the server gave.
    static std::string decode(std::string_view wire);
    // The name to show for a wire name: decoded, with control characters, direction overrides and
    // invalid UTF-8 replaced by U+FFFD. Commands keep using the wire name itself.
    static std::string shownName(std::string_view wire);
};

} // namespace tolvex
