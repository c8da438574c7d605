// Watches the bytes an IMAP server sends and enforces a cap on each response: the text of one response
// (its lines up to the CRLF that ends it) may not exceed the cap. Literal contents ({n} followed by n
// bytes: message bodies and header blocks) do not count toward it. One per connection, fed in order
// by the connection's reader; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex {

class IMAPResponseGuard {
public:
    explicit IMAPResponseGuard(std::size_t cap) : cap_(cap) {}

    // Takes the next bytes received; false once a response has passed the cap.
    bool consume(std::string_view bytes);

    std::size_t cap() const { return cap_; }

    // The most literal bytes one response may carry (a fetched message or header block); a larger
    // announcement fails before its bytes arrive. Unlimited unless set.
    void setLiteralLimit(std::size_t limit) { literalLimit_ = limit; }
    std::size_t literalLimit() const { return literalLimit_; }
    // The limit the last failing response passed: the cap or the literal limit.
    std::size_t passedLimit() const { return passedLimit_; }

private:
    // The literal announced at the end of the line just ended, if any.
    bool takeLiteralAnnouncement();

    std::size_t cap_;
    std::size_t responseBytes_ = 0;
    std::uint64_t literalLeft_ = 0;
    std::size_t literalLimit_ = SIZE_MAX;
    std::uint64_t responseLiteralBytes_ = 0;
    std::size_t passedLimit_ = 0;
    // The end of the current line, enough to read a literal announcement.
    std::string lineTail_;
};

} // namespace tolvex
