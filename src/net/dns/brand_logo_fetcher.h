// A sender's brand logo: asks for the brand-logo TXT record ("default._bimi." + name) at the sender's
// domain and up to two parent domains, downloads the mark certificate the first usable record names, and
// returns the logo only when the certificate passes its checks. Every DNS question and the download are
// written to the network ledger first. The certificate address must be on the public internet, and so
// must every address its name resolves to.
//
// A value with no state between calls; fetch() suspends its task and never throws. The fetcher must
// outlive the awaited task.
#pragma once

#include "net/http/ledgered_http.h"
#include "net/http/public_host_sender.h"
#include "platform/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class NetworkLedger;

class BrandLogoFetcher {
public:
    using Bytes = std::vector<std::uint8_t>;
    // The TXT strings of a DNS name; never fails. Safe to call from any thread.
    using Resolve = std::function<Task<std::vector<std::string>>(std::string name)>;

    // Without http: a client over `ledger` with a 15-second request timeout. Without resolve: DNSText.
    // Without addresses: the system's name service, for the certificate host.
    explicit BrandLogoFetcher(std::shared_ptr<NetworkLedger> ledger,
                              std::optional<LedgeredHTTP> http = std::nullopt, Resolve resolve = {},
                              PublicHostSender::AddressResolver addresses = {});

    const std::shared_ptr<NetworkLedger>& ledger() const { return ledger_; }
    const LedgeredHTTP& http() const { return sender_.http(); }

    // The SVG logo of `domain`, or none (no record, no usable address, failed download, a status other
    // than 200, or a certificate that fails its checks).
    Task<std::optional<Bytes>> fetch(std::string domain, std::chrono::system_clock::time_point now) const;

    // The domain in lower case and its parents, longest first: at most 3 names, never a single label.
    static std::vector<std::string> candidateDomains(std::string_view domain);

private:
    std::optional<Bytes> download(const std::string& address, const std::string& name,
                                  std::chrono::system_clock::time_point now, std::stop_token stop) const;

    std::shared_ptr<NetworkLedger> ledger_;
    PublicHostSender sender_;
    Resolve resolve_;
};

} // namespace tolvex
