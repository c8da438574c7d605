/*
 * Parses the link, refuses it by scheme, records its host if it has one, and only then passes it
 * on, so a row can exist even when the desktop fails to open it.
 */
#include "app/open_in_browser.h"

#include "app/ports/desktop.h"
#include "net/network_ledger.h"
#include "platform/url.h"

namespace tolvex {

bool openInBrowser(Desktop& desktop, const std::shared_ptr<NetworkLedger>& ledger, const std::string& url,
                   const std::string& reason) {
    const std::optional<Url> parsed = Url::parse(url);
    const std::optional<std::string> scheme = parsed ? parsed->scheme() : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https" && *scheme != "mailto")) {
        return false;
    }
    // Reading `parsed` is valid here because a scheme exists only when parsing succeeded.
    const std::optional<std::string> host = parsed->host();
    if (host && !host->empty() && ledger) {
        ledger->record(NetworkLedger::Kind::browser, *host, parsed->port(), *scheme == "https", std::nullopt,
                       reason);
    }
    // Opens the parsed link written out again, so what is opened is what was checked.
    return desktop.openURL(parsed->toString());
}

} // namespace tolvex
