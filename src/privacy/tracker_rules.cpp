/*
 * Decides whether an image in a mail is a tracker, first by the host of its address and then by
 * its size and style. classify takes the host list from its caller rather than reading standard(),
 * and a host match ends the decision before the look is examined. The look test reads the width
 * and height attributes, then hiding declarations in the style, then the style's own width and
 * height. Sizes that cannot be read as numbers count as absent, so they never make an image a
 * tracker by themselves.
 */
#include "privacy/tracker_rules.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/url.h"

namespace tolvex {

namespace {

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Removes "px" wherever it stands, in one pass from left to right, so "12px" becomes "12". Only
// lower case is matched, so callers lower the text first.
std::string withoutPx(std::string text) {
    for (std::size_t at = text.find("px"); at != std::string::npos; at = text.find("px", at))
        text.erase(at, 2);
    return text;
}

// A decimal floating-point number filling the whole text ("1", "2.0", "1e0", "nan", "inf").
std::optional<double> parseNumber(std::string_view text) {
    // strtod skips leading white space and would take an empty text as 0, so both are refused
    // here; otherwise a bare "px" would pass for a zero size.
    if (text.empty() || isTrimmed(text.front()))
        return std::nullopt;
    const std::string copy(text);
    // Hexadecimal forms are not decimal numbers.
    const std::string lowered = lowercasedASCII(copy);
    if (lowered.find("0x") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be consumed: "50%" stops at the percent sign and gives no number.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

std::optional<double> dimension(const std::optional<std::string>& attribute) {
    if (!attribute)
        return std::nullopt;
    const std::string text = withoutPx(lowercasedASCII(*attribute));
    return parseNumber(trimmedASCII(text, " \t"));
}

// NaN is never within the bound, while negative numbers are, so a width of "-1" counts as tiny.
bool atMost(double value, double bound) {
    return !std::isnan(value) && value <= bound;
}

} // namespace

std::string TrackerRules::toRaw(Reason reason) {
    switch (reason) {
    case Reason::knownTracker:
        return "knownTracker";
    case Reason::tinyImage:
        return "tinyImage";
    case Reason::hiddenImage:
        return "hiddenImage";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// The exact inverse of toRaw; letter case matters, and unknown text gives none. A new reason needs
// an entry in both functions.
std::optional<TrackerRules::Reason> TrackerRules::fromRaw(std::string_view raw) {
    if (raw == "knownTracker")
        return Reason::knownTracker;
    if (raw == "tinyImage")
        return Reason::tinyImage;
    if (raw == "hiddenImage")
        return Reason::hiddenImage;
    return std::nullopt;
}

const TrackerRules& TrackerRules::standard() {
    // Hosts that serve open-tracking pixels or rewritten click links in bulk and sales mail, from
    // the public documentation and the visible mail of each service.
    static const TrackerRules rules{{
        // mailing-list and marketing services
        "list-manage.com",    // Mailchimp open pixels and click links
        "rs6.net",            // Constant Contact click links
        "cmail19.com",        // Campaign Monitor tracking
        "klclick.com",        // Klaviyo click and open tracking
        "mjt.lu",             // Mailjet tracking
        "exct.net",           // Salesforce Marketing Cloud click links
        "en25.com",           // Oracle Eloqua tracking
        "hubspotlinks.com",   // HubSpot click links
        "t.hubspotemail.net", // HubSpot open pixels
        // transactional-mail services
        "mandrillapp.com",   // Mailchimp Transactional open pixels
        "ct.sendgrid.net",   // SendGrid open and click tracking
        "awstrack.me",       // Amazon SES open and click tracking
        "sparkpostmail.com", // SparkPost tracking
        "pstmrk.it",         // Postmark click links
        // sales-mail trackers that senders add to one-to-one mail
        "mailtrack.io", "t.yesware.com",
        "mailstat.us", // Streak
        "getnotify.com",
        // analytics pixels
        "google-analytics.com", // measurement-protocol pixels
        "emltrk.com",           // Litmus mail analytics
    }};
    return rules;
}

std::optional<std::string> TrackerRules::matchingTrackerHost(std::string_view address,
                                                             const std::vector<std::string>& hosts) {
    const std::optional<Url> url = Url::parse(trimmedASCII(address));
    if (!url)
        return std::nullopt;
    const std::optional<std::string> rawHost = url->host();
    if (!rawHost || rawHost->empty())
        return std::nullopt;
    // Entries are compared byte for byte, so the host is put in lower case first.
    return matchingTrackerEntry(lowercasedASCII(*rawHost), hosts);
}

std::optional<std::string> TrackerRules::matchingTrackerEntry(std::string_view host,
                                                              const std::vector<std::string>& hosts) {
    for (const std::string& entry : hosts) {
        if (host == entry)
            return entry;
        // The suffix must start right after a dot. For the entry "list-manage.com" (15
        // characters), "a.list-manage.com" (17) has its dot at index 17 - 15 - 1 = 1 and matches,
        // while "mylist-manage.com" has "y" there and does not. The strict size test keeps that
        // index from wrapping below zero.
        if (host.size() > entry.size() &&
            host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return entry;
    }
    return std::nullopt;
}

std::optional<TrackerRules::Reason> TrackerRules::classify(std::string_view address,
                                                           const std::optional<std::string>& width,
                                                           const std::optional<std::string>& height,
                                                           const std::optional<std::string>& style,
                                                           const std::vector<std::string>& hosts) {
    if (matchingTrackerHost(address, hosts))
        return Reason::knownTracker;
    return classifyByLook(width, height, style);
}

std::optional<TrackerRules::Reason> TrackerRules::classifyByLook(const std::optional<std::string>& width,
                                                                 const std::optional<std::string>& height,
                                                                 const std::optional<std::string>& style) {
    const std::optional<double> w = dimension(width);
    const std::optional<double> h = dimension(height);
    // With both sizes known the bound is 2, so 2 by 2 is tiny but 1 by 100 is not. With one size
    // known the bound drops to 1, because the other side may be large; width "1" with height
    // "100%" is judged this way by its width alone.
    if (w && h) {
        if (atMost(*w, 2) && atMost(*h, 2))
            return Reason::tinyImage;
    } else if (w) {
        if (atMost(*w, 1))
            return Reason::tinyImage;
    } else if (h) {
        if (atMost(*h, 1))
            return Reason::tinyImage;
    }

    // All white space goes, so that "display: none" and "display:none" match the same search, and
    // cssLength gets the compact text it expects.
    std::string css;
    for (char c : lowercasedASCII(style.value_or("")))
        if (!isTrimmed(c))
            css += c;
    if (css.find("display:none") != std::string::npos)
        return Reason::hiddenImage;
    if (css.find("visibility:hidden") != std::string::npos)
        return Reason::hiddenImage;
    // The zero must end its declaration, by a semicolon or the end of the text (9 is the length of
    // "opacity:0"); otherwise "opacity:0.5" would count as hidden.
    if (css.find("opacity:0;") != std::string::npos ||
        (css.size() >= 9 && css.compare(css.size() - 9, 9, "opacity:0") == 0))
        return Reason::hiddenImage;

    // Unlike the attributes, the style must give both sizes; a small width alone decides nothing.
    const std::optional<double> cssWidth = cssLength(css, "width");
    const std::optional<double> cssHeight = cssLength(css, "height");
    if (cssWidth && cssHeight && atMost(*cssWidth, 2) && atMost(*cssHeight, 2))
        return Reason::tinyImage;
    return std::nullopt;
}

// Walks the declarations between semicolons; in "width:1px;height:1px" a search for "height"
// passes over the first, continues at index 10 and returns 1. The first declaration of the
// property with a non-empty value decides, so "width:auto;width:1px" gives none.
std::optional<double> TrackerRules::cssLength(std::string_view style, std::string_view property) {
    std::size_t start = 0;
    while (start <= style.size()) {
        const std::size_t semicolon = style.find(';', start);
        const std::string_view declaration = style.substr(
            start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
        // Moving past the end after the last declaration is what stops the loop, and it must
        // happen before the continue statements below.
        start = semicolon == std::string_view::npos ? style.size() + 1 : semicolon + 1;
        if (declaration.empty())
            continue;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == declaration.size())
            continue;
        // The whole name is compared, so "max-width" is not taken for "width".
        if (declaration.substr(0, colon) != property)
            continue;
        const std::string value = withoutPx(lowercasedASCII(declaration.substr(colon + 1)));
        return parseNumber(trimmedASCII(value, " \t"));
    }
    return std::nullopt;
}

} // namespace tolvex
