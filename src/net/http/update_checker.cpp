/*
 * Fetches the site's release list, picks the highest version from it and reports that one when it
 * is newer than the running version. check() hands a copy of the checker to an executor, where
 * checkNow() builds the address, sends the request and passes the body to parseReleases(). An
 * unusable host, a status other than 200, an oversized body or a wrong document shape ends in
 * Failed, while a single entry that yields no release is skipped. compareVersions() decides both
 * which entry is newest and whether it beats the running version.
 */
#include "net/http/update_checker.h"

#include "build_info.h"
#include "net/network_ledger.h"
#include "platform/async/on_executor.h"
#include "platform/url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace tolvex {

namespace {

const char* const notAReleaseList = "The site's answer is not a release list.";

// Splits at dots and drops empty pieces, so "1..2" gives 1, 2 and an empty string gives no
// numbers. A piece that is not wholly a number, or does not fit 64 bits, counts as 0: "1.2b.3"
// gives 1, 0, 3.
std::vector<std::int64_t> versionNumbers(const std::string& version) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= version.size()) {
        // After the last dot find returns npos; min turns that into the end of the text, so start
        // becomes size + 1 and the loop ends.
        const std::size_t dot = std::min(version.find('.', start), version.size());
        const std::string_view piece = std::string_view(version).substr(start, dot - start);
        start = dot + 1;
        if (piece.empty()) {
            continue;
        }
        std::string_view digits = piece;
        // from_chars accepts no leading plus, so it is dropped, except before a minus: "+-5" must
        // not be read as -5 and counts as 0.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
            digits.remove_prefix(1);
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops without an error at the first character that does not belong, so the
        // end has to be compared too.
        const bool whole = error == std::errc() && end == digits.data() + digits.size();
        numbers.push_back(whole ? value : 0);
    }
    return numbers;
}

} // namespace

UpdateChecker::UpdateChecker(std::string host, std::shared_ptr<NetworkLedger> ledger,
                             std::shared_ptr<LedgeredHTTP::Configuration> configuration)
    : host_(std::move(host)), http_(std::move(ledger), std::move(configuration), std::chrono::seconds(20)) {}

UpdateChecker UpdateChecker::forThisBuild(std::shared_ptr<NetworkLedger> ledger,
                                          std::shared_ptr<LedgeredHTTP::Configuration> configuration) {
    return UpdateChecker(build_info::kSiteHost, std::move(ledger), std::move(configuration));
}

std::optional<std::string> UpdateChecker::siteURL(const std::string& path) const {
    const std::size_t first = host_.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    std::string host = host_.substr(first, host_.find_last_not_of(" \t") - first + 1);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // With ":", "/" and "@" shut out, the text can fill only the host part of the address; "a.b/x"
    // and "localhost" both give none.
    const bool usable =
        host.find('.') != std::string::npos && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        });
    if (!usable) {
        return std::nullopt;
    }
    const std::optional<Url> url = Url::parse("https://" + host + path);
    if (!url || !url->host() || url->host()->empty()) {
        return std::nullopt;
    }
    return url->toString();
}

UpdateResult UpdateChecker::checkNow(const std::string& runningVersion, std::stop_token stop) const {
    const std::optional<std::string> address = releasesURL();
    if (!address) {
        throw Failed("This build has no update address.");
    }
    LedgeredHTTP::Request request;
    request.url = *address;
    request.timeout = std::chrono::seconds(60);
    request.headers = {
        {"User-Agent", "Tolvex Mail"}, {"Accept", "application/json"}, {"Accept-Language", "en"}};
    const LedgeredHTTP::Result result =
        http_.send(request, NetworkLedger::Kind::update, std::nullopt,
                   "Check for updates (you asked): the list of published versions",
                   LedgeredHTTP::Redirects::refuse, std::move(stop));
    if (result.response.statusCode != 200) {
        throw Failed("The site answered with status " + std::to_string(result.response.statusCode) + ".");
    }
    if (result.body.size() > maximumAnswerSize) {
        throw Failed(notAReleaseList);
    }
    return parseReleases(result.body, runningVersion);
}

Task<UpdateResult> UpdateChecker::check(std::string runningVersion) const {
    // The work holds its own copies of the checker and the version, so the worker reads nothing
    // through this object.
    const UpdateChecker checker = *this;
    auto work = [checker, runningVersion](std::stop_token stop) {
        return checker.checkNow(runningVersion, stop);
    };
    UpdateResult result = co_await onExecutor(std::move(work));
    co_return result;
}

UpdateResult UpdateChecker::parseReleases(const std::string& body, const std::string& runningVersion) {
    // With exceptions turned off, malformed JSON comes back as a discarded value and ends in
    // Failed like any other wrong shape.
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.empty() ||
        !document.contains("releases")) {
        throw Failed(notAReleaseList);
    }
    const nlohmann::json& entries = document["releases"];
    // One entry that is not an object rejects the whole list. An empty array passes and leads to
    // "up to date".
    if (!entries.is_array() || !std::all_of(entries.begin(), entries.end(),
                                            [](const nlohmann::json& entry) { return entry.is_object(); })) {
        throw Failed(notAReleaseList);
    }
    std::optional<AppRelease> newest;
    for (const nlohmann::json& entry : entries) {
        std::optional<AppRelease> release = AppRelease::parse(entry);
        // Only a strictly newer version replaces the current pick, so of "1.2" and "1.2.0" the one
        // listed first stays.
        if (release && (!newest || compareVersions(newest->version, release->version) == -1)) {
            newest = std::move(release);
        }
    }
    if (newest && compareVersions(newest->version, runningVersion) == 1) {
        return UpdateResult::available(std::move(*newest));
    }
    return UpdateResult::upToDate();
}

// Compares place by place as numbers, with missing places as 0: "1.10" is newer than "1.9", and
// "1.2" equals "1.2.0".
int UpdateChecker::compareVersions(const std::string& a, const std::string& b) {
    const std::vector<std::int64_t> left = versionNumbers(a);
    const std::vector<std::int64_t> right = versionNumbers(b);
    for (std::size_t index = 0; index < std::max(left.size(), right.size()); ++index) {
        const std::int64_t x = index < left.size() ? left[index] : 0;
        const std::int64_t y = index < right.size() ? right[index] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace tolvex
