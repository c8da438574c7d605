/*
 * Looks up values compiled into the program by key and passes each through usableBuildValue, so a
 * blank or unexpanded one reads like an unknown key.
 */
#include "app/accounts/build_settings.h"

#include "build_info.h"

namespace tolvex {

std::optional<std::string> usableBuildValue(std::string_view raw) {
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // The second search cannot fail, since a non-blank character was found. For two spaces, "ab"
    // and a space, first is 2 and last is 3, giving length 2.
    const std::string_view value = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
    // The length check keeps a lone "@" as a value, as its front and back are the same character.
    const bool unexpanded = value.starts_with("$(") || value.starts_with("${") ||
                            (value.size() >= 2 && value.front() == '@' && value.back() == '@');
    if (unexpanded) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> infoPlistValue(std::string_view key) {
    if (key == "TolvexGoogleClientID") {
        return usableBuildValue(build_info::kGoogleClientID);
    }
    if (key == "TolvexGoogleClientSecret") {
        return usableBuildValue(build_info::kGoogleClientSecret);
    }
    if (key == "TolvexMicrosoftClientID") {
        return usableBuildValue(build_info::kMicrosoftClientID);
    }
    if (key == "TolvexSiteHost") {
        return usableBuildValue(build_info::kSiteHost);
    }
    if (key == "CFBundleShortVersionString") {
        return usableBuildValue(build_info::kShortVersionString);
    }
    return std::nullopt;
}

std::optional<std::string> websiteHost() {
    return infoPlistValue("TolvexSiteHost");
}

std::optional<std::string> microsoftClientID() {
    return infoPlistValue("TolvexMicrosoftClientID");
}

} // namespace tolvex
