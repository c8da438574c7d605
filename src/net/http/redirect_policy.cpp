#include "net/http/redirect_policy.h"

#include "platform/url.h"

#include <algorithm>
#include <cctype>

namespace tolvex {

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool RedirectPolicy::shouldFollow(const Url& next, std::optional<int> firstPort) const {
    if (redirects == LedgeredHTTP::Redirects::refuse) {
        return false;
    }
    const std::optional<std::string> nextHost = next.host();
    if (!nextHost || lowerCased(*nextHost) != host) {
        return false;
    }
    const std::optional<std::string> scheme = next.scheme();
    if (!scheme || lowerCased(*scheme) != "https") {
        return false;
    }
    return next.port().value_or(443) == firstPort.value_or(443);
}

} // namespace tolvex
