// A real dnsmasq on a free port of 127.0.0.1 that answers only the TXT and address records it is given
// (no upstream servers, no hosts file), with its configuration and pid file in a temporary folder. Started by
// the constructor, stopped by the destructor.
#pragma once

#include "support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolvex::test {

class DnsmasqServer {
public:
    // One TXT record: its name and its character-strings (each at most 255 bytes, without quotes).
    using TxtRecord = std::pair<std::string, std::vector<std::string>>;

    // One name and its IPv4 and IPv6 addresses; a query for a type it lacks is refused.
    using AddressRecord = std::pair<std::string, std::vector<std::string>>;

    // Throws std::runtime_error when dnsmasq does not come up.
    explicit DnsmasqServer(const std::vector<TxtRecord>& records,
                           const std::vector<AddressRecord>& addresses = {});
    ~DnsmasqServer();
    DnsmasqServer(const DnsmasqServer&) = delete;
    DnsmasqServer& operator=(const DnsmasqServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", for DNSText::Options::servers.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    TempDir root_;
    int port_ = 0;
    pid_t process_ = -1;
};

} // namespace tolvex::test
