/*
 * Sends a request only after its host and all the addresses found for it pass the public-internet
 * rule, then forces the connection to the first of them. The lookup runs once per send, and its
 * result is both checked and used, so the order is rule, lookup, check, pin, send. Each send works
 * on its own copy of the client configuration, and the stored client stays unchanged.
 */
#include "net/http/public_host_sender.h"

#include "net/http/public_host_rule.h"
#include "platform/ascii_text.h"
#include "platform/url.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tolvex {

namespace {

// freeaddrinfo releases the whole chain, so only the head is owned and the entries are merely
// walked.
struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

PublicHostSender::PublicHostSender(LedgeredHTTP http, AddressResolver resolve)
    : http_(std::move(http)), resolve_(resolve ? std::move(resolve) : AddressResolver(systemAddresses)) {}

std::vector<std::string> PublicHostSender::systemAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup looks the same as a name without addresses; send() turns both into a
    // TransportFailure.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (entry->ai_family == AF_INET) {
            raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6) {
            raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        }
        // An entry of another family leaves raw null and is skipped. Duplicates are dropped, but
        // the order of the name service is kept, and send() relies on it when it takes the first
        // address.
        if (raw != nullptr && inet_ntop(entry->ai_family, raw, text, sizeof text) != nullptr &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.emplace_back(text);
        }
    }
    return addresses;
}

LedgeredHTTP::Result PublicHostSender::send(const LedgeredHTTP::Request& request, NetworkLedger::Kind kind,
                                            const std::optional<std::string>& accountID,
                                            const std::string& detail, LedgeredHTTP::Redirects redirects,
                                            std::stop_token stop) const {
    const std::optional<Url> url = Url::parse(request.url);
    if (!url || !url->host() || url->host()->empty()) {
        // Not a web address: the client refuses it before anything is recorded or sent.
        return http_.send(request, kind, accountID, detail, redirects, std::move(stop));
    }
    // Kept as written for the error text; the lookup and the pin use the lowercased form without
    // final dots.
    const std::string writtenHost = *url->host();
    if (!PublicHostRule::isPublicHost(writtenHost)) {
        throw PrivateAddress(writtenHost);
    }
    // The connecting side drops a final dot and ignores case; the rule refused brackets (IPv6) already.
    std::string host = lowercasedASCII(writtenHost);
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    const std::vector<std::string> addresses = resolve_(host);
    if (addresses.empty()) {
        throw LedgeredHTTP::TransportFailure("Could not find the server " + host + ".");
    }
    // One refused address rejects the whole name, even when the first one, the one to be pinned,
    // is public.
    for (const std::string& address : addresses) {
        if (!PublicHostRule::isPublicAddress(address)) {
            throw PrivateAddress(writtenHost);
        }
    }

    // Pin the connection to the first checked address. Entries the configuration already has (tests
    // only) come first and take precedence.
    const int port =
        url->port().value_or(url->scheme() && lowercasedASCII(*url->scheme()) == "http" ? 80 : 443);
    const std::string& pinned = addresses.front();
    // An IPv6 address contains colons, which also separate the fields of a connectTo entry, so it
    // is put in brackets.
    const std::string target = pinned.find(':') != std::string::npos ? "[" + pinned + "]" : pinned;
    // The pin goes into a copy, because the stored configuration is shared with other sends,
    // possibly on other threads.
    auto configuration = std::make_shared<LedgeredHTTP::Configuration>(*http_.configuration());
    for (const std::string& name : {host, host + "."}) {
        configuration->connectTo.push_back(name + ":" + std::to_string(port) + ":" + target + ":" +
                                           std::to_string(port));
    }
    const auto timeout = std::chrono::duration_cast<std::chrono::seconds>(configuration->requestTimeout);
    // The cast to whole seconds turns 500 milliseconds into 0, so the timeout is raised to at
    // least one second.
    const LedgeredHTTP pinnedClient(http_.ledger(), configuration,
                                    std::max(timeout, std::chrono::seconds(1)));
    return pinnedClient.send(request, kind, accountID, detail, redirects, std::move(stop));
}

} // namespace tolvex
