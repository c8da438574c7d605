/*
 * Checks how Authentication-Results headers of a raw message lead to a verdict on its sender. The
 * tests follow the path of the data: a header value is split into method results, the headers of
 * the receiving server are picked out, and from these come the verified flag, the origin shown for
 * the message and the policy for remote images. Parsing is compared with a Python package run as a
 * separate process; the other expectations are written out in tables. Small helpers build the
 * message text and view it as bytes, since the checks work on raw messages.
 */
#include "privacy/sender_verification.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using MethodResult = SenderVerification::MethodResult;
using Origin = SenderVerification::Origin;

// The span does not own its bytes, so the string has to outlive it. A temporary as in
// bytes(message(...)) is fine inside one call, because it lives until the end of the full
// expression; storing the span in a variable would leave it dangling.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

// Lets googletest print a readable result when a comparison fails, such as "spf=pass
// smtp.mailfrom=b.example". It stands outside the unnamed namespace because googletest finds it by
// argument-dependent lookup, which would not look in there.
void PrintTo(const SenderVerification::MethodResult& result, std::ostream* out) {
    *out << result.method << "=" << result.result;
    for (const auto& [key, value] : result.properties) {
        *out << " " << key << "=" << value;
    }
}

namespace {

// The headers have to end with their own CRLF; the CRLF added here then forms the empty line that
// closes the header block. Without that ending, the body text would run on as a further header
// line.
std::string message(const std::string& headers) {
    return headers + "\r\nBody line\r\n";
}

// --- parsing against the authres package -----------------------------------------------------------------

std::string runOracle(const std::string& fixture) {
    const std::string command =
        "/usr/bin/python3 " TOLVEX_SOURCE_DIR "/tests/privacy/scripts/authres_oracle.py " + fixture;
    // The deleter closes the pipe on each return path, and unique_ptr does not call it for a null
    // pointer. The exit status of the script is not looked at: the caller recognises a failed run
    // by its empty output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return {};
    }
    std::string out;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    // Appends just the bytes read, since the buffer has no terminator and the last read is usually
    // short. An output of 5000 bytes arrives as 4096, then 904, and the next read gives 0 and ends
    // the loop.
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        out.append(buffer.data(), got);
    }
    return out;
}

TEST(SenderVerificationParse, AppendixExamplesMatchAuthresPackage) {
    const std::string output = runOracle(TOLVEX_SOURCE_DIR "/tests/privacy/fixtures/rfc8601_appendix_b.txt");
    // Has to come before the parse, which would throw on empty text and hide the reason.
    ASSERT_FALSE(output.empty()) << "the authres oracle did not run";
    const auto examples = nlohmann::json::parse(output);
    // Guards the loop below: with a cut or empty list it would check less, or nothing, and still
    // pass.
    ASSERT_EQ(examples.size(), 9u);
    for (const auto& example : examples) {
        const std::string value = example["value"];
        SCOPED_TRACE(example["name"].get<std::string>() + ": " + value);
        const auto parsed = SenderVerification::parseResults(value);
        if (example.contains("error")) {
            // The comment-heavy example puts spaces around "/" and "."; neither parser accepts the method.
            EXPECT_TRUE(parsed.empty());
            continue;
        }
        EXPECT_EQ(SenderVerification::serviceIdentifier(value), example["authserv_id"].get<std::string>());
        // The results are compared as a list, so their order in the header counts. The properties
        // are a map, so the order in which the two parsers meet them does not.
        std::vector<MethodResult> expected;
        for (const auto& result : example["results"]) {
            expected.push_back({result["method"], result["result"],
                                result["properties"].get<std::map<std::string, std::string>>()});
        }
        EXPECT_EQ(parsed, expected);
    }
}

