/*
 * Takes tracking items out of a link's query and leaves the other items exactly as written. One
 * private pass over the query splits it, asks for each decoded name whether it is a tracking
 * parameter, and gathers the kept text and the removed names. The public methods differ only in
 * how they put the link together again: as a Url, or as plain text cut and joined without parsing.
 * When nothing was removed they hand back their input, not a rebuilt one.
 */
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

// Only the name is lower-cased, so entries in either table that hold capitals would never match.
bool LinkCleaner::isTrackingParameter(std::string_view name) const {
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (trackingParameters.count(lowered))
        return true;
    // rfind from position 0 can match only at the start: "utm_source" begins with "utm_" and is
    // removed, "my_utm_x" stays.
    for (const std::string& prefix : trackingPrefixes)
        if (lowered.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// For "a=1&utm_source=x&b=2" the kept query is "a=1&b=2" and the removed list holds "utm_source".
// For "fbclid=1" no query is kept at all, which lets the callers drop the "?" as well.
LinkCleaner::Kept LinkCleaner::keptQuery(std::string_view query) const {
    Kept kept;
    if (query.empty())
        return kept;
    // The items as Url::queryItems cuts them, only the names decoded.
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = query.find('&', start);
        // For the last item npos goes in as the length and takes the rest of the query.
        const std::string_view raw = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        // An item without "=" is a name as a whole. Decoding comes before the test, so
        // "utm%5Fsource" is recognised too.
        std::string name = Url::percentDecode(raw.substr(0, raw.find('=')));
        if (isTrackingParameter(name)) {
            kept.removed.push_back(std::move(name));
        } else {
            // Asks whether an item was kept before, not whether the text is empty: in "&a=1" the
            // empty first item still gets its "&".
            if (kept.query)
                *kept.query += '&';
            else
                kept.query.emplace();
            kept.query->append(raw); // kept whole, as written
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return kept;
}

LinkCleaner::Result LinkCleaner::clean(const Url& url) const {
    Kept kept = keptQuery(url.query().value_or(""));
    if (kept.removed.empty())
        return {url, {}};
    const std::optional<Url> cleaned = url.withQuery(kept.query);
    if (!cleaned)
        return {url, std::move(kept.removed)};
    return {*cleaned, std::move(kept.removed)};
}

LinkCleaner::CleanedText LinkCleaner::cleanText(const Url& url) const {
    const std::optional<std::string> query = url.query();
    const std::optional<std::string> fragment = url.fragment();
    // The views point into the two local strings, which outlive the call; the result owns its
    // text.
    return cleanText(url.toString(), query ? std::optional<std::string_view>(*query) : std::nullopt,
                     fragment ? std::optional<std::string_view>(*fragment) : std::nullopt);
}

LinkCleaner::CleanedText LinkCleaner::cleanText(std::string_view text, std::optional<std::string_view> query,
                                                std::optional<std::string_view> fragment) const {
    Kept kept = keptQuery(query.value_or(""));
    if (kept.removed.empty())
        return {std::string(text), {}};
    // Items come out of a query only when it holds any, so the text's first "?" starts it.
    std::string cleaned(text.substr(0, text.find('?')));
    // With no item kept the "?" goes too: "/p?fbclid=1#top" becomes "/p#top". The cut above also
    // dropped the fragment, so it is put back next.
    if (kept.query)
        cleaned += "?" + *kept.query;
    if (fragment) {
        cleaned += '#';
        cleaned += *fragment;
    }
    return {std::move(cleaned), std::move(kept.removed)};
}

} // namespace tolvex
