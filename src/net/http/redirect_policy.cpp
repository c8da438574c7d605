/*
 * Lets a redirect through only when it stays on the first request's host, uses https and keeps the
 * port, so a chain cannot drift to another server.
 */
#include "net/http/redirect_policy.h"

#include "platform/ascii_text.h"
#include "platform/url.h"

#include <algorithm>
#include <cctype>

namespace tolvex {

namespace {

} // namespace

bool RedirectPolicy::shouldFollow(const Url& next, std::optional<int> firstPort) const {
    if (redirects == LedgeredHTTP::Redirects::refuse) {
        return false;
    }
    const std::optional<std::string> nextHost = next.host();
    if (!nextHost || lowercasedASCII(*nextHost) != host) {
        return false;
    }
    const std::optional<std::string> scheme = next.scheme();
    if (!scheme || lowercasedASCII(*scheme) != "https") {
        return false;
    }
    // A missing port counts as 443 on both sides: none matches an explicit 443, but not 8443.
    return next.port().value_or(443) == firstPort.value_or(443);
}

} // namespace tolvex
