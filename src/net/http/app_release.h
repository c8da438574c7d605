// One published release of the application, as listed in the site's release list.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tolvex {

struct AppRelease {
    std::string version;
    std::string build;
    std::string file;
    std::string sha256;
    std::string date;
    std::string minimumSystem;

    bool operator==(const AppRelease&) const = default;

    // One entry of the list; none when "version", "file" or "sha256" is missing, not a text or does not
    // match its pattern. "date" is cut to 10 and "minimumSystem" to 12 characters.
    static std::optional<AppRelease> parse(const nlohmann::json& entry);

    // The patterns of the three required fields, each over the whole text.
    static bool isVersion(const std::string& text);      // ^\d+(\.\d+){0,3}$
    static bool isFileName(const std::string& text);     // ^TolvexMail-\d+(\.\d+){1,3}\.dmg$
    static bool isSha256Digest(const std::string& text); // ^[0-9a-f]{64}$
};

} // namespace tolvex
