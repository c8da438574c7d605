/*
 * Judges a raw message by its Authentication-Results headers: whether the sender's domain is
 * confirmed, and which domains mailed, signed and checked it. isVerified and origin both start
 * with authenticationResults, which unfolds the header block and keeps the values written under
 * the receiving server's name, and then parse those into method results in header order. One
 * tokeniser serves all parsing, so comments and quotes are handled alike. Methods, results and
 * properties come out in lower case, which the comparisons rely on. The image policy is a separate
 * step that takes the verdict as a flag.
 */
#include "privacy/sender_verification.h"

#include "platform/ascii_text.h"
#include "platform/utf8_repair.h"

#include <algorithm>
#include <cstddef>

namespace tolvex {

namespace {

// Only the start of a message is read: the header block lies there, and the cost stays bounded.
constexpr std::size_t headerScanLimit = 262144;

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendRepairedUtf8(out, bytes);
    return out;
}

// The header block's lines with continuation lines unfolded.
std::vector<std::string> headerLines(std::span<const std::uint8_t> raw) {
    const std::string text = decodeUtf8(raw.first(std::min(raw.size(), headerScanLimit)));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // An empty line ends the header block. A line of blanks after a header does not: it is a
        // continuation with nothing to add.
        if (line.empty()) {
            break;
        }
        // The blanks around a continuation shrink to one space: "A: x" followed by a tab and "y"
        // becomes "A: x y". An indented line with no line before it is kept as it stands.
        if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            const auto first = line.find_first_not_of(" \t");
            std::string_view trimmed;
            if (first != std::string_view::npos) {
                trimmed = line.substr(first, line.find_last_not_of(" \t") - first + 1);
            }
            lines.back().append(" ").append(trimmed);
        } else {
            lines.emplace_back(line);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

using Segment = std::vector<std::string>;

// Splits a header value into ";"-separated segments of tokens; "=" is a token of its own, comments are
// dropped, quoted text joins its token.
std::vector<Segment> tokenise(std::string_view value) {
    // One segment exists from the start, so front() and back() are valid even for an empty value.
    std::vector<Segment> segments(1);
    std::string token;
    int depth = 0;
    bool inQuotes = false;
    bool escaped = false;
    const auto endToken = [&] {
        if (!token.empty()) {
            segments.back().push_back(std::move(token));
            token.clear();
        }
    };
    // Escapes are tested first, then comments, then quotes, so a ";" inside either of these does
    // not split. mx.example; dkim=pass (a; b) header.d="c.example" gives {mx.example} and {dkim,
    // =, pass, header.d, =, c.example}.
    for (const char c : value) {
        if (escaped) {
            escaped = false;
            // Inside a comment the escaped character is dropped but still consumed, so "\)" does
            // not close the comment.
            if (depth == 0) {
                token.push_back(c);
            }
            continue;
        }
        if (c == '\\' && (inQuotes || depth > 0)) {
            escaped = true;
            continue;
        }
        if (depth > 0) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
            continue;
        }
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else {
                token.push_back(c);
            }
            continue;
        }
        switch (c) {
        case '"':
            inQuotes = true;
            break;
        case '(':
            endToken();
            depth = 1;
            break;
        case ';':
            endToken();
            segments.emplace_back();
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            endToken();
            break;
        case '=':
            endToken();
            segments.back().emplace_back("=");
            break;
        default:
            token.push_back(c);
        }
    }
    endToken();
    return segments;
}

std::string stripAddressMarks(std::string_view value) {
    const auto first = value.find_first_not_of("<>@");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(value.substr(first, value.find_last_not_of("<>@") - first + 1));
}

