// The two flags the sync engine sets or clears on the server.
#pragma once

#include <optional>
#include <string_view>

namespace tolvex {

enum class MailFlag { seen, flagged };

inline std::string_view toRaw(MailFlag flag) {
    return flag == MailFlag::seen ? "seen" : "flagged";
}

template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);

template <> inline std::optional<MailFlag> fromRaw<MailFlag>(std::string_view raw) {
    if (raw == "seen")
        return MailFlag::seen;
    if (raw == "flagged")
        return MailFlag::flagged;
    return std::nullopt;
}

} // namespace tolvex
