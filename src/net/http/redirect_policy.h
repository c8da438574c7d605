// The redirect rule of one LedgeredHTTP request: decides, for every redirect of a chain, whether it is
// followed. Each hop is judged against the first request.
#pragma once

#include "net/http/ledgered_http.h"

#include <optional>
#include <string>

namespace tolvex {

class Url;

struct RedirectPolicy {
    // The first request's host, in lower case.
    std::string host;
    LedgeredHTTP::Redirects redirects = LedgeredHTTP::Redirects::refuse;

    // `firstPort` is the port of the first request's URL (443 when absent).
    bool shouldFollow(const Url& next, std::optional<int> firstPort) const;
};

} // namespace tolvex
