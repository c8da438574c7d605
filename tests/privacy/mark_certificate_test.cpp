/*
 * Checks how a PEM certificate chain is turned into a brand logo, using a chain that a shell
 * script makes fresh for the run. The fixture runs that script once, keeps the folder and the
 * root's digest in static members, and joins named PEM files into the document that verify
 * receives. A helper turns a thrown failure into an optional kind, so tables can compare refusals
 * and successes alike. Dates are offsets from one clock reading, and openssl gives the second
 * opinion on validity. The record parser at the end needs no certificates and is tested without
 * the fixture.
 */
#include "privacy/mark/mark_certificate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using Bytes = MarkCertificate::Bytes;
using Kind = MarkCertificate::Failure::Kind;
using Clock = std::chrono::system_clock;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which matters because the logo is compared byte for
// byte. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Builds the chain once per run with the openssl command; the keys live only in a temporary folder.
class MarkChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/mark_certificate_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const std::string command =
            std::string(TOLVEX_SOURCE_DIR "/tests/privacy/scripts/make_mark_chain.sh ") + folder.string() +
            " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string digest = readFile(folder / "root.sha256");
        // The digest is compared as a whole string, so trailing newlines and spaces are cut:
        // "ab12\n" has its last kept character at index 3 and is erased from index 4. For an empty
        // file find_last_not_of gives npos, npos + 1 wraps to 0 and the digest stays empty.
        digest.erase(digest.find_last_not_of("\n ") + 1);
        pinned = {digest};
    }
    static void TearDownTestSuite() {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so a leftover file does not fail the run.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string pem(const std::string& name) { return readFile(folder / (name + ".pem")); }

    // The order of the names is the order of the blocks, so a test leaves out or mixes
    // certificates just by changing its list.
    static Bytes document(const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) {
            text += pem(name);
        }
        return toBytes(text);
    }

    // Goes through the parser under test, so a change in pemCertificates also shows in the
    // dnsNames checks. at(0) throws when the file holds no block.
    static Bytes der(const std::string& name) {
        return MarkCertificate::pemCertificates(toBytes(pem(name))).at(0);
    }

    // The kind thrown, or none when the document gives a logo.
    static std::optional<Kind> failure(const Bytes& doc, const std::string& domain, Clock::time_point date,
                                       const std::set<std::string>& roots = pinned) {
        // Other exception types are not caught here and fail the calling test, so a stray parser
        // error cannot pass for a refusal.
        try {
            MarkCertificate::verify(doc, domain, date, roots);
            return std::nullopt;
        } catch (const MarkCertificate::Failure& failure) {
            return failure.kind();
        }
    }

    // Whether `openssl verify` accepts the leaf at the date with only the root trusted.
    static bool opensslAccepts(const std::string& leaf, const std::string& intermediate,
                               Clock::time_point date) {
        // -attime takes seconds since the epoch. The intermediate is passed as untrusted: it can
        // help to build the path but does not become an anchor. If openssl cannot be run, the
        // status is non-zero too and reads as a refusal.
        const std::string command = "openssl verify -attime " + std::to_string(Clock::to_time_t(date)) +
                                    " -CAfile " + (folder / "root.pem").string() + " -untrusted " +
                                    (folder / (intermediate + ".pem")).string() + " " +
                                    (folder / (leaf + ".pem")).string() + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Filled by SetUpTestSuite before the first test. The default argument of failure reads pinned
    // at each call, so it sees the digest and not the empty set from program start.
    static inline fs::path folder;
    static inline std::set<std::string> pinned;
};

// Read during static initialization, before the script makes the chain. A certificate whose
// validity starts at its creation would not yet be valid at this instant, so the accepted cases
// use now + day.
const Clock::time_point now = Clock::now();
constexpr auto day = std::chrono::hours(24);