TEST(SenderVerificationParse, TokenisingCases) {
    // An empty expected list means that no result was found, which differs from a result with an
    // empty property map, as in the last row.
    struct Case {
        std::string value;
        std::vector<MethodResult> expected;
    };
    // The part before the first ";" is the server's identifier and gives no result. In the last
    // row the open comment swallows smtp.mailfrom, so spf=pass remains without properties. In the
    // quoted row the ";" inside reason does not end the segment, and header.d after it is still
    // read.
    const std::vector<Case> cases = {
        // a ";" inside a comment does not split the segment; "@" is stripped from header.i
        {"mx.example.org; dkim=pass (sig; ok) header.d=example.com header.i=@Example.com",
         {{"dkim", "pass", {{"header.d", "example.com"}, {"header.i", "example.com"}}}}},
        // version suffix after a slash is dropped
        {"mx.example.org; dkim/1=pass header.d=example.com",
         {{"dkim", "pass", {{"header.d", "example.com"}}}}},
        // first value of a repeated property wins; angle brackets and capitals go
        {"mx.example.org; spf=pass smtp.mailfrom=<Bob@Example.NET> smtp.mailfrom=other.example",
         {{"spf", "pass", {{"smtp.mailfrom", "bob@example.net"}}}}},
        // a quoted value with spaces is one token
        {"mx.example.org; dkim=fail reason=\"bad sig; really\" header.d=a.example",
         {{"dkim", "fail", {{"reason", "bad sig; really"}, {"header.d", "a.example"}}}}},
        // a single-token segment gives no result
        {"mx.example.org; none", {}},
        // a malformed segment is skipped, the next one still counts
        {"mx.example.org; = pass; dmarc=pass header.from=example.com",
         {{"dmarc", "pass", {{"header.from", "example.com"}}}}},
        // unclosed quote and comment run to the end
        {"mx.example.org; dkim=pass header.d=\"a.example", {{"dkim", "pass", {{"header.d", "a.example"}}}}},
        {"mx.example.org; spf=pass (open comment smtp.mailfrom=x.example", {{"spf", "pass", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SenderVerification::parseResults(c.value), c.expected);
    }
}

// --- trusting only the receiving server ------------------------------------------------------------------

constexpr const char* server = "mx.receiver.example";

// The sender can write headers too, so position and identifier decide which ones are believed.
// Each row gives one stack of headers, and the flag tells whether a pass in it may count.
TEST(SenderVerificationTrust, OnlyTheReceivingServersTopmostHeadersCount) {
    struct Case {
        const char* name;
        std::string headers;
        bool verified;
    };
    // Reading goes from the top. Headers of other servers and Received lines before the first own
    // header are passed over; after it, a Received line or another server's result ends the
    // reading, while an unrelated header such as X-Spam does not. In the row with the same
    // identifier the first header gives spf=none, the Received line stops the scan and the
    // dmarc=pass below is not reached, so the sender stays unverified.
    const std::vector<Case> cases = {
        {"receiver's own pass",
         "Authentication-Results: mx.receiver.example; dmarc=pass header.from=bank.example\r\n"
         "From: a@bank.example\r\n",
         true},
        {"forged header below the receiver's, other identifier",
         "Authentication-Results: mx.receiver.example; dmarc=fail header.from=bank.example\r\n"
         "Authentication-Results: mx.forger.example; dmarc=pass header.from=bank.example\r\n"
         "From: a@bank.example\r\n",
         false},
        {"forged header below the receiver's previous hop, same identifier",
         "Authentication-Results: mx.receiver.example; spf=none smtp.mailfrom=bank.example\r\n"
         "Received: from forger.example by mx.receiver.example; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
         "Authentication-Results: mx.receiver.example; dmarc=pass header.from=bank.example\r\n"
         "From: a@bank.example\r\n",
         false},
        {"forged header above the receiver's",
         "Authentication-Results: mx.forger.example; dmarc=pass header.from=bank.example\r\n"
         "Authentication-Results: mx.receiver.example; dmarc=fail header.from=bank.example\r\n"
         "From: a@bank.example\r\n",
         false},
        {"a sender-written header and no header of the receiver",
         "Received: from forger.example by mx.receiver.example; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
         "Authentication-Results: mx.forger.example; dmarc=pass header.from=bank.example\r\n"
         "From: a@bank.example\r\n",
         false},
        {"identifier compared without letter case, after a Received header of the own hop",
         "Received: from bank.example by mx.receiver.example; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
         "Authentication-Results: MX.Receiver.Example; dmarc=pass header.from=bank.example\r\n",
         true},
        {"several headers of one hop are read together",
         "Authentication-Results: mx.receiver.example; spf=pass smtp.mailfrom=bank.example\r\n"
         "X-Spam: no\r\n"
         "Authentication-Results: mx.receiver.example; dkim=pass header.d=bank.example\r\n",
         true},
        {"a subdomain of the identifier is another identifier",
         "Authentication-Results: evil.mx.receiver.example; dmarc=pass header.from=bank.example\r\n", false},
    };
    // The sender address is an argument and is not taken from the message, so rows without a From
    // line work as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SenderVerification::isVerified(bytes(message(c.headers)), "a@bank.example", server),
                  c.verified);
    }
}

