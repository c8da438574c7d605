#include "privacy/link_cleaner.h"

namespace tolvex {

const std::unordered_set<std::string>& LinkCleaner::defaultTrackingParameters() {
    static const std::unordered_set<std::string> names{
        "fbclid",        "gclid",      "dclid",      "gbraid",        "wbraid",
        "msclkid",       "yclid",      "igshid",     "mc_eid",        "mc_cid",
        "_hsenc",        "_hsmi",      "__hssc",     "__hstc",        "__hsfp",
        "hsctatracking", "mkt_tok",    "vero_id",    "vero_conv",     "oly_anon_id",
        "oly_enc_id",    "rb_clickid", "s_cid",      "ml_subscriber", "ml_subscriber_hash",
        "_kx",           "trk",        "trkcampaign"};
    return names;
}

const std::vector<std::string>& LinkCleaner::defaultTrackingPrefixes() {
    static const std::vector<std::string> prefixes{"utm_", "pk_", "mtm_"};
    return prefixes;
}

bool LinkCleaner::isTrackingParameter(std::string_view name) const {
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (trackingParameters.count(lowered))
        return true;
    for (const std::string& prefix : trackingPrefixes)
        if (lowered.rfind(prefix, 0) == 0)
            return true;
    return false;
}

LinkCleaner::Result LinkCleaner::clean(const Url& url) const {
    const std::vector<Url::QueryItem> items = url.queryItems();
    if (items.empty())
        return {url, {}};
    std::vector<std::string> removed;
    std::string kept;
    bool anyKept = false;
    for (const Url::QueryItem& item : items) {
        if (isTrackingParameter(item.name)) {
            removed.push_back(item.name);
            continue;
        }
        if (anyKept)
            kept += '&';
        kept += item.raw; // kept whole, as written
        anyKept = true;
    }
    if (removed.empty())
        return {url, {}};
    const std::optional<Url> cleaned =
        url.withQuery(anyKept ? std::optional<std::string>(kept) : std::nullopt);
    if (!cleaned)
        return {url, removed};
    return {*cleaned, removed};
}

} // namespace tolvex
