// Whether a web address may be reached by the clients that follow addresses found in mail (one-click
// unsubscribe, mark certificates): only hosts on the public internet, never this computer or a private
// network. A host is judged as written and as the connecting URL parser reads it (so "0177.0.0.1",
// "0x7f.0.0.1" and "127.1" are loopback), and every address a name resolves to is judged before a
// connection is made. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

class PublicHostRule {
public:
    PublicHostRule() = delete;

    // False for an empty host, "localhost", names ending in ".localhost", ".local" or ".internal", any
    // IPv6 literal, a single-label name, and IPv4 addresses in 0/8, 10/8, 127/8, 169.254/16, 172.16/12,
    // 192.168/16 and 224/4 and above.
    static bool isPublicHost(std::string_view host);

    // A numeric address as resolved (IPv4 dotted quad or IPv6 text): false for the IPv4 ranges above and,
    // for IPv6, the unspecified, loopback, link-local, site-local, unique-local and multicast ranges, and
    // IPv4-mapped or -compatible forms of refused IPv4 addresses. Text that is no address is refused.
    static bool isPublicAddress(std::string_view numericAddress);

    // The host read as an IPv4 address the way a URL parser does: one to four parts, each decimal, octal
    // (leading "0") or hexadecimal ("0x"), a trailing dot allowed, the last part filling the remaining
    // bytes. None when the host is not such an address.
    static std::optional<std::uint32_t> readIPv4(std::string_view host);

private:
    static bool isPublicIPv4(std::uint32_t address);
};

} // namespace tolvex