TEST(SenderVerificationTrust, TrustedHeadersAndEmptyIdentifier) {
    // Five results headers, one of them folded. The first is skipped as foreign, the next two are
    // taken, and the foreign fourth ends the run, so the dmarc=pass of the fifth is left out
    // although its identifier fits.
    const std::string raw =
        message("Authentication-Results: mx.forger.example; dmarc=pass header.from=bank.example\r\n"
                "Authentication-Results: mx.receiver.example; spf=pass\r\n"
                "  smtp.mailfrom=bank.example\r\n"
                "Authentication-Results: mx.receiver.example; dkim=pass header.d=bank.example\r\n"
                "Authentication-Results: mx.forger.example; dmarc=pass header.from=bank.example\r\n"
                "Authentication-Results: mx.receiver.example; dmarc=pass header.from=bank.example\r\n");
    // Unfolding turns the line break and its indentation into one space. The space after the colon
    // is kept, so each value starts with a blank.
    EXPECT_EQ(SenderVerification::authenticationResults(bytes(raw), server),
              (std::vector<std::string>{" mx.receiver.example; spf=pass smtp.mailfrom=bank.example",
                                        " mx.receiver.example; dkim=pass header.d=bank.example"}));
    // Without a receiving server no header can be attributed to it, so an empty identifier gives
    // no headers, no verification and an empty origin instead of matching everything.
    EXPECT_TRUE(SenderVerification::authenticationResults(bytes(raw), "").empty());
    EXPECT_FALSE(SenderVerification::isVerified(bytes(raw), "a@bank.example", ""));
    EXPECT_EQ(SenderVerification::origin(bytes(raw), ""), Origin{});
}

// --- verification rules ----------------------------------------------------------------------------------

