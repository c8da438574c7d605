// The update check the user asks for: fetches the site's list of published releases through the
// ledgered HTTPS client, keeps the entries that pass every check, and compares the newest with the
// running version. Nothing is downloaded or installed, and nothing runs unless asked.
//
// A value; cheap to copy. check() suspends its task while the request runs on a worker; the checker
// must outlive the awaited task.
#pragma once

#include "net/http/ledgered_http.h"
#include "net/http/update_result.h"
#include "platform/async/task.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace tolvex {

class NetworkLedger;

class UpdateChecker {
public:
    // Why a check gave no answer; what() is the text shown to the user.
    class Failed : public std::runtime_error {
    public:
        explicit Failed(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
        friend bool operator==(const Failed& left, const Failed& right) {
            return std::string(left.what()) == right.what();
        }
    };

    static constexpr std::size_t maximumAnswerSize = 1000000;

    // Requests time out after 20 seconds.
    UpdateChecker(std::string host, std::shared_ptr<NetworkLedger> ledger,
                  std::shared_ptr<LedgeredHTTP::Configuration> configuration);

    // The checker for the site host this build was configured with (empty: no update address).
    static UpdateChecker forThisBuild(std::shared_ptr<NetworkLedger> ledger,
                                      std::shared_ptr<LedgeredHTTP::Configuration> configuration);

    const std::string& host() const { return host_; }
    const LedgeredHTTP& http() const { return http_; }

    // "https://" + host + path, with the host trimmed of blanks and tabs and lower-cased; none when it
    // is empty, has no dot, or has any character other than a-z, digits, "-" and ".".
    std::optional<std::string> siteURL(const std::string& path) const;
    std::optional<std::string> releasesURL() const { return siteURL("/releases.json"); }
    std::optional<std::string> downloadPageURL() const { return siteURL("/download"); }

    // Throws Failed, or what LedgeredHTTP::send throws (Refused, TransportFailure, CancellationError)
    // unchanged.
    Task<UpdateResult> check(std::string runningVersion) const;
    // The same, blocking the calling thread.
    UpdateResult checkNow(const std::string& runningVersion, std::stop_token stop = {}) const;

    // Throws Failed when the body is not a release list.
    static UpdateResult parseReleases(const std::string& body, const std::string& runningVersion);

    // -1 when a is older than b, 0 when equal, 1 when newer.
    static int compareVersions(const std::string& a, const std::string& b);

private:
    std::string host_;
    LedgeredHTTP http_;
};

} // namespace tolvex
