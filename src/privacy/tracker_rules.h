#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// The known e-mail tracking-service hosts and the test whether an image is a tracker. An immutable
// value; `standard()` is a process-wide constant.
struct TrackerRules {
    enum class Reason { knownTracker, tinyImage, hiddenImage };

    static std::string toRaw(Reason reason);
    static std::optional<Reason> fromRaw(std::string_view raw);

    // Lower case, without scheme, port or leading dot; the first matching entry is the one reported.
    std::vector<std::string> knownTrackerHosts;

    bool operator==(const TrackerRules&) const = default;

    static const TrackerRules& standard();

    // The entry of `hosts` equal to the address's host or of which the host is a subdomain; none when
    // the address is not a URL, has no host, or matches no entry.
    static std::optional<std::string> matchingTrackerHost(std::string_view address,
                                                          const std::vector<std::string>& hosts);
    // The same for a host already taken from an address (lower case, not empty).
    static std::optional<std::string> matchingTrackerEntry(std::string_view host,
                                                           const std::vector<std::string>& hosts);

    // Why the image at `address` with these attributes is a tracker, or none.
    static std::optional<Reason> classify(std::string_view address, const std::optional<std::string>& width,
                                          const std::optional<std::string>& height,
                                          const std::optional<std::string>& style,
                                          const std::vector<std::string>& hosts);
    // The same for an image whose address matches no tracker host: whether it looks like a pixel.
    static std::optional<Reason> classifyByLook(const std::optional<std::string>& width,
                                                const std::optional<std::string>& height,
                                                const std::optional<std::string>& style);

    // The number a declaration of `property` in a style text (lower case, no white space) gives.
    static std::optional<double> cssLength(std::string_view style, std::string_view property);
};

} // namespace tolvex
