// The category tabs a server may file messages under.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tolvex {

enum class ServerTab { primary, social, promotions, updates, forums };

// fromRaw searches only this list, so a new tab must be added here as well as to the enum and
// toRaw.
inline constexpr std::array<ServerTab, 5> allServerTabs = {
    ServerTab::primary, ServerTab::social, ServerTab::promotions, ServerTab::updates, ServerTab::forums};

inline std::string_view toRaw(ServerTab tab) {
    switch (tab) {
    case ServerTab::primary:
        return "primary";
    case ServerTab::social:
        return "social";
    case ServerTab::promotions:
        return "promotions";
    case ServerTab::updates:
        return "updates";
    case ServerTab::forums:
        return "forums";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "primary";
}

template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);

// The match is exact and case-sensitive: "social" gives the tab, "Social" gives nothing.
template <> inline std::optional<ServerTab> fromRaw<ServerTab>(std::string_view raw) {
    for (const ServerTab tab : allServerTabs) {
        if (toRaw(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

} // namespace tolvex
