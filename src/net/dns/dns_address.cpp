/*
 * Resolves a host by running an A and an AAAA query on one temporary channel and waiting until
 * both have ended. The callbacks turn each answer into socket addresses inside their own Query;
 * lookUp() then checks for cancellation, timeout and an empty result, in that order, and returns
 * the IPv4 addresses ahead of the IPv6 ones. The done flag closes a Query: once it is set, a later
 * callback leaves the Query untouched.
 */
#include "net/dns/dns_address.h"

#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/dns/ares_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>

namespace tolvex {

namespace {

constexpr int classIN = 1;
constexpr int typeA = 1;
constexpr int typeAAAA = 28;
// Limit for each address type, so one lookup returns at most 32 addresses.
constexpr int maxAddresses = 16;

// One query per address type: a name may have addresses of one type and none of the other.
struct Query {
    int port = 0;
    // Means ended, not succeeded: a callback sets it for failures too, and lookUp() sets it when
    // it stops waiting.
    bool done = false;
    int status = ARES_SUCCESS;
    std::vector<DNSAddress::Found> found;
};

void onIPv4(void* context, int status, int, unsigned char* answer, int length) {
    auto& query = *static_cast<Query*>(context);
    if (query.done)
        return;
    query.done = true;
    query.status = status;
    ares_addrttl addresses[maxAddresses];
    // Goes in as the capacity of the array and comes back as the number of addresses parsed.
    int count = maxAddresses;
    if (status != ARES_SUCCESS ||
        ares_parse_a_reply(answer, length, nullptr, addresses, &count) != ARES_SUCCESS)
        return;
    for (int index = 0; index < count; ++index) {
        DNSAddress::Found found;
        // The storage is large and aligned enough for either family; the family field and length
        // tell the reader which one it holds.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&found.address);
        v4->sin_family = AF_INET;
        // Ports are stored in network byte order: 993 is 0x03E1 and lies in memory as 03 E1.
        v4->sin_port = htons(static_cast<std::uint16_t>(query.port));
        v4->sin_addr = addresses[index].ipaddr;
        found.length = sizeof(sockaddr_in);
        query.found.push_back(found);
    }
}

// Works like onIPv4, but on the Query of the AAAA question, so that one type's failure does not
// discard the other's addresses.
void onIPv6(void* context, int status, int, unsigned char* answer, int length) {
    auto& query = *static_cast<Query*>(context);
    if (query.done)
        return;
    query.done = true;
    query.status = status;
    ares_addr6ttl addresses[maxAddresses];
    int count = maxAddresses;
    if (status != ARES_SUCCESS ||
        ares_parse_aaaa_reply(answer, length, nullptr, addresses, &count) != ARES_SUCCESS)
        return;
    for (int index = 0; index < count; ++index) {
        DNSAddress::Found found;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&found.address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(query.port));
        // c-ares has its own IPv6 address type, so the 16 bytes are copied instead of assigned.
        std::memcpy(&v6->sin6_addr, &addresses[index].ip6addr, sizeof v6->sin6_addr);
        found.length = sizeof(sockaddr_in6);
        query.found.push_back(found);
    }
}

} // namespace

std::vector<DNSAddress::Found> DNSAddress::lookUp(const std::string& host, int port,
                                                  const std::vector<std::string>& servers,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const CancelSignal& cancel) {
    Query ipv4;
    Query ipv6;
    ipv4.port = ipv6.port = port;
    bool answered = false;
    try {
        // Declared after the queries: destroying the channel calls back into them.
        const AresChannel channel(std::chrono::seconds(2), servers);
        ares_query(channel.get(), host.c_str(), classIN, typeA, onIPv4, &ipv4);
        ares_query(channel.get(), host.c_str(), classIN, typeAAAA, onIPv6, &ipv6);
        // Cancellation is noticed through the flag between polls, so it can take up to about 100
        // ms to end the wait.
        channel.runUntil([&] { return (ipv4.done && ipv6.done) || cancel.isCancelled(); }, deadline);
        // Must be read before the next line marks both queries as done, or a timeout would look
        // like an answer.
        answered = ipv4.done && ipv6.done;
        // The channel is destroyed at the end of this block and calls back for open queries; with
        // done set, those callbacks return at once and leave status and found alone.
        ipv4.done = ipv6.done = true;
    } catch (const std::runtime_error& error) {
        throw ConnectionError(ConnectionError::Kind::network, error.what());
    }
    // Checked first, so a cancelled lookup throws even when both answers have arrived.
    if (cancel.isCancelled())
        throw ConnectionError(ConnectionError::Kind::cancelled, "The connection to " + host + " was closed.");
    // Both queries must have ended: if only the A answer is in at the deadline, its addresses are
    // dropped and this counts as a timeout.
    if (!answered)
        throw ConnectionError(ConnectionError::Kind::timeout, "Looking up " + host + " timed out.");
    std::vector<Found> found = std::move(ipv4.found);
    found.insert(found.end(), ipv6.found.begin(), ipv6.found.end());
    // One type may fail or be empty as long as the other gave an address; only when both gave none
    // is the host reported as not found.
    if (found.empty())
        throw ConnectionError(ConnectionError::Kind::network, "The mail server " + host +
                                                                  " could not be found (" +
                                                                  ares_strerror(ipv4.status) + ").");
    return found;
}

} // namespace tolvex