TEST_F(MarkChain, AcceptsTheChainAndGivesTheLogo) {
    const std::string svg = readFile(folder / "safe.svg");
    for (const std::string domain :
         {"brand.example", "BRAND.Example", "mail.brand.example", "www.brand.example"}) {
        SCOPED_TRACE(domain);
        EXPECT_EQ(
            MarkCertificate::verify(document({"leaf", "intermediate", "root"}), domain, now + day, pinned),
            toBytes(svg));
    }
    // without the root in the document the pinned certificate is missing: nothing to anchor
    EXPECT_EQ(failure(document({"leaf", "intermediate"}), "brand.example", now + day), Kind::untrustedRoot);
    // uncompressed logo with a charset parameter
    EXPECT_EQ(MarkCertificate::verify(document({"leaf_plain", "intermediate", "root"}), "brand.example",
                                      now + day, pinned),
              toBytes(svg));
}

TEST_F(MarkChain, ValidityAgreesWithOpensslVerify) {
    const Bytes doc = document({"leaf", "intermediate", "root"});
    // No answers are written down here: openssl decides for each date, and verify has to agree and
    // report a refusal as invalidChain.
    for (const auto date : {now + day, now + 29 * day, now + 31 * day, now + 400 * day, now - day}) {
        const bool accepted = opensslAccepts("leaf", "intermediate", date);
        SCOPED_TRACE(Clock::to_time_t(date));
        EXPECT_EQ(!failure(doc, "brand.example", date).has_value(), accepted);
        if (!accepted) {
            EXPECT_EQ(failure(doc, "brand.example", date), Kind::invalidChain);
        }
    }
    // Two fixed answers guard the oracle itself: a command that gave the same status for each date
    // would fail one of them.
    EXPECT_TRUE(opensslAccepts("leaf", "intermediate", now + day));
    EXPECT_FALSE(opensslAccepts("leaf", "intermediate", now + 31 * day));
}

TEST_F(MarkChain, RefusedDocuments) {
    struct Case {
        const char* name;
        Bytes doc;
        std::string domain;
        std::optional<Kind> expected;
        // Evaluated for each row that leaves it out, when pinned is already filled. One row passes
        // an empty set to show that a complete chain is refused when no root is pinned.
        std::set<std::string> roots = MarkChain::pinned;
    };
    std::string oversized = pem("leaf") + pem("intermediate") + pem("root");
    // Pads with newlines to one byte over the limit, so the three certificates stay intact and
    // size is the reason for the refusal. The subtraction is unsigned, so the certificates
    // together must not be longer than the limit plus one.
    oversized.append(MarkCertificate::maxDocumentSize + 1 - oversized.size(), '\n');
    std::string garbage =
        pem("leaf") + "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" +
        pem("root");
    // The rows also fix which refusal is reported. A complete foreign chain gives untrustedRoot,
    // while a foreign leaf above the pinned root gives invalidChain. Names match at a dot:
    // evilbrand.example ends in brand.example but has no dot before it, so it is refused, whereas
    // x.sub.brand.example lies below sub.brand.example and passes. A certificate for a subdomain
    // does not cover its parent.
    const std::vector<Case> cases = {
        {"single certificate", document({"leaf"}), "brand.example", Kind::unreadable},
        {"a block that is no certificate", toBytes(garbage), "brand.example", Kind::unreadable},
        {"over 200000 bytes", toBytes(oversized), "brand.example", Kind::unreadable},
        {"no PEM at all", toBytes("hello"), "brand.example", Kind::unreadable},
        {"root not pinned",
         document({"leaf", "intermediate", "root"}),
         "brand.example",
         Kind::untrustedRoot,
         {}},
        {"other root", document({"other_leaf", "other_intermediate", "other_root"}), "brand.example",
         Kind::untrustedRoot},
        {"intermediate missing", document({"leaf", "root"}), "brand.example", Kind::invalidChain},
        {"leaf of another chain", document({"other_leaf", "other_intermediate", "root"}), "brand.example",
         Kind::invalidChain},
        {"unrelated domain", document({"leaf", "intermediate", "root"}), "other.example", Kind::wrongDomain},
        {"parent of the named domain", document({"leaf", "intermediate", "root"}), "example",
         Kind::wrongDomain},
        {"look-alike suffix", document({"leaf", "intermediate", "root"}), "evilbrand.example",
         Kind::wrongDomain},
        {"only a subdomain and a wildcard named", document({"leaf_sub", "intermediate", "root"}),
         "brand.example", Kind::wrongDomain},
        {"below the named subdomain", document({"leaf_sub", "intermediate", "root"}), "x.sub.brand.example",
         std::nullopt},
        {"no logotype", document({"leaf_nologo", "intermediate", "root"}), "brand.example", Kind::noLogo},
        {"logo with a script", document({"leaf_script", "intermediate", "root"}), "brand.example",
         Kind::unsafeLogo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The date is one at which the chain is accepted, so it cannot be the cause of a refusal
        // in the table.
        EXPECT_EQ(failure(c.doc, c.domain, now + day, c.roots), c.expected);
    }
    // a root made for this run is never among the build's pinned roots, so the default set refuses it
    ASSERT_FALSE(MarkCertificate::pinnedRootDigests().contains(*pinned.begin()));
    EXPECT_THROW(
        MarkCertificate::verify(document({"leaf", "intermediate", "root"}), "brand.example", now + day),
        MarkCertificate::Failure);
}

TEST_F(MarkChain, DnsNamesAndPemBlocks) {
    EXPECT_EQ(MarkCertificate::dnsNames(der("leaf")),
              (std::vector<std::string>{"brand.example", "www.brand.example"}));
    // The refusal table describes this leaf as naming a wildcard as well; the list leaves the
    // wildcard out, so it cannot match a domain.
    EXPECT_EQ(MarkCertificate::dnsNames(der("leaf_sub")), std::vector<std::string>{"sub.brand.example"});
    EXPECT_TRUE(MarkCertificate::dnsNames(der("root")).empty());
    EXPECT_TRUE(MarkCertificate::dnsNames(toBytes("junk")).empty());

    // order kept; text around blocks, a missing end line and an empty block are handled
    const std::string text = "intro\n" + pem("leaf") + "between\n" + pem("root") +
                             "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" +
                             "-----BEGIN CERTIFICATE-----\r\n" + pem("intermediate").substr(28);
    // The BEGIN line has 27 characters, so substr(28) also removes its newline and the block
    // restarts with a CRLF line instead. The text holds four BEGIN lines but gives three blocks,
    // because the empty one adds no entry.
    const auto blocks = MarkCertificate::pemCertificates(toBytes(text));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], der("leaf"));
    EXPECT_EQ(blocks[1], der("root"));
    EXPECT_EQ(blocks[2], der("intermediate"));
}

