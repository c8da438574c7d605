// A closed range of server UIDs, lower to upper; callers keep lower <= upper.
#pragma once

#include <cstdint>

namespace tolvex {

struct UIDRange {
    std::uint32_t lower = 1;
    std::uint32_t upper = 1;

    bool contains(std::uint32_t uid) const { return lower <= uid && uid <= upper; }

    bool operator==(const UIDRange&) const = default;
};

} // namespace tolvex