// Collects "name = value" triples: the first gives the method and its result, the rest the
// properties. A segment that does not open with a triple, such as a lone "none", gives no result.
std::optional<SenderVerification::MethodResult> methodResult(const Segment& segment) {
    if (segment.size() < 3) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t i = 0;
    while (i + 2 < segment.size()) {
        if (segment[i + 1] == "=" && segment[i] != "=" && segment[i + 2] != "=") {
            pairs.emplace_back(lowercasedASCII(segment[i]), lowercasedASCII(segment[i + 2]));
            i += 3;
        } else {
            // A token that starts no triple is passed over singly, so a stray word does not hide
            // the properties after it.
            ++i;
        }
    }
    if (pairs.empty() || pairs.front().first != lowercasedASCII(segment[0]) || segment[1] != "=") {
        return std::nullopt;
    }
    SenderVerification::MethodResult result;
    // Takes the first non-empty piece between slashes, which drops a version: "dkim/1" gives
    // "dkim".
    const std::string& methodSpec = pairs.front().first;
    std::size_t start = 0;
    while (start <= methodSpec.size()) {
        std::size_t slash = methodSpec.find('/', start);
        if (slash == std::string::npos) {
            slash = methodSpec.size();
        }
        if (slash > start) {
            result.method = methodSpec.substr(start, slash - start);
            break;
        }
        start = slash + 1;
    }
    result.result = pairs.front().second;
    for (std::size_t p = 1; p < pairs.size(); ++p) {
        result.properties.emplace(pairs[p].first, stripAddressMarks(pairs[p].second));
    }
    return result;
}