TEST(MarkRecord, ParseRecord) {
    struct Case {
        std::string record;
        std::optional<std::string> expected;
    };
    // A value runs from the first "=" to the next ";", so "?x=1=2" stays whole. Spaces around tags
    // and values are dropped, and case is ignored in tag names, the version and the scheme, while
    // the host keeps its capitals. An empty "a" is passed over for the next one; otherwise the
    // first counts. A host without a dot, such as localhost, gives no URL.
    const std::vector<Case> cases = {
        {"v=BIMI1; l=https://brand.example/logo.svg; a=https://brand.example/vmc.pem",
         "https://brand.example/vmc.pem"},
        {" V = BIMI1 ;A= https://Brand.Example/vmc.pem ", "https://Brand.Example/vmc.pem"},
        {"v=bimi1;a=HTTPS://brand.example/a.pem?x=1=2", "https://brand.example/a.pem?x=1=2"},
        {"a=https://brand.example/vmc.pem", std::nullopt},
        {"v=BIMI2; a=https://brand.example/vmc.pem", std::nullopt},
        {"v=BIMI1; a=http://brand.example/vmc.pem", std::nullopt},
        {"v=BIMI1; a=https://localhost/vmc.pem", std::nullopt},
        {"v=BIMI1; l=https://brand.example/logo.svg", std::nullopt},
        {"v=BIMI1; a=https://first.example/1.pem; a=https://second.example/2.pem",
         "https://first.example/1.pem"},
        {"v=BIMI1; a=; a=https://second.example/2.pem", "https://second.example/2.pem"},
        {"==v=BIMI1;;a=https://brand.example/vmc.pem", "https://brand.example/vmc.pem"},
        {"v=BIMI1; a=not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto url = MarkCertificate::parseRecord(c.record);
        // Fatal on a mismatch, because the dereference of c.expected below relies on both sides
        // having a value.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *c.expected);
        }
    }
}

} // namespace
} // namespace tolvex
