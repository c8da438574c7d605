// What selecting a folder reports.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvex {

struct FolderStatus {
    std::uint32_t uidValidity = 0;
    // 0 when the server did not say.
    std::uint32_t uidNext = 0;
    // EXISTS.
    int messageCount = 0;
    // Absent when the server offers no CONDSTORE value.
    std::optional<std::uint64_t> highestModSeq;

    bool operator==(const FolderStatus&) const = default;
};

} // namespace tolvex
