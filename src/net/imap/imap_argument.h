// Strings that go into an IMAP command. libetpan sends them as atoms or quoted strings, which cannot
// hold CR, LF or NUL: such a string would end the command early, and what follows would run as
// commands of its own (a NUL would cut the string short).
#pragma once

#include <string>
#include <string_view>

namespace tolvex {

class IMAPArgument {
public:
    static bool isSendable(std::string_view text);
    // `text` when it can be sent; otherwise throws ConnectionError (protocol), naming `what` ("The
    // search text").
    static const std::string& checked(const std::string& text, std::string_view what);
};

} // namespace tolvex
