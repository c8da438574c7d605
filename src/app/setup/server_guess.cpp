/*
 * Proposes servers by reducing the address to its lower-cased domain and looking that up in a
 * constant table. Both guesses go through the same lookup, so for one address they come from the
 * same row or are both absent. An unknown domain gives none, and no server name is made up from
 * it.
 */
#include "app/setup/server_guess.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tolvex {

namespace {

struct ProviderServers {
    // Written in lower case, because they are compared exactly with the lower-cased result of
    // addressDomain.
    std::vector<std::string_view> domains;
    ServerEndpoint imap;
    ServerEndpoint smtp;
};

const std::array<ProviderServers, 4>& providerTable() {
    // Built once, on the first call, and kept until the program ends, so the pointers providerFor
    // hands out stay valid.
    static const std::array<ProviderServers, 4> table = {{
        {{"gmail.com", "googlemail.com"},
         {"imap.gmail.com", 993, TransportSecurity::implicitTLS},
         {"smtp.gmail.com", 465, TransportSecurity::implicitTLS}},
        {{"icloud.com", "me.com", "mac.com"},
         {"imap.mail.me.com", 993, TransportSecurity::implicitTLS},
         {"smtp.mail.me.com", 587, TransportSecurity::startTLS}},
        {{"fastmail.com", "fastmail.fm"},
         {"imap.fastmail.com", 993, TransportSecurity::implicitTLS},
         {"smtp.fastmail.com", 465, TransportSecurity::implicitTLS}},
        {{"yahoo.com", "ymail.com"},
         {"imap.mail.yahoo.com", 993, TransportSecurity::implicitTLS},
         {"smtp.mail.yahoo.com", 465, TransportSecurity::implicitTLS}},
    }};
    return table;
}

const ProviderServers* providerFor(std::string_view address) {
    const std::string domain = addressDomain(address);
    for (const ProviderServers& provider : providerTable()) {
        // Only a whole domain matches: "mail.gmail.com" finds nothing, while a bare "gmail.com"
        // without an at sign does.
        if (std::find(provider.domains.begin(), provider.domains.end(), domain) != provider.domains.end()) {
            return &provider;
        }
    }
    return nullptr;
}

} // namespace

std::string addressDomain(std::string_view address) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= address.size()) {
        const std::size_t at = address.find('@', start);
        const std::size_t end = at == std::string_view::npos ? address.size() : at;
        if (end > start) {
            last = address.substr(start, end - start);
        }
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    // `last` is only a view into the caller's text; the lower-casing returns a string of its own.
    return lowercasedASCII(last);
}

std::optional<ServerEndpoint> guessIMAPServer(std::string_view address) {
    if (const ProviderServers* provider = providerFor(address)) {
        return provider->imap;
    }
    return std::nullopt;
}

std::optional<ServerEndpoint> guessSMTPServer(std::string_view address) {
    if (const ProviderServers* provider = providerFor(address)) {
        return provider->smtp;
    }
    return std::nullopt;
}

} // namespace tolvex
