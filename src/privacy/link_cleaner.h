#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/url.h"

namespace tolvex {

// Removes click-tracking query parameters from links. An immutable value; `clean` may run on any
// thread. The default name tables are process-wide constants.
struct LinkCleaner {
    struct Result {
        Url url;
        std::vector<std::string> removed; // the removed items' names as written, in query order
        bool operator==(const Result&) const = default;
    };

    LinkCleaner(std::unordered_set<std::string> trackingParameters, std::vector<std::string> trackingPrefixes)
        : trackingParameters(std::move(trackingParameters)), trackingPrefixes(std::move(trackingPrefixes)) {}

    std::unordered_set<std::string> trackingParameters; // lower case
    std::vector<std::string> trackingPrefixes;          // lower case

    static const std::unordered_set<std::string>& defaultTrackingParameters();
    static const std::vector<std::string>& defaultTrackingPrefixes();

    // The URL without its tracking query items. Never fails: when nothing is removed, or the cleaned
    // components do not form a URL, the URL comes back unchanged.
    Result clean(const Url& url) const;
    // The text of clean(url).url, made without reading the cleaned text again as a URL: the kept items
    // of a URL's query joined again always form one, with the same scheme, user, host and port.
    struct CleanedText {
        std::string text;
        std::vector<std::string> removed;
    };
    CleanedText cleanText(const Url& url) const;
    // The same from the parts of a URL: its normalised text, query and fragment.
    CleanedText cleanText(std::string_view text, std::optional<std::string_view> query,
                          std::optional<std::string_view> fragment) const;
    bool isTrackingParameter(std::string_view name) const;

private:
    struct Kept {
        std::optional<std::string> query; // none when no item is kept
        std::vector<std::string> removed;
    };
    Kept keptQuery(std::string_view query) const;
};

} // namespace tolvex
