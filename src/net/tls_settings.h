// TLS settings of a mail connection beyond the fixed ones (full chain and host-name verification, TLS
// 1.2 or later, which cannot be changed).
#pragma once

#include <filesystem>
#include <optional>

namespace tolvex {

struct TLSSettings {
    // For tests only: one more trusted root (a PEM file), added to the system's trust store. It never
    // turns verification off; the host name is still checked.
    std::optional<std::filesystem::path> extraTrustAnchor;

    bool operator==(const TLSSettings&) const = default;
};

} // namespace tolvex
