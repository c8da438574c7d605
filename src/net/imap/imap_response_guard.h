// Watches the bytes an IMAP server sends, before libetpan parses them, and stops a response that
// would exhaust the client:
// - the text of one response (its lines up to the CRLF that ends it) may not exceed the cap; literal
//   contents ({n} followed by n bytes: message bodies and header blocks) do not count toward it, but
//   toward the literal limit of the response;
// - a literal is taken only where the grammar has one (never in the text of a status response or a
//   continuation request), with at most 10 digits and never above 2^32-1 (libetpan reads 32 bits);
// - parentheses may nest at most `depthLimit` deep (libetpan's parser recurses into each level); in
//   FETCH data a deeper group is cut: the guard hands libetpan a one-part text body in its place where
//   a body stands (right after a parenthesis), NIL elsewhere, and drops the group's bytes, so one deeply
//   nested message loses only its structure below the limit;
// - a NUL in a LIST or LSUB response becomes the byte 0xFF, so that libetpan does not cut the folder's
//   name there; which LIST responses held one is kept, so that such a name is not taken for one with
//   a real 0xFF;
// - all bytes answering one command (up to its tagged response) may not exceed the command limit;
// - the numbers libetpan reads into 32 bits (message numbers, UIDs, sizes, UIDVALIDITY, UIDNEXT,
//   UNSEEN, SEARCH results) may not exceed 2^32-1, where libetpan would wrap them.
// It also remembers the status of the last tagged response. One per connection, fed in order by the
// connection's reader; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class IMAPResponseGuard {
public:
    static constexpr int depthLimit = 64;

    enum class Failure {
        none,
        responseCap,
        literalLimit,
        commandLimit,
        responseCount,
        nesting,
        badLiteral,
        badNumber
    };
    enum class Status { none, ok, no, bad };

    explicit IMAPResponseGuard(std::size_t cap) : cap_(cap) {}

    // Takes the next bytes received; false once a response has broken a rule (see `failure`). When it
    // cut a group nested too deep, `rewrote` is true and `rewritten` holds the bytes to parse instead.
    bool consume(std::string_view bytes);
    bool rewrote() const { return rewriting_; }
    const std::string& rewritten() const { return rewritten_; }

    std::size_t cap() const { return cap_; }

    // The most literal bytes one response may carry; a larger announcement fails before its bytes
    // arrive. Unlimited unless set.
    void setLiteralLimit(std::size_t limit) { literalLimit_ = limit; }
    std::size_t literalLimit() const { return literalLimit_; }
    // The most bytes, literals included, and the most responses until the next tagged response
    // (libetpan keeps every response of a command, each many times its size). Unlimited unless set.
    void setCommandLimit(std::uint64_t limit) { commandLimit_ = limit; }
    std::uint64_t commandLimit() const { return commandLimit_; }
    void setResponseCountLimit(std::uint64_t limit) { responseCountLimit_ = limit; }
    std::uint64_t responseCountLimit() const { return responseCountLimit_; }

    // The rule the last failing response broke, and for the limits the limit it passed.
    Failure failure() const { return failure_; }
    std::uint64_t passedLimit() const { return passedLimit_; }
    // What the user is told when `failure` is set, for `host`.
    std::string failureText(const std::string& host) const;

    // The status of the last tagged response received.
    Status lastTaggedStatus() const { return lastTaggedStatus_; }
    // The LIST responses answering the command of the last tagged response whose name held a NUL, by
    // their place among that command's LIST responses (0 the first).
    const std::vector<std::uint64_t>& nulListings() const { return lastNulListings_; }
    // Literal bytes announced since the last tagged response.
    std::uint64_t commandLiteralBytes() const { return commandLiteralBytes_; }

private:
    enum class Kind { unknown, status, text, data, search };

    bool fail(Failure failure, std::uint64_t limit = 0);
    // From byte `at` of the bytes being consumed on, the output differs from the input.
    void startRewrite(std::size_t at);
    void cutGroup(std::size_t at);
    bool takeTextByte(char c);
    // Classifies the response from its first words.
    void classify();
    bool endToken();
    bool endLine();
    bool endResponse();

    std::size_t cap_;
    std::size_t literalLimit_ = SIZE_MAX;
    std::uint64_t commandLimit_ = UINT64_MAX;
    std::uint64_t responseCountLimit_ = UINT64_MAX;

    std::uint64_t literalLeft_ = 0;
    std::size_t responseBytes_ = 0;
    std::uint64_t responseLiteralBytes_ = 0;
    std::uint64_t commandBytes_ = 0;
    std::uint64_t commandLiteralBytes_ = 0;
    std::uint64_t commandResponses_ = 0;

    Kind kind_ = Kind::unknown;
    bool tagged_ = false;
    // The first words of the response, until it is classified.
    std::string head_;
    int depth_ = 0;
    // A LIST or LSUB response: a NUL in it (no valid name holds one) is handed on as the byte 0xFF.
    bool listing_ = false;
    // A LIST response, and whether its name held a NUL; the LIST responses since the last tagged one.
    bool listResponse_ = false;
    bool listingHasNul_ = false;
    std::uint64_t listResponses_ = 0;
    std::vector<std::uint64_t> nulListings_;
    std::vector<std::uint64_t> lastNulListings_;
    // Inside a group nested past the limit, whose bytes are dropped.
    bool cutting_ = false;
    // The bytes being consumed, the position of the byte being read, and whether it is dropped.
    std::string_view input_;
    std::size_t at_ = 0;
    bool dropByte_ = false;
    bool rewriting_ = false;
    std::string rewritten_;
    bool quoted_ = false;
    bool escaped_ = false;
    // Whether the current line holds the response's code ("[...]" right after a status word).
    bool inCode_ = false;
    bool statusStart_ = false;
    // The token being read and the one before it, upper case, for the number checks.
    std::string token_;
    std::string previousToken_;
    bool tokenTooLong_ = false;
    // The end of the current line, enough to read a literal announcement.
    std::string lineTail_;

    Failure failure_ = Failure::none;
    std::uint64_t passedLimit_ = 0;
    Status lastTaggedStatus_ = Status::none;
};

} // namespace tolvex
