/*
 * Holds the fixed notice text and builds the privacy link from an optional site host. The address
 * is joined as text, then parsed and compared with the parser's own spelling, so a host that
 * doesn't survive unchanged gives no link.
 */
#include "app/setup/google_data_notice.h"

#include "platform/url.h"

namespace tolvex {

const char* const GoogleDataNotice::text =
    "Tolvex Mail's use of information received from Google APIs adheres to the Google API Services User "
    "Data Policy, including the Limited Use requirements. Your Gmail is read, sent and organised only as you "
    "direct in this app. It is stored on this computer, encrypted, and is never sent to the makers of Tolvex "
    "Mail, who run no server for it. It is not used for advertising, not sold, and not used to train AI "
    "models.";

std::optional<std::string> GoogleDataNotice::privacyAddress(const std::optional<std::string>& siteHost) {
    if (!siteHost) {
        return std::nullopt;
    }
    const std::size_t first = siteHost->find_first_not_of(" \t");
    // A host of blanks only counts as absent; past this check the trimmed host has at least one
    // character.
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const std::string host = siteHost->substr(first, siteHost->find_last_not_of(" \t") - first + 1);
    const std::string address = "https://" + host + "/privacy";
    const std::optional<Url> url = Url::parse(address);
    // A text the parser had to rewrite (blanks, stray characters) is no valid address.
    if (!url || url->toString() != address || !url->host() || url->host()->empty() ||
        url->scheme() != "https") {
        return std::nullopt;
    }
    return address;
}

} // namespace tolvex
