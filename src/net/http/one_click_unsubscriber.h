// One-click unsubscribe (RFC 8058): posts "List-Unsubscribe=One-Click" to the https address a list
// message names, through the ledgered HTTPS client, after refusing any address that is not https or that
// leads into a private network (by its host as written and read, or by any address its name resolves to).
//
// A value with no state between calls; each call sends at most one request and never retries.
// unsubscribe() suspends its task while the request runs on a worker; the unsubscriber must outlive
// the awaited task.
#pragma once

#include "net/http/ledgered_http.h"
#include "net/http/public_host_sender.h"
#include "platform/async/task.h"

#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace tolvex {

class NetworkLedger;

class OneClickUnsubscriber {
public:
    // what() is the text shown to the user.
    class Failed : public std::runtime_error {
    public:
        explicit Failed(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
        friend bool operator==(const Failed& left, const Failed& right) {
            return std::string(left.what()) == right.what();
        }
    };

    // Requests time out after 20 seconds. Without addresses: the system's name service.
    OneClickUnsubscriber(std::shared_ptr<NetworkLedger> ledger,
                         std::shared_ptr<LedgeredHTTP::Configuration> configuration,
                         PublicHostSender::AddressResolver addresses = {});

    const LedgeredHTTP& http() const { return sender_.http(); }

    // Throws Failed, or what LedgeredHTTP::send throws (Refused, TransportFailure, CancellationError)
    // unchanged. Nothing is sent when the address is refused.
    Task<void> unsubscribe(std::string url, std::string accountID) const;
    // The same, blocking the calling thread.
    void unsubscribeNow(const std::string& url, const std::string& accountID,
                        std::stop_token stop = {}) const;

    // The host rule on the host text of an address.
    static bool isPublicHost(std::string_view host);

private:
    PublicHostSender sender_;
};

} // namespace tolvex
