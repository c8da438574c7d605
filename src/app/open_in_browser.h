// Opens a web or mail address in the user's default browser or mail program. Only an http or https
// address with a host, or a mailto address, is opened; anything else is refused before anything happens.
// When the process's network ledger exists, a browser entry (host, port, encrypted for https, the reason)
// is written first. Then the desktop port opens it, or xdg-open when there is no port. Main thread.
#pragma once

#include <string>

namespace tolvex {

class Desktop;

// False when the address was refused or no program could be started for it.
bool openInBrowser(Desktop* desktop, const std::string& url, const std::string& reason);

} // namespace tolvex