TEST(SenderVerificationVerify, Rules) {
    // The results field holds just the part after the identifier; the loop puts the header name
    // and the receiving server in front of it.
    struct Case {
        const char* name;
        std::string results;
        std::string sender;
        bool verified;
    };
    // A DMARC result decides alone: when it fails, lacks header.from or names another domain, an
    // aligned DKIM pass does not help, wherever it stands in the header. Without DMARC one aligned
    // DKIM pass is enough. Domains align when they are equal or one lies below the other at a dot,
    // so example.com does not align with ample.com. The sender "x@y"@Example.COM@ splits at each
    // "@" into pieces of which the last is empty, so Example.COM is used, without regard to case.
    const std::vector<Case> cases = {
        {"subdomain sender of a DMARC pass", "dmarc=pass header.from=example.com", "a@news.example.com",
         true},
        {"DMARC pass for an unrelated domain outweighs an aligned DKIM pass",
         "dmarc=pass header.from=other.example; dkim=pass header.d=example.com", "a@example.com", false},
        {"DMARC fail outweighs DKIM", "dkim=pass header.d=example.com; dmarc=fail header.from=example.com",
         "a@example.com", false},
        {"DMARC pass without header.from", "dmarc=pass; dkim=pass header.d=example.com", "a@example.com",
         false},
        {"DKIM pass with header.i on a subdomain", "dkim=pass header.i=@mail.example.com", "a@example.com",
         true},
        {"DKIM pass without d or i is passed over", "dkim=pass; dkim=pass header.d=example.com",
         "a@example.com", true},
        {"DKIM fail", "dkim=fail header.d=example.com", "a@example.com", false},
        {"dotless domain never aligns", "dmarc=pass header.from=localhost", "a@localhost", false},
        {"parent signer of a subdomain sender", "dkim=pass header.d=example.com", "a@b.example.com", true},
        {"look-alike suffix is no subdomain", "dkim=pass header.d=ample.com", "a@example.com", false},
        {"last @-piece is the From domain", "dkim=pass header.d=example.com", "\"x@y\"@Example.COM@", true},
        {"no domain", "dkim=pass header.d=example.com", "nobody", false},
        {"empty address", "dkim=pass header.d=example.com", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw =
            message(std::string("Authentication-Results: ") + server + "; " + c.results + "\r\n");
        EXPECT_EQ(SenderVerification::isVerified(bytes(raw), c.sender, server), c.verified);
    }
    // A message with no results header at all is not verified; silence does not count as a pass.
    EXPECT_FALSE(
        SenderVerification::isVerified(bytes(message("From: a@example.com\r\n")), "a@example.com", server));
}

TEST(SenderVerificationVerify, HeaderBlockEndsAtFirstEmptyLineAndScanIsBounded) {
    // The aligned pass stands after the empty line and is therefore body text, which a sender can
    // write freely.
    const std::string inBody = "From: a@example.com\r\n\r\nAuthentication-Results: " + std::string(server) +
                               "; dmarc=pass header.from=example.com\r\n";
    EXPECT_FALSE(SenderVerification::isVerified(bytes(inBody), "a@example.com", server));

    // The filler line takes 10 + 262144 + 2 bytes, so the results header starts at offset 262156,
    // past the part that is scanned. The string brings its own empty line and does not go through
    // message().
    std::string late = "X-Filler: " + std::string(262144, 'x') + "\r\nAuthentication-Results: " + server +
                       "; dmarc=pass header.from=example.com\r\n\r\n";
    EXPECT_FALSE(SenderVerification::isVerified(bytes(late), "a@example.com", server));

    // invalid UTF-8 in the header is replaced, the rest still parses
    const std::string damaged = message(std::string("Authentication-Results: ") + server +
                                        "; x=\xff\xfe; dkim=pass header.d=example.com\r\n");
    // The damaged bytes sit in a segment of their own, so the dkim result after the next ";" still
    // gives the verdict.
    EXPECT_TRUE(SenderVerification::isVerified(bytes(damaged), "a@example.com", server));
}

// --- origin ----------------------------------------------------------------------------------------------

TEST(SenderVerificationOrigin, Cases) {
    struct Case {
        const char* name;
        std::string headers;
        std::string receivingServer;
        Origin expected;
    };
    const std::vector<Case> cases = {
        {"folded header with tab and spaces",
         "Authentication-Results: mx.receiver.example;\r\n\tspf=pass\r\n    "
         "smtp.mailfrom=Bounce@Mail.Example.COM;\r\n"
         " dkim=pass header.i=@example.com\r\n",
         server,
         {"mail.example.com", "example.com", "mx.receiver.example"}},
        {"identifier with version, header.d before header.i",
         "Authentication-Results: MX.Receiver.Example 1; dkim=pass header.i=x@i.example "
         "header.d=d.example\r\n",
         server,
         {std::nullopt, "d.example", "mx.receiver.example"}},
        {"identifier without a dot",
         "Authentication-Results: localhost; spf=pass smtp.mailfrom=a@b.example\r\n",
         "localhost",
         {"b.example", std::nullopt, std::nullopt}},
        {"failing results give nothing",
         "Authentication-Results: mx.receiver.example; spf=fail smtp.mailfrom=b.example; dkim=neutral "
         "header.d=b.example\r\n",
         server,
         {std::nullopt, std::nullopt, "mx.receiver.example"}},
        {"no header", "From: a@b.example\r\n", server, {}},
        {"only a header of another server",
         "Authentication-Results: mx.other.example; spf=pass smtp.mailfrom=b.example\r\n",
         server,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SenderVerification::origin(bytes(message(c.headers)), c.receivingServer), c.expected);
    }
}

TEST(SenderVerificationImagePolicy, Table) {
    struct Case {
        bool verified, senderAllowed, loadVerified;
        ImagePolicy expected;
    };
    // All eight combinations are listed. An allowed sender is looked at first: then verification
    // alone chooses between loadForSender and senderNotVerified, and loadVerified has no effect.
    // For other senders, images load when the message is verified and loadVerified is set;
    // otherwise they are blocked.
    const std::vector<Case> cases = {
        {true, true, false, ImagePolicy::loadForSender},
        {true, true, true, ImagePolicy::loadForSender},
        {true, false, true, ImagePolicy::loadVerified},
        {true, false, false, ImagePolicy::blocked},
        {false, true, false, ImagePolicy::senderNotVerified},
        {false, true, true, ImagePolicy::senderNotVerified},
        {false, false, true, ImagePolicy::blocked},
        {false, false, false, ImagePolicy::blocked},
    };
    for (const auto& c : cases) {
        // The parameters come in another order than the fields of Case. All three are bool, so a
        // swap would compile without a warning and show just as wrong policies.
        EXPECT_EQ(SenderVerification::imagePolicy(c.senderAllowed, c.loadVerified, c.verified), c.expected);
    }
}

} // namespace
} // namespace tolvex
