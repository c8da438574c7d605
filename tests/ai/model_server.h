// The scripted model server of the AI tests (model_server.py), on a free port of 127.0.0.1 and, when
// asked, on [::1]: plain HTTP, or HTTPS with a throw-away certificate for the given host names (reached
// through LedgeredHTTP::Configuration's test-only connectTo). Each request takes the next queued
// answer. Started by the constructor, stopped by the destructor.
#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolvex::test {

class ModelServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Above 0: the body in that many chunks spread over `seconds`.
        int chunks = 0;
        double seconds = 0;
    };

    struct Options {
        // Empty: plain HTTP.
        std::vector<std::string> tlsHostNames;
        bool ipv6 = false;
    };

    // Throws std::runtime_error when the server does not come up.
    explicit ModelServer(Options options);
    ~ModelServer();
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    int port() const { return port_; }
    // The port on [::1], none when IPv6 was not asked for or the loopback has no IPv6 address.
    std::optional<int> ipv6Port() const { return ipv6Port_; }
    std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& certificate() const { return certificate_; }
    // "host:port:127.0.0.1:<server port>".
    std::string connectTo(const std::string& host, int port = 443) const;

    // Replaces the queue of answers and forgets the requests received so far.
    void reset(const std::vector<Answer>& answers) const;
    // The requests received since the last reset, oldest first.
    std::vector<nlohmann::json> requests() const;

private:
    TempDir root_;
    std::filesystem::path certificate_;
    std::filesystem::path queue_;
    std::filesystem::path log_;
    int port_ = 0;
    std::optional<int> ipv6Port_;
    pid_t process_ = -1;
};

// The value of a logged request's header field (name compared without regard to case), or none.
std::optional<std::string> headerField(const nlohmann::json& request, const std::string& name);

} // namespace tolvex::test