std::optional<std::string> property(const SenderVerification::MethodResult& result, const std::string& name) {
    const auto found = result.properties.find(name);
    if (found == result.properties.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The last non-empty "@"-piece, or the empty text.
std::string lastAtPiece(std::string_view value) {
    std::string_view rest = value;
    while (!rest.empty()) {
        const auto at = rest.rfind('@');
        const std::string_view piece = at == std::string_view::npos ? rest : rest.substr(at + 1);
        if (!piece.empty()) {
            return std::string(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        rest = rest.substr(0, at);
    }
    return {};
}

// Keeps the order of headers and of segments within them; origin depends on it when it takes the
// first pass.
std::vector<SenderVerification::MethodResult> resultsOf(const std::vector<std::string>& headers) {
    std::vector<SenderVerification::MethodResult> results;
    for (const std::string& value : headers) {
        auto parsed = SenderVerification::parseResults(value);
        results.insert(results.end(), std::make_move_iterator(parsed.begin()),
                       std::make_move_iterator(parsed.end()));
    }
    return results;
}

} // namespace

// Reads from the top, where a mail server adds its own headers. Collecting starts at the first
// results header under this server's name and ends at the next Received line or at another
// server's results header; other headers in between are ignored. Headers further down may have
// been in the message before it reached this server.
std::vector<std::string> SenderVerification::authenticationResults(std::span<const std::uint8_t> raw,
                                                                   std::string_view receivingServer) {
    static constexpr std::string_view resultsName = "authentication-results:";
    static constexpr std::string_view receivedName = "received:";
    std::vector<std::string> trusted;
    const std::string wanted = lowercasedASCII(receivingServer);
    // A header without an identifier yields the empty text, which would equal an empty server
    // name; a blank name therefore gets no headers at all.
    if (wanted.find_first_not_of(" \t") == std::string::npos) {
        return trusted;
    }
    for (const std::string& line : headerLines(raw)) {
        const std::string name = lowercasedASCII(std::string_view(line).substr(0, resultsName.size()));
        // The colon is part of the prefix, so Received-SPF does not count as a Received line.
        if (name.starts_with(receivedName)) {
            if (!trusted.empty()) {
                break; // the previous hop's headers start here
            }
            continue;
        }
        if (name != resultsName) {
            continue;
        }
        std::string value = line.substr(resultsName.size());
        if (serviceIdentifier(value) == wanted) {
            trusted.push_back(std::move(value));
        } else if (!trusted.empty()) {
            break;
        }
    }
    return trusted;
}

// Takes the first token of the first segment, so a version after it is left out: "mx.example 1"
// gives "mx.example".
std::string SenderVerification::serviceIdentifier(std::string_view value) {
    const auto segments = tokenise(value);
    if (segments.front().empty()) {
        return {};
    }
    return lowercasedASCII(segments.front().front());
}

std::vector<SenderVerification::MethodResult> SenderVerification::parseResults(std::string_view value) {
    const auto segments = tokenise(value);
    std::vector<MethodResult> results;
    // Segment 0 holds the server's identifier, so a value without ";" gives no results.
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (auto result = methodResult(segments[i])) {
            results.push_back(std::move(*result));
        }
    }
    return results;
}

// True for equal domains and when one is a subdomain of the other, in either direction; siblings
// such as a.c.example and b.c.example do not align. The added dot keeps badc.example apart from
// c.example. Both need a dot of their own, or a bare "com" would align with every name under it.
bool SenderVerification::aligned(std::string_view a, std::string_view b) {
    const std::string left = lowercasedASCII(a);
    const std::string right = lowercasedASCII(b);
    if (left.find('.') == std::string::npos || right.find('.') == std::string::npos) {
        return false;
    }
    return left == right || left.ends_with("." + right) || right.ends_with("." + left);
}

std::optional<std::string> SenderVerification::domainPart(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string piece = lastAtPiece(*value);
    if (piece.find('.') == std::string::npos) {
        return std::nullopt;
    }
    return piece;
}

// One DMARC pass whose header.from aligns with the sender is enough. The DKIM loop is reached when
// there is no DMARC result at all, and there one aligned passing signature suffices.
bool SenderVerification::isVerified(std::span<const std::uint8_t> raw, std::string_view sender,
                                    std::string_view receivingServer) {
    const std::string fromDomain = lowercasedASCII(lastAtPiece(sender));
    if (fromDomain.empty()) {
        return false;
    }
    const auto results = resultsOf(authenticationResults(raw, receivingServer));
    bool anyDmarc = false;
    for (const MethodResult& result : results) {
        if (result.method != "dmarc") {
            continue;
        }
        // Set before the pass is tested, so a failed DMARC result, or a pass for another domain,
        // also rules out DKIM.
        anyDmarc = true;
        const auto headerFrom = property(result, "header.from");
        if (result.result == "pass" && headerFrom && aligned(*headerFrom, fromDomain)) {
            return true;
        }
    }
    // A DMARC result always outweighs DKIM.
    if (anyDmarc) {
        return false;
    }
    for (const MethodResult& result : results) {
        if (result.method != "dkim" || result.result != "pass") {
            continue;
        }
        std::string signingDomain;
        if (const auto d = property(result, "header.d")) {
            signingDomain = *d;
        } else if (const auto i = property(result, "header.i")) {
            // header.i can hold a whole address, so it is cut down to the part after the "@".
            signingDomain = lastAtPiece(*i);
        } else {
            continue;
        }
        if (aligned(signingDomain, fromDomain)) {
            return true;
        }
    }
    return false;
}

SenderVerification::Origin SenderVerification::origin(std::span<const std::uint8_t> raw,
                                                      std::string_view receivingServer) {
    Origin origin;
    const auto headers = authenticationResults(raw, receivingServer);
    if (headers.empty()) {
        return origin;
    }
    const auto results = resultsOf(headers);
    for (const MethodResult& result : results) {
        if (result.method == "spf" && result.result == "pass") {
            origin.mailedBy = domainPart(property(result, "smtp.mailfrom"));
            // The first SPF pass settles the field, even when it yields no domain; later ones are
            // not tried. The DKIM loop below does the same.
            break;
        }
    }
    for (const MethodResult& result : results) {
        if (result.method == "dkim" && result.result == "pass") {
            auto signer = property(result, "header.d");
            origin.signedBy = domainPart(signer ? signer : property(result, "header.i"));
            break;
        }
    }
    // The identifier at the head of the receiving server's first header, read as the value of a property
    // so that comments and quotes are handled like everywhere else.
    const std::string& value = headers.front();
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) {
            end = value.size();
        }
        if (end > start) {
            // The "x" fills segment 0, which parseResults skips. "mx.example 1" thus becomes the
            // pair id and mx.example, and the version falls away.
            const auto parsed = parseResults("x; id=" + value.substr(start, end - start));
            if (!parsed.empty() && parsed.front().result.find('.') != std::string::npos) {
                origin.checkedBy = parsed.front().result;
            }
            break;
        }
        start = end + 1;
    }
    return origin;
}

// loadVerifiedImages matters just for a verified sender that is not allowed by itself. An allowed
// but unverified sender gets a value of its own instead of blocked, so the caller can tell the two
// apart.
ImagePolicy SenderVerification::imagePolicy(bool senderAllowed, bool loadVerifiedImages, bool verified) {
    if (verified) {
        if (senderAllowed) {
            return ImagePolicy::loadForSender;
        }
        return loadVerifiedImages ? ImagePolicy::loadVerified : ImagePolicy::blocked;
    }
    return senderAllowed ? ImagePolicy::senderNotVerified : ImagePolicy::blocked;
}

} // namespace tolvex
