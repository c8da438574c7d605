// A scripted HTTPS web site for the update, unsubscribe and logo tests (site_stub.py): a throw-away
// certificate for the given host names, served on a free port of 127.0.0.1. Clients reach it through
// the test-only `connectTo` setting of LedgeredHTTP::Configuration. Started by the constructor, stopped
// by the destructor.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolvex::test {

class SiteStub {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers{};
    };

    // Throws std::runtime_error when the certificate cannot be made or the server does not come up.
    explicit SiteStub(std::vector<std::string> hostNames);
    ~SiteStub();
    SiteStub(const SiteStub&) = delete;
    SiteStub& operator=(const SiteStub&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& certificate() const { return certificate_; }

    // "host:port:127.0.0.1:<stub port>", for LedgeredHTTP::Configuration::connectTo.
    std::string connectTo(const std::string& host, int port = 443) const;

    // Replaces every answer; paths not given answer 404.
    void setAnswers(const std::vector<std::pair<std::string, Answer>>& answers) const;
    // The requests received so far (one JSON text each, oldest first), and forgetting them.
    std::vector<std::string> requests() const;
    void clearRequests() const;

private:
    TempDir root_;
    std::filesystem::path certificate_;
    std::filesystem::path answers_;
    std::filesystem::path log_;
    int port_ = 0;
    pid_t process_ = -1;
};

} // namespace tolvex::test
