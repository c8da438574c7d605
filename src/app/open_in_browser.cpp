#include "app/open_in_browser.h"

#include "app/ports/desktop.h"
#include "app/shared_ledger.h"
#include "content/rich_text.h"
#include "net/network_ledger.h"
#include "platform/url.h"
#include "platform/xdg_open.h"

#include <memory>
#include <optional>

namespace tolvex {

bool openInBrowser(Desktop* desktop, const std::string& url, const std::string& reason) {
    const std::optional<std::string> address = RichText::safeLink(url);
    if (!address) {
        return false;
    }
    if (const std::shared_ptr<NetworkLedger> ledger = SharedLedger::get()) {
        const std::optional<Url> parsed = Url::parse(*address);
        const std::string host = parsed ? parsed->host().value_or("") : std::string();
        const std::optional<int> port = parsed ? parsed->port() : std::nullopt;
        const bool encrypted = parsed && parsed->scheme() == "https";
        ledger->record(NetworkLedger::Kind::browser, host, port, encrypted, std::nullopt, reason);
    }
    return desktop ? desktop->openURL(*address) : XdgOpen::open(*address);
}

} // namespace tolvex
