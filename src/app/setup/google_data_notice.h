// The fixed statement on data received from Google, and the address of its privacy-policy link.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

struct GoogleDataNotice {
    static const char* const text;
    static constexpr const char* linkTitle = "Privacy Policy";
    static constexpr const char* linkReason = "Privacy policy";

    // "https://" + the site host (trimmed of spaces and tabs) + "/privacy"; none without a host or when
    // the joined text is no valid web address with a host.
    static std::optional<std::string> privacyAddress(const std::optional<std::string>& siteHost);
};

} // namespace tolvex
