// Brand-logo records and mark certificates: reads the certificate address from a brand-logo TXT record,
// checks a fetched PEM chain against the pinned root, the sender's domain and a date, and hands back the
// SVG logo carried in the leaf only when every check passed. Pure functions; safe on any thread (the
// pinned set and the compiled patterns are built once).
#pragma once

#include "platform/url.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class MarkCertificate {
public:
    MarkCertificate() = delete;

    using Bytes = std::vector<std::uint8_t>;

    // Why a certificate document gives no logo; the caller treats every case alike.
    class Failure : public std::runtime_error {
    public:
        enum class Kind { unreadable, untrustedRoot, invalidChain, wrongDomain, noLogo, unsafeLogo };
        explicit Failure(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const Failure& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    static constexpr std::size_t maxDocumentSize = 200000;
    static constexpr std::size_t maxLogoSize = 256000;

    // SHA-256 digests (64 lower-case hex digits) of the DER encoding of the trusted mark-certificate roots,
    // from the build setting TOLVEX_MARK_ROOT_SHA256; empty when the build sets none.
    static const std::set<std::string>& pinnedRootDigests();

    // The https address in tag "a" of a "v=BIMI1" record, or none.
    static std::optional<Url> parseRecord(std::string_view record);

    // The logo's SVG bytes. Throws Failure, the first failing check deciding the kind.
    static Bytes verify(std::span<const std::uint8_t> document, std::string_view domain,
                        std::chrono::system_clock::time_point date);
    // The same against an explicit set of pinned root digests.
    static Bytes verify(std::span<const std::uint8_t> document, std::string_view domain,
                        std::chrono::system_clock::time_point date, const std::set<std::string>& pinnedRoots);

    // The DER bytes of every CERTIFICATE block of a PEM document, in order.
    static std::vector<Bytes> pemCertificates(std::span<const std::uint8_t> document);

    // The usable DNS names of a DER certificate's subject alternative names: lower case, with a ".",
    // wildcards left out. Empty for a certificate that cannot be read.
    static std::vector<std::string> dnsNames(std::span<const std::uint8_t> certificate);

    // The SVG carried as a "data:image/svg+xml;base64," address in a DER certificate, inflated when it is
    // gzip-compressed; none when absent, malformed or outside 1 to maxLogoSize bytes.
    static std::optional<Bytes> extractLogo(std::span<const std::uint8_t> certificate);

    // Inflates gzip data (RFC 1952, magic tested by the caller); none when damaged or when the output
    // would pass `limit` bytes (inflation stops there).
    static std::optional<Bytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit = maxLogoSize);

    // True when the SVG holds no script, no active or embedding element, no event handler and no reference
    // outside the document.
    static bool isSafeLogo(std::span<const std::uint8_t> svg);

private:
    // Base64 of the standard alphabet with "=" padding; `lenient` skips characters outside the alphabet.
    static std::optional<Bytes> decodeBase64(std::string_view text, bool lenient);
};

} // namespace tolvex
