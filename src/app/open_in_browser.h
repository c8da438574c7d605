// Hands a link to the desktop's default program (the browser for web links, the mail program for mailto
// links) through the desktop port, after writing the connection it leads to into the network ledger with
// the reason the user is shown. Only http, https and mailto links are opened; nothing else is recorded
// or opened. Main thread.
#pragma once

#include <memory>
#include <string>

namespace tolvex {

class Desktop;
class NetworkLedger;

// A link with a host is recorded first (kind browser, its explicit port or none, encrypted for https)
// when there is a ledger; a mailto link, or any link before the ledger exists, is opened without a row.
// False when the link was refused or nothing could be started for it.
bool openInBrowser(Desktop& desktop, const std::shared_ptr<NetworkLedger>& ledger, const std::string& url,
                   const std::string& reason);

} // namespace tolvex
