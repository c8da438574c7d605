// Values the build compiles into the program (the CMake cache variables of the same names), read the way
// every caller expects: trimmed of spaces and tabs, and absent when empty or an unexpanded build
// variable ("$(...)", "@VAR@", "${VAR}"). Plain functions on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// The value of one of the keys "TolvexGoogleClientID", "TolvexGoogleClientSecret",
// "TolvexMicrosoftClientID", "TolvexSiteHost" and "CFBundleShortVersionString" (the program's version);
// absent for any other key.
std::optional<std::string> infoPlistValue(std::string_view key);
// The rule above applied to one raw text.
std::optional<std::string> usableBuildValue(std::string_view raw);

// The product's web host ("TolvexSiteHost").
std::optional<std::string> websiteHost();
std::optional<std::string> microsoftClientID();

} // namespace tolvex
