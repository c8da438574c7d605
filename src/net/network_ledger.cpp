/*
 * Turns a connection into a row for the mail store, and maps its kind to text and back. The
 * endpoint overload fills in host, port and encryption and calls the general one, which builds the
 * event and hands it to the store. fromRaw compares against toRaw's texts, so the two directions
 * cannot drift apart.
 */
#include "net/network_ledger.h"

#include "store/mail_store.h"

#include <algorithm>
#include <cctype>

namespace tolvex {

NetworkLedger::NetworkLedger(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

void NetworkLedger::record(Kind kind, std::string_view host, std::optional<int> port, bool encrypted,
                           const std::optional<std::string>& accountID,
                           const std::string& detail) const noexcept {
    if (!store_)
        return;
    // The copies and the timestamp are inside the `try` too: the method is noexcept, so an
    // escaping exception would end the process.
    try {
        std::string lowerHost(host);
        std::transform(lowerHost.begin(), lowerHost.end(), lowerHost.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const NetworkEvent event(currentTimestamp(), accountID, std::string(toRaw(kind)),
                                 std::move(lowerHost),
                                 port ? std::optional<std::int64_t>(*port) : std::nullopt, encrypted, detail);
        store_->logNetworkEvent(event);
    } catch (...) {
        // A lost row must never stop the connection it describes.
    }
}

void NetworkLedger::record(Kind kind, const ServerEndpoint& endpoint,
                           const std::optional<std::string>& accountID,
                           const std::string& detail) const noexcept {
    record(kind, endpoint.host, endpoint.port, endpoint.security != TransportSecurity::plainText, accountID,
           detail);
}

// These texts are what the rows hold. After changing one, fromRaw no longer recognises rows
// written before.
std::string_view toRaw(NetworkLedger::Kind kind) {
    using Kind = NetworkLedger::Kind;
    switch (kind) {
    case Kind::imap:
        return "imap";
    case Kind::imapPush:
        return "imapPush";
    case Kind::smtp:
        return "smtp";
    case Kind::unsubscribe:
        return "unsubscribe";
    case Kind::oauth:
        return "oauth";
    case Kind::remoteContent:
        return "remoteContent";
    case Kind::browser:
        return "browser";
    case Kind::ai:
        return "ai";
    case Kind::update:
        return "update";
    case Kind::logo:
        return "logo";
    }
    // Reached only with a value outside the enum, as the switch covers every kind.
    return "imap";
}

// Searches allKinds, so a new kind has to be added there as well or its text is not recognised.
template <> std::optional<NetworkLedger::Kind> fromRaw<NetworkLedger::Kind>(std::string_view raw) {
    for (const NetworkLedger::Kind kind : NetworkLedger::allKinds) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace tolvex
