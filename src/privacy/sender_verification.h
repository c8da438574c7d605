// Reads the sender authentication verdict (Authentication-Results, RFC 8601) that the account's own
// receiving server wrote into a message, and derives the verified flag, the origin shown in the message
// details and the remote-image policy. Pure functions; safe on any thread.
//
// Only the receiving server's own headers count. A sender can write any Authentication-Results header it
// likes, so every operation that reads a message takes `receivingServer`: the authentication service
// identifier (authserv-id) that the account's receiving server puts at the head of its headers. The trusted
// headers are the topmost ones carrying exactly that identifier (see authenticationResults); an empty
// identifier trusts nothing.
#pragma once

#include "privacy/image_policy.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class SenderVerification {
public:
    SenderVerification() = delete;

    struct MethodResult {
        std::string method; // lower case, version suffix dropped ("dkim")
        std::string result; // lower case ("pass")
        // Property names in lower case ("header.d"); values in lower case without leading or trailing
        // "<", ">" and "@". The first value of a repeated name wins.
        std::map<std::string, std::string> properties;
        bool operator==(const MethodResult&) const = default;
    };

    struct Origin {
        std::optional<std::string> mailedBy;  // envelope sender domain that SPF passed
        std::optional<std::string> signedBy;  // domain of a passing DKIM signature
        std::optional<std::string> checkedBy; // authserv-id of the server that wrote the results
        bool operator==(const Origin&) const = default;
    };

    // True when the From domain of `sender` is verified by a DMARC pass (aligned header.from) or, when the
    // trusted results hold no DMARC result at all, by an aligned DKIM pass.
    static bool isVerified(std::span<const std::uint8_t> raw, std::string_view sender,
                           std::string_view receivingServer);

    // The origin read from the trusted headers; all fields absent when there are none.
    static Origin origin(std::span<const std::uint8_t> raw, std::string_view receivingServer);

    // The values (after the colon, untrimmed) of the trusted Authentication-Results headers, topmost first:
    // walking the header block from the top, the first header whose authserv-id equals `receivingServer`
    // (ignoring letter case) and the ones after it, until a Received header or an Authentication-Results
    // header of another identifier ends the run. Headers above the first match are passed over.
    static std::vector<std::string> authenticationResults(std::span<const std::uint8_t> raw,
                                                          std::string_view receivingServer);

    // The method results of one header value, in header order; the first segment (the authserv-id) is not
    // a result and malformed segments are skipped.
    static std::vector<MethodResult> parseResults(std::string_view value);

    // The authserv-id of one header value: its first token (comments and quotes handled), in lower case;
    // empty when there is none.
    static std::string serviceIdentifier(std::string_view value);

    static ImagePolicy imagePolicy(bool senderAllowed, bool loadVerifiedImages, bool verified);

    // Both contain a "." and are equal, or one is a subdomain of the other (no public-suffix list).
    static bool aligned(std::string_view a, std::string_view b);

    // The last non-empty "@"-piece of a value, kept only when it contains a ".".
    static std::optional<std::string> domainPart(const std::optional<std::string>& value);
};

} // namespace tolvex
