/*
 * Decides whether a host name or a numeric address lies on the public internet. A host is decoded,
 * trimmed and lowercased, checked against local names, and then read as an IPv4 number in two
 * ways; only if neither reading works is it judged as a name. A resolved address is parsed
 * strictly instead. IPv4 results from both paths, including those embedded in IPv6, meet in one
 * range check. Passing the host check says nothing about where a name resolves, so callers check
 * those addresses too.
 */
#include "net/http/public_host_rule.h"

#include "platform/ascii_text.h"
#include "platform/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tolvex {

namespace {

// Empty parts are kept: "a." gives "a" and "", and empty text gives one empty part. The views
// point into the given text, which must outlive them.
std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no further dot the end of the text is used, which moves start past the end and
        // finishes the loop.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool isDecimal(std::string_view text) {
    // all_of is true for an empty range, so empty text has to be ruled out separately.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// One part of an IPv4 host as a URL parser reads it; none when it is not a number.
std::optional<std::uint64_t> readIPv4Part(std::string_view part) {
    int base = 10;
    // The "0x" test comes before the plain "0" test, which would otherwise claim it as octal. A
    // lone "0" has no prefix and stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    // Only "0x" with nothing after it gets here from a non-empty part; URL parsers read that as
    // zero.
    if (part.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // A digit outside the base makes the whole part no number: "08" is octal by its prefix,
        // and 8 is no octal digit.
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        // This cannot wrap: value is at most 2^32 before the step, and 2^32 * 16 + 15 fits in 64
        // bits.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) {
            // Too large for any position; still a number, so the host is an invalid address.
            value = 0x100000000ull;
        }
    }
    return value;
}

// The rule's own reading of a dotted quad: exactly four decimal parts (so "010" is 10).
std::optional<std::uint32_t> readDecimalQuad(std::string_view host) {
    std::vector<std::string_view> parts;
    for (const std::string_view part : splitAtDots(host)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), isDecimal)) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (const std::string_view part : parts) {
        std::uint64_t value = 0;
        for (const char c : part) {
            // Capping at 1000 keeps a part with very many digits from overflowing.
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1000);
        }
        // Parts above 255 keep their low byte out of reach: judged by the first part alone below.
        address = (address << 8) | static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 255));
    }
    return address;
}

} // namespace

std::optional<std::uint32_t> PublicHostRule::readIPv4(std::string_view host) {
    std::vector<std::string_view> parts = splitAtDots(host);
    // Drops one final dot, so "127.1." reads like "127.1". The size test leaves empty text as one
    // empty part, which is refused below.
    if (parts.size() > 1 && parts.back().empty()) {
        parts.pop_back();
    }
    if (parts.empty() || parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        if (part.empty()) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> number = readIPv4Part(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    // Every part before the last stands for exactly one byte.
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255) {
            return std::nullopt;
        }
    }
    // The last part fills the bytes the others leave: 8 bits after three parts, 24 in "127.1", all
    // 32 when it stands alone. The comparison shifts a 64-bit one, since shifting a 32-bit value
    // by 32 is undefined.
    const unsigned lastBits = 8 * static_cast<unsigned>(5 - numbers.size());
    if (numbers.back() >= (1ull << lastBits)) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        // Part 0 moves up 24 bits, part 1 16 bits and part 2 8 bits. For "192.168.257" the last
        // part 257 is 0x0101, so the result is 192.168.1.1.
        address += numbers[index] << (8 * (3 - index));
    }
    return static_cast<std::uint32_t>(address);
}

bool PublicHostRule::isPublicIPv4(std::uint32_t address) {
    // The address is in host byte order, with the first number of the dotted form in the top byte.
    const std::uint32_t a = address >> 24;
    const std::uint32_t b = (address >> 16) & 0xFF;
    if (a == 0 || a == 10 || a == 127) {
        return false;
    }
    if ((a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) {
        return false;
    }
    return a < 224;
}

bool PublicHostRule::isPublicHost(std::string_view host) {
    // A percent-encoded host is read decoded by the connecting side, so judge it decoded.
    std::string h = lowercasedASCII(Url::percentDecode(host));
    // Brackets and dots come off both ends in any mix, so "localhost." meets the name test and
    // "[::1]" is left as "::1" for the colon test.
    const auto isTrimmed = [](char c) { return c == '[' || c == ']' || c == '.'; };
    while (!h.empty() && isTrimmed(h.front())) {
        h.erase(h.begin());
    }
    while (!h.empty() && isTrimmed(h.back())) {
        h.pop_back();
    }
    // The suffixes include their dot, so "mylocalhost" is not taken for a local name by them. A
    // colon marks an IPv6 literal.
    if (h.empty() || h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local") ||
        h.ends_with(".internal") || h.find(':') != std::string::npos) {
        return false;
    }
    // Both readings must be public: the plain decimal one ("010" as 10) and the connecting one ("010" as 8).
    const std::optional<std::uint32_t> quad = readDecimalQuad(h);
    const std::optional<std::uint32_t> address = readIPv4(h);
    if (quad || address) {
        return (!quad || isPublicIPv4(*quad)) && (!address || isPublicIPv4(*address));
    }
    // A host whose last label is a number but is no valid address is refused by the connecting side.
    const std::vector<std::string_view> labels = splitAtDots(h);
    // "1.2.3.4.5" has too many parts for either reading and ends up here, as does "example.1".
    if (!labels.empty() && readIPv4Part(labels.back())) {
        return false;
    }
    // What remains is a name; without a dot, as in "printer", it would be looked up on the local
    // network.
    return h.find('.') != std::string::npos;
}

bool PublicHostRule::isPublicAddress(std::string_view numericAddress) {
    std::string text(numericAddress);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        // inet_pton stores network byte order, while the range check expects the first number in
        // the top bits.
        return isPublicIPv4(ntohl(v4.s_addr));
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
        return false;
    }
    const std::uint8_t* const bytes = v6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
        const std::uint32_t embedded = (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                                       (std::uint32_t{bytes[14]} << 8) | std::uint32_t{bytes[15]};
        return isPublicIPv4(embedded);
    }
    if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
        IN6_IS_ADDR_SITELOCAL(&v6) || IN6_IS_ADDR_MULTICAST(&v6)) {
        return false;
    }
    // fc00::/7, unique local addresses.
    return (bytes[0] & 0xFE) != 0xFC;
}

} // namespace tolvex
