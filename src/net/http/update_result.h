// The answer of an update check: a newer published release, or none.
#pragma once

#include "net/http/app_release.h"

#include <optional>

namespace tolvex {

struct UpdateResult {
    enum class Kind { available, upToDate };

    Kind kind = Kind::upToDate;
    // The newest release; set only when `kind` is available.
    std::optional<AppRelease> release;

    static UpdateResult available(AppRelease newest) { return {Kind::available, std::move(newest)}; }
    static UpdateResult upToDate() { return {}; }

    bool operator==(const UpdateResult&) const = default;
};

} // namespace tolvex
