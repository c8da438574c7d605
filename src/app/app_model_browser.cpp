// Opening a web address in the user's browser, with its entry in the network ledger.
#include "app/app_model.h"
#include "app/ports/desktop.h"
#include "net/network_ledger.h"
#include "platform/url.h"

namespace tolvex {

bool AppModel::openInBrowser(const std::string& url, const std::string& reason) {
    const std::optional<Url> parsed = Url::parse(url);
    const std::optional<std::string> scheme = parsed ? parsed->scheme() : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https" && *scheme != "mailto")) {
        return false;
    }
    const std::optional<std::string> host = parsed->host();
    if (host && !host->empty()) {
        if (const std::shared_ptr<NetworkLedger> writer = ledger.get()) {
            const bool encrypted = *scheme == "https";
            const int port = parsed->port().value_or(encrypted ? 443 : 80);
            writer->record(NetworkLedger::Kind::browser, *host, port, encrypted, std::nullopt, reason);
        }
    }
    return environment().desktop && environment().desktop->openURL(parsed->toString());
}

} // namespace tolvex
