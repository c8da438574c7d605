// The one HTTP client for every web request that is not IMAP or SMTP. Its rules hold for all callers:
// only https leaves the machine (plain http goes to the loopback names alone), every request is written
// to the network ledger before it is sent, no cookie, cache or stored credential is ever used, and a
// redirect is followed only as the request's rule allows. Each send runs on a connection of its own that
// is closed when it ends; nothing is reused from one send to the next.
//
// A value, cheap to copy; copies share the configuration. send() blocks the calling thread (run it on a
// worker, e.g. with onExecutor) and may run on any number of threads at once.
#pragma once

#include "net/network_ledger.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

class LedgeredHTTP {
public:
    // Settings of every request a client makes. Cookies, a response cache and credential storage are
    // never used, whatever is set here.
    struct Configuration {
        // Set by the client's constructor; bounds every request as a whole.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
        // Tests only: an extra trust anchor (PEM) in place of the system's, for stubs on 127.0.0.1.
        std::optional<std::filesystem::path> trustAnchorFile;
        // Tests only: "host:port:connect-host:connect-port" entries that send a host and port to
        // another address (the URL, the TLS name check and the redirect rule still see the original).
        std::vector<std::string> connectTo;
    };

    enum class Redirects {
        // No redirect is followed; the redirect response is the result.
        refuse,
        // Followed only to https on the same host and port as the first request.
        sameHost,
    };

    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The request's own bound; the client's timeout applies as well (the shorter one wins).
        std::optional<std::chrono::milliseconds> timeout;
        // The most body bytes kept; a longer body fails the request (TransportFailure) as it arrives.
        std::size_t maxBodyBytes = 16 * 1024 * 1024;
        // The body is read and dropped: the caller needs only the status and header fields.
        bool discardBody = false;
    };

    struct Response {
        // The address of the final response (after the redirects followed).
        std::string url;
        int statusCode = 0;
        // Header fields of the final response, in order, names as the server wrote them.
        std::vector<std::pair<std::string, std::string>> headerFields;

        // The first field of that name (compared without regard to case).
        std::optional<std::string> headerField(std::string_view name) const;
    };

    struct Result {
        std::string body;
        Response response;
    };

    // A request the client will not make or cannot use; what() is the text shown to the user.
    class Refused : public std::runtime_error {
    public:
        explicit Refused(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
        friend bool operator==(const Refused& left, const Refused& right) {
            return std::string(left.what()) == right.what();
        }
    };

    // The transfer failed: unreachable host, TLS failure, timeout, broken answer. what() describes it.
    class TransportFailure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `configuration` is changed in place: its request timeout becomes `timeout`. Absent ledger: nothing
    // is recorded.
    LedgeredHTTP(std::shared_ptr<NetworkLedger> ledger, std::shared_ptr<Configuration> configuration,
                 std::chrono::seconds timeout);

    // Records the request (kind, host, port, encrypted, account, detail) and sends it. An HTTP error
    // status is a result like any other. Throws Refused before anything is recorded or sent when the
    // address is not a web address or not allowed; TransportFailure when the transfer fails;
    // CancellationError when `stop` is requested meanwhile.
    Result send(const Request& request, NetworkLedger::Kind kind, const std::optional<std::string>& accountID,
                const std::string& detail, Redirects redirects, std::stop_token stop = {}) const;

    // The one loopback rule of this program (net/loopback_host.h).
    static bool isLoopbackHost(std::string_view host);

    const std::shared_ptr<NetworkLedger>& ledger() const { return ledger_; }
    const std::shared_ptr<Configuration>& configuration() const { return configuration_; }

private:
    std::shared_ptr<NetworkLedger> ledger_;
    std::shared_ptr<Configuration> configuration_;
};

} // namespace tolvex
